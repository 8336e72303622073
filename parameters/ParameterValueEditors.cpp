/*
 * Implements the editors that take one parameter row through an edit. init binds an editor to a
 * row by name and reads its rules and current text; the page then sets the old and new text, asks
 * isChanged, and calls check. Only after check has returned true does getNewValue give the value
 * to store, because check may rewrite the text or fill the new value on its way. Rules, messages
 * and mapping lists come from cells of the same row, which is looked up by name at each access.
 */
#include "parameters/ParameterValueEditors.h"

#include <charconv>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "parameters/ParameterTexts.h"
#include "services/TypedNumber.h"

namespace {

const char* const kFn = "PropPageParameter_Dlg_1::WidgetValue";

void warn(const std::string& text) { ZYN_LOG(LoggerInterface::WARN, kFn, text); }

// Whole-text decimal integer.
bool toInt(const std::string& text, long long& out) {
    // from_chars takes a leading minus but no plus and no blanks; "12a" fails because p stops
    // before end, and a number too large for long long fails through ec.
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

}  // namespace

// "On=1;Off=0;None=null" gives (On,1), (Off,0), (None,999999). Empty pieces are dropped by the
// split, so "=5" has one part and "a=b=c" three; both are malformed.
std::vector<std::pair<std::string, int>> parseMappingList(const std::string& list, std::vector<std::string>* bad) {
    std::vector<std::pair<std::string, int>> out;
    for (const std::string& entry : splitTrimmed(list, ';')) {
        const std::vector<std::string> parts = splitTrimmed(entry, '=');
        long long key = 0;
        if (parts.size() == 2 && parts[1] == "null") {
            out.emplace_back(parts[0], ListValue::NullKey);
        } else if (parts.size() == 2 && toInt(parts[1], key)) {
            out.emplace_back(parts[0], static_cast<int>(key));
        } else if (bad) {
            bad->push_back(entry);
        }
    }
    return out;
}

// --- WidgetValue -------------------------------------------------------------------------------

int WidgetValue::row() {
    // An editor that was reset has neither table nor name and gets -1 here without a log entry.
    if (!m_values || m_name.empty()) return -1;
    const int r = m_values->findRow("Name_CO_ParameterValue", Variant(m_name), 0);
    if (r == DataTable::notFound) {
        warn("CoParamValue konnten nicht im Parametervalue-Datenobjekt gefunden werden: " + m_name);
        return -1;
    }
    return r;
}

std::string WidgetValue::cellText(const std::string& column) {
    const int r = row();
    return r < 0 ? std::string() : catalogueText(*m_values, r, column);
}

std::vector<std::pair<std::string, std::string>> WidgetValue::plausiEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string list = cellText("Plausi_List");
    for (const std::string& entry : splitTrimmed(list, ';')) {
        const std::vector<std::string> parts = splitTrimmed(entry, '=');
        if (parts.size() == 2) {
            out.emplace_back(parts[0], parts[1]);
        } else {
            warn("Plausi konnte nicht extrahiert werden: " + entry);
        }
    }
    return out;
}

std::map<std::string, Variant> WidgetValue::getPlausiInternal() {
    std::map<std::string, Variant> out;
    // emplace keeps the first value when a key is repeated.
    for (auto& [key, value] : plausiEntries()) out.emplace(key, Variant(value));
    return out;
}

int WidgetValue::getPlausiPrecision() {
    const int r = row();
    if (r < 0 || m_values->isNull(r, "Precision")) return -1;
    return m_values->getValue(r, "Precision").getAsInt(-1);
}

std::vector<std::string> WidgetValue::getPlausiParent() {
    std::vector<std::string> out;
    for (auto& [key, value] : plausiEntries())
        if (key.rfind("PARENT", 0) == 0) out.push_back(key.substr(6) + "=" + value);
    return out;
}

std::string WidgetValue::getCurrentValue() {
    const int r = row();
    return r < 0 || m_values->isNull(r, "Value") ? std::string() : m_values->getAsString(r, "Value");
}

bool WidgetValue::isChanged() {
    // Both texts must have come through the setters. The original text that init stores does not
    // raise its flag, so a freshly opened editor counts as unchanged.
    return m_originalTextSet && m_textSet && m_values && !m_name.empty() && m_kind != None &&
           m_text != m_originalText;
}

