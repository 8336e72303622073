/*
 * Looks up interface texts by id and cuts single lines out of the multi-line document strings.
 */
#include "shell/ShellText.h"

#include "DBCommon/YXOLiteException.h"
#include "services/ZynLanguageFormatter.h"
#include "shell/ShellIds.h"

std::string shellText(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

std::string docString(int index) {
    std::string all = shellText(ids::StrDocStrings);
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = all.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    // On the last line find gives npos; npos minus start still covers the rest, so substr takes
    // all of it.
    return all.substr(start, all.find('\n', start) - start);
}
