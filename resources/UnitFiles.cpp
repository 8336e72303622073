/*
 * Looks up compiled-in unit data files by code and name and cuts their text into records. Both
 * lookups walk the same table up to its null name and split each entry's path at the first slash.
 * unitRecords() chains unitFile() into recordsOf(), so a file that does not exist gives an empty
 * list, not an error.
 */
#include "resources/UnitFiles.h"

#include "resources/EmbeddedFile.h"

extern const EmbeddedFile kUnitDataFiles[];

namespace resources {
namespace {

// "kv/lists.txt" split into its code and file name.
std::pair<std::string_view, std::string_view> splitName(std::string_view path) {
    const std::size_t slash = path.find('/');
    // A path without a slash yields two empty parts.
    if (slash == std::string_view::npos) return {};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::string_view unitFile(std::string_view code, std::string_view name) {
    for (const EmbeddedFile* f = kUnitDataFiles; f->name; ++f) {
        const auto [fileCode, fileName] = splitName(f->name);
        if (fileCode == code && fileName == name) return f->text();
    }
    return {};
}

std::vector<std::string> unitCodesWith(std::string_view name) {
    std::vector<std::string> codes;
    for (const EmbeddedFile* f = kUnitDataFiles; f->name; ++f) {
        const auto [fileCode, fileName] = splitName(f->name);
        if (fileName == name) codes.emplace_back(fileCode);
    }
    return codes;
}

std::vector<UnitRecord> recordsOf(std::string_view text, std::string_view name) {
    std::vector<UnitRecord> records;
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Set before the skips below, so each "continue" moves on; after a last line without
        // newline it passes the text's end and stops the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        UnitRecord record;
        for (std::size_t pos = 0; pos < line.size();) {
            const std::size_t tab = line.find('\t', pos);
            const std::size_t stop = tab == std::string_view::npos ? line.size() : tab;
            // Empty stretches between tabs are dropped: "a\t\tb" gives two fields, so a record
            // cannot carry an empty field.
            if (stop > pos) record.fields.emplace_back(line.substr(pos, stop - pos));
            pos = stop + 1;
        }
        // Reached by a line made of tabs alone.
        if (record.fields.empty()) continue;
        record.where = std::string(name) + ":" + std::to_string(number);
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<UnitRecord> unitRecords(std::string_view code, std::string_view name) {
    return recordsOf(unitFile(code, name), std::string(code) + "/" + std::string(name));
}

}  // namespace resources