void WidgetValue::init(const std::string& name, DataTable* values) {
    m_text.clear();
    m_originalText.clear();
    m_errorMessage.clear();
    m_name = name;
    m_values = values;
    m_kind = None;
    m_originalTextSet = m_textSet = m_dataTypeChecked = false;
    m_listTexts.clear();
    // Name and table must be set before this point, since the three getters find their row through
    // them. After a reset they yield no rules and a precision of -1, which means no rounding.
    m_plausi = getPlausiInternal();
    m_parentRules = getPlausiParent();
    m_precision = getPlausiPrecision();
}

void WidgetValue::setText(const std::string& text) {
    m_text = text;
    m_textSet = true;
}

void WidgetValue::setOriginalText(const std::string& text) {
    m_originalText = text;
    m_originalTextSet = true;
}

Variant WidgetValue::getNewValue() { return m_text.empty() ? Variant() : Variant(m_text); }

std::string WidgetValue::getTypeErrorMessage() { return cellText("Text_TypeError"); }

std::string WidgetValue::getPlausiErrorMessage() { return cellText("Text_PlausiError"); }

// --- EditValue ---------------------------------------------------------------------------------

void EditValue::init(const std::string& name, DataTable* values) {
    // The base init clears the texts and the kind, so it has to run before the lines that fill
    // them.
    WidgetValue::init(name, values);
    m_kind = Text;
    m_dataType = getDataType();
    m_originalText = getCurrentValue();
}

int EditValue::getDataType() {
    const int r = row();
    if (r < 0) return 0;
    const std::string type = m_values->getAsString(r, "Value_Type", "");
    if (type == "str") return 1;
    if (type == "dbl") return 2;
    if (type == "int") return 3;
    warn(type == "list" ? std::string("Unerwarteter ValueType: 'list'") : "Unbekannter ValueType: " + type);
    return 0;
}

// Runs type, precision and plausibility in this order, each step working on the text the one
// before left. An unchanged text also returns false but leaves the message empty, so the page
// closes the edit without a word.
bool EditValue::check() {
    if (m_text == m_originalText) return false;
    const std::string typed = m_text;
    if (!checkDataType()) {
        const bool number = m_dataType == 2 || m_dataType == 3;
        m_errorMessage = number && typednum::groupedThousand(typed) ? typednum::groupedThousandText(typed)
                                                                    : getTypeErrorMessage();
        return false;
    }
    if (!checkPrecision()) {
        m_errorMessage = parameterText(40157);
        return false;
    }
    if (!checkPlausiInternal()) {
        m_errorMessage = getPlausiErrorMessage();
        return false;
    }
    return true;
}

bool EditValue::checkDataType() {
    if (m_text.empty()) return true;
    bool ok = false;
    switch (m_dataType) {
        case 1: ok = true; break;
        // A number typed as the program's language writes it, or with "." or ",", kept in the C form.
        case 2:
            if (const std::optional<double> v = typednum::userInputWithExponent(m_text)) {
                // Precision and range checks read m_text back through Variant, so the typed form
                // is replaced here; a refused text is left as typed.
                m_text = Variant(*v).getAsString();
                ok = true;
            }
            break;
        case 3:
            if (const std::optional<int> v = typednum::userInteger(m_text)) {
                m_text = Variant(*v).getAsString();
                ok = true;
            }
            break;
        default: warn("DataType undefiniert."); break;
    }
    m_dataTypeChecked = ok;
    return ok;
}

bool EditValue::checkPrecision() {
    if (!m_dataTypeChecked) {
        warn("Funktion darf nur aufgerufen werden, wenn bereits der Datentyp geprüft wurde.");
        return false;
    }
    // The rounded text replaces the typed one, so the range check that follows, and the value
    // stored, see the rounded number.
    if (m_text.empty() || m_precision == -1) return true;
    switch (m_dataType) {
        case 1: return true;
        case 2: m_text = Variant(roundSignificant(Variant(m_text).getAsDouble(), m_precision)).getAsString(); return true;
        case 3: m_text = Variant(roundSignificant(Variant(m_text).getAsInt(), m_precision)).getAsString(); return true;
        default: warn("DataType undefiniert."); return false;
    }
}

