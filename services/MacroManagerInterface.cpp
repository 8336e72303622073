/*
 * Gives access to an element's fields by name or position and derives a macro's short and full
 * names. The full name of a unit macro is completed on the first getNameRaw call and stored, so
 * the unit type has to be set before that.
 */
#include "services/MacroManagerInterface.h"

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"

Variant MacroElement::getField(const std::string& field) const {
    auto it = m_fields.find(field);
    return it == m_fields.end() ? Variant() : it->second;
}

std::string MacroElement::getFieldName(int index) const {
    if (index < 0 || index >= getNumFields()) return std::string();
    auto it = m_fields.begin();
    std::advance(it, index);
    return it->first;
}

std::string MacroInterface::getName() {
    std::vector<std::string> parts;
    std::string rest = getNameRaw();
    for (;;) {
        auto colon = rest.find(':');
        // Each part is trimmed: "A: B" gives "B". Three or more parts, as in "A:B:C", end in the
        // warning and an empty name.
        parts.push_back(trim(rest.substr(0, colon)));
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    if (parts.size() == 2) return parts[1];
    if (parts.size() == 1) return parts[0];
    ZYN_LOG(LoggerInterface::WARN, "MacroInterface::getName", "Makroname ist leer.");
    return std::string();
}

const MacroElement& MacroInterface::getMakroElement(int index) {
    if (index < 0 || index >= getNumMakroElements()) {
        YXO_THROW("MacroInterface::getMakroElement", "unerlaubter Indexzugriff");
    }
    return m_elements[static_cast<std::size_t>(index)];
}

std::string UnitMacroInterface::getNameRaw() {
    if (m_name.find(':') == std::string::npos) m_name = m_unitType + ":" + m_name;
    return m_name;
}
