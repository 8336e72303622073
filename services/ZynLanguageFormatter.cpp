/*
 * Embedded string tables are parsed once, on first use, into maps from id to text that live until
 * the program ends. The formatter holds only a pointer to the active one, so changing the language
 * means pointing elsewhere, and getString and getLines follow that pointer. getEnglishString reads
 * the English table whatever language is active. commandPrompt combines both: English decides
 * whether a command has a prompt, the active language supplies it.
 */
#include "services/ZynLanguageFormatter.h"

#include "services/NLSHelper.h"

#include <charconv>
#include <utility>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "resources/EmbeddedFile.h"
#include "services/SettingsFile.h"

extern const EmbeddedFile kStringTableFiles[];

namespace {

// The character after a backslash is consumed with it: n, r and t become control characters, any
// other stands for itself, so two backslashes give one. A single backslash at the very end is kept
// as it is.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return out;
}

// Starts from a copy of the English table and overwrites it with each Chinese entry, so lookups
// need no second step for ids that lack a Chinese text.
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
        // Without a tab the range is empty and from_chars reports an error. With one, the number
        // must reach exactly up to the tab: "12x" before the tab stops at "x" and makes the line
        // malformed.
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + (tab == std::string_view::npos ? 0 : tab), id);
        if (tab == std::string_view::npos || ec != std::errc() || ptr != line.data() + tab) {
            if (badLines) badLines->push_back(number);
            return;
        }
        // An id that occurs twice keeps the text of its later line.
        table[id] = unescape(line.substr(tab + 1));
    });
    return table;
}

const ZynLanguageFormatter::Table& ZynLanguageFormatter::compiledTable(const std::string& code) {
    // The map never changes after this initialisation, so references to its tables stay valid and
    // m_active may point into it. The array of files ends at the entry with a null name.
    static const std::map<std::string, Table> tables = [] {
        std::map<std::string, Table> all;
        for (const EmbeddedFile* f = kStringTableFiles; f->name; ++f) all[f->name] = parseTable(f->text());
        return all;
    }();
    static const Table none;
    auto it = tables.find(code);
    return it == tables.end() ? none : it->second;
}

std::string commandPrompt(std::uint32_t commandId) {
    // Ranges of commands whose entries a menu or toolbar fills: first and last id.
    static constexpr std::pair<std::uint32_t, std::uint32_t> kShared[] = {
        {205, 219},     {1848, 1850},   {32774, 32793}, {33000, 33019}, {33112, 33131}, {33214, 33232},
        {33312, 33331}, {33400, 33419}, {33435, 33454}, {33487, 33496}, {33502, 33511}, {33517, 33524},
        {33587, 33606}, {33608, 33627}, {33641, 33643}, {57616, 57631},
    };
    // For example 210 lies in 205 to 219 and becomes 205. The ranges don't overlap, so a replaced
    // id matches no later range.
    for (const auto& [first, last] : kShared) {
        if (commandId >= first && commandId <= last) commandId = first;
    }
    ZynLanguageFormatter* texts = ZynLanguageFormatter::getInstance();
    // This test comes before getString because getString throws for an id it doesn't know, while a
    // command without a prompt must simply give an empty result.
    const char* english = texts->getEnglishString(commandId);
    if (!english || !*english) return {};
    const std::string text = texts->getString(commandId, true);
    std::string prompt;
    // "Save && &Close" followed by a line feed and more text gives "Save & Close": a single mark
    // is skipped, a double one adds one "&", and the line feed ends the loop.
    for (std::size_t i = 0; i < text.size() && text[i] != '\n'; ++i) {
        if (text[i] == '&') {
            if (i + 1 == text.size() || text[i + 1] != '&') continue;
            ++i;  // "&&" stands for "&"
        }
        prompt += text[i];
    }
    return prompt;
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
    // Reached only for a known name, so the table, the stored name and the date language change
    // together or not at all.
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
    // For id 35 the block is 32 to 47: lower_bound(32) finds the first entry from 32 on, and if
    // its id is below 48 the block exists.
    auto block = en.lower_bound(first);
    if (block != en.end() && block->first < first + 16) return "";
    return nullptr;
}

std::vector<std::string> ZynLanguageFormatter::getLines(std::uint32_t id, bool toUtf8) {
    std::string text = getString(id, toUtf8);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // "a", two line feeds and "b" give "a", "" and "b". After a final line feed pos equals the
    // size, so no empty piece follows, and an empty text gives no lines.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}