bool EditValue::checkPlausiInternal() {
    if (!m_dataTypeChecked) return false;
    if (m_dataType == 2 || m_dataType == 3) {
        if (m_text.empty()) return true;
        // Both limits are inclusive and a missing one does not restrict: with "min=0;max=10" the
        // values 0 and 10 pass and 10.5 is refused.
        const double v = Variant(m_text).getAsDouble();
        if (auto it = m_plausi.find("min"); it != m_plausi.end() && v < it->second.getAsDouble()) return false;
        if (auto it = m_plausi.find("max"); it != m_plausi.end() && v > it->second.getAsDouble()) return false;
    } else if (m_dataType == 1) {
        // "len=5" admits five chars and refuses six; a limit that is negative or no whole number
        // is ignored.
        if (auto it = m_plausi.find("len"); it != m_plausi.end()) {
            long long len = 0;
            if (toInt(it->second.getAsString(), len) && len >= 0 && m_text.size() > static_cast<std::size_t>(len))
                return false;
        }
    }
    return true;
}

// --- ListValue ---------------------------------------------------------------------------------

std::vector<std::string> ListValue::getExtractedValues() {
    // The base init does not touch the mapping, so it is emptied here before each reading. For a
    // repeated key the first text stays in it.
    m_mapping.clear();
    std::vector<std::string> bad;
    std::vector<std::string> texts;
    for (auto& [text, key] : parseMappingList(cellText("Mapping_List"), &bad)) {
        m_mapping.emplace(key, text);
        texts.push_back(text);
    }
    for (const std::string& entry : bad) warn("Mapping-Eintrag konnte nicht extrahiert werden: " + entry);
    return texts;
}

std::string ListValue::getCurrentValue() {
    const int r = row();
    if (r < 0) return m_originalText;
    if (m_listTexts.empty()) m_listTexts = getExtractedValues();
    const std::string stored = m_values->isNull(r, "Value") ? std::string() : m_values->getAsString(r, "Value");
    // The key starts as NullKey, so an empty or null cell looks for the null entry. A stored "2.0"
    // is no whole-number text and is read as a double, giving key 2.
    long long key = NullKey;
    if (!stored.empty() && !toInt(stored, key)) key = static_cast<long long>(Variant(stored).getAsDouble(NullKey));
    if (auto it = m_mapping.find(static_cast<int>(key)); it != m_mapping.end()) return it->second;
    warn("Wert ausserhalb es gültigen Index: " + stored);
    // An unknown key falls back to the list's null entry. If the list has none, one is added to
    // both mapping and texts, so that the returned "null" can also be selected.
    if (auto it = m_mapping.find(NullKey); it != m_mapping.end()) return it->second;
    m_mapping[NullKey] = "null";
    m_listTexts.push_back("null");
    return "null";
}

void ListValue::init(const std::string& name, DataTable* values) {
    WidgetValue::init(name, values);
    m_kind = List;
    // The mapping has to be built before getCurrentValue translates the stored key into its text.
    m_listTexts = getExtractedValues();
    m_originalText = getCurrentValue();
    m_newValue = Variant("");
}

void ListValue::reset() {
    // The base reset calls the base init by its qualified name, so ListValue::init does not run
    // and the mapping has to be cleared here.
    WidgetValue::reset();
    m_mapping.clear();
    m_newValue = Variant("");
}

bool ListValue::hasText(const std::string& text) {
    for (const auto& [key, t] : m_mapping)
        if (t == text) return true;
    return false;
}

// The map is walked in key order, so the smallest key wins where two share a text. NullKey is also
// the answer for an unknown text, which is why check asks hasText first.
int ListValue::getKeyForText(const std::string& text) {
    for (const auto& [key, t] : m_mapping)
        if (t == text) return key;
    return NullKey;
}

bool ListValue::check() {
    if (m_text == m_originalText || !hasText(m_text)) return false;
    const int key = getKeyForText(m_text);
    // The key is stored, not the text: choosing "On" from "On=1" gives "1", and the null entry
    // gives a null value.
    m_newValue = key == NullKey ? Variant() : Variant(std::to_string(key));
    return true;
}

// --- DayValue ----------------------------------------------------------------------------------

void DayValue::init(const std::string& name, DataTable* values) {
    WidgetValue::init(name, values);
    m_kind = Day;
    // The original text is the stored cell as it stands, a day number that the page turns into a
    // start date for the calendar.
    m_originalText = WidgetValue::getCurrentValue();
}
