#include "services/ZynLanguageFormatter.h"

#include "services/NLSHelper.h"

#include <charconv>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/EmbeddedFile.h"
#include "services/SettingsFile.h"

extern const EmbeddedFile kStringTableFiles[];

namespace {

std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

ZynLanguageFormatter::Table chineseTable() {
    ZynLanguageFormatter::Table t = ZynLanguageFormatter::compiledTable("en");
    for (const auto& [id, text] : ZynLanguageFormatter::compiledTable("zh")) t[id] = text;
    return t;
}

}  // namespace

ZynLanguageFormatter::Table ZynLanguageFormatter::parseTable(std::string_view text,
                                                             std::vector<int>* badLines) {
    Table table;
    forEachTextLine(text, [&](int number, std::string_view line) {
        if (line.empty() || line[0] == '#') return;
        std::size_t tab = line.find('\t');
        std::uint32_t id = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + (tab == std::string_view::npos ? 0 : tab), id);
        if (tab == std::string_view::npos || ec != std::errc() || ptr != line.data() + tab) {
            if (badLines) badLines->push_back(number);
            return;
        }
        table[id] = unescape(line.substr(tab + 1));
    });
    return table;
}

const ZynLanguageFormatter::Table& ZynLanguageFormatter::compiledTable(const std::string& code) {
    static const std::map<std::string, Table> tables = [] {
        std::map<std::string, Table> all;
        for (const EmbeddedFile* f = kStringTableFiles; f->name; ++f) all[f->name] = parseTable(f->text());
        return all;
    }();
    static const Table none;
    auto it = tables.find(code);
    return it == tables.end() ? none : it->second;
}

ZynLanguageFormatter::ZynLanguageFormatter(CNLSHelperInterface* helper)
    : m_active(&compiledTable("en")), m_helper(helper) {}

bool ZynLanguageFormatter::setActiveLanguage(const std::string& language) {
    if (language == "English") {
        m_active = &compiledTable("en");
    } else if (language == "Deutsch") {
        m_active = &compiledTable("de");
    } else if (language == "Chinese") {
        static const Table chinese = chineseTable();
        m_active = &chinese;
    } else {
        return false;
    }
    m_language = language;
    setDateLanguage(language);
    return true;
}

std::string ZynLanguageFormatter::getString(std::uint32_t id, bool) {
    auto it = m_active->find(id);
    if (it == m_active->end()) {
        YXO_THROW("ZynLanguageFormatter::getString",
                  "unbekannte ID (" + m_nameText + "): " + std::to_string(id));
    }
    return it->second;
}

const char* ZynLanguageFormatter::getEnglishString(std::uint32_t id) {
    const Table& en = compiledTable("en");
    auto it = en.find(id);
    if (it != en.end()) return it->second.c_str();
    // Ids of one block of 16 stand together; a missing entry of an existing block is empty.
    std::uint32_t first = id - id % 16;
    auto block = en.lower_bound(first);
    if (block != en.end() && block->first < first + 16) return "";
    return nullptr;
}

std::vector<std::string> ZynLanguageFormatter::getLines(std::uint32_t id, bool toUtf8) {
    std::string text = getString(id, toUtf8);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}
