/*
 * Fetches display texts by id, falling back to the id itself when the lookup throws, and turns raw
 * list and catalogue cells into clean strings for the value page and its editors.
 */
#include "parameters/ParameterTexts.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "services/ZynLanguageFormatter.h"

std::string parameterText(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

std::vector<std::string> splitTrimmed(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // With "a; ;b" the pieces are "a" and "b"; at the last piece end is text.size(), so start
    // moves past it and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        std::string piece = trim(text.substr(start, end - start));
        if (!piece.empty()) out.push_back(std::move(piece));
        start = end + 1;
    }
    return out;
}

std::string catalogueText(const DataTable& table, int row, const std::string& column) {
    // A column that the table lacks reads as empty, like a null cell.
    if (table.getColIndex(column, true) < 0 || table.isNull(row, column)) return std::string();
    std::string text = table.getAsString(row, column);
    return text == "null" ? std::string() : text;
}
