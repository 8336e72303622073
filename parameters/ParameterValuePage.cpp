/*
 * Shows and edits the parameter values of a unit, one page per category, held together by a sheet.
 * A page reads one values table per set date, keeps it in a map and builds its display rows from
 * it. An edit goes from editValueInRow into an editor, comes back through OnSetfocusValueList and
 * its checks, and lands in the table, after which the page and the sheet count as modified. The
 * sheet holds the set date its pages follow, and its apply has the pages write their changed
 * tables before their marks are cleared. A page needs its sheet before OnInitDialog.
 */
#include "parameters/ParameterValuePage.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "model/HeldFileAction.h"
#include "model/ParameterModelInterface.h"
#include "model/ZynDBModelFactory.h"
#include "parameters/NumberText.h"
#include "parameters/ParameterManagerModel.h"
#include "parameters/ParameterTexts.h"
#include "platform/MessageBox.h"
#include "services/NLSHelper.h"
#include "services/TypedNumber.h"
#include "services/UnitCatalogue.h"

namespace {

// Stands for "no date": a pending copy is absent while m_newSetDate equals it, and createCopy
// returning it counts as failure. It is compared exactly, which works because it is assigned and
// not computed.
constexpr double kNoDate = 999999.0;
const std::string kPage = "PropPageParameter_Dlg_1";

void warn(const std::string& function, const std::string& text) {
    ZYN_LOG(LoggerInterface::WARN, kPage + "::" + function, text);
}

std::string setEntryText(double date, const std::string& name) {
    std::string text = formatOleDate(date, "%x %X");
    if (!name.empty()) text += " (" + name + ")";
    return text;
}

// Maps the table's notFound to -1, so that callers can test for a negative row.
int rowOfName(DataTable& table, const std::string& name) {
    const int r = table.findRow("Name_CO_ParameterValue", Variant(name), 0);
    return r == DataTable::notFound ? -1 : r;
}

}  // namespace

// m_editor starts with a DummyValue and is later replaced by another editor, so the calls on it
// need no null test.
PropPageParameter_Dlg_1::PropPageParameter_Dlg_1() : m_editor(std::make_unique<DummyValue>()) {}

PropPageParameter_Dlg_1::PropPageParameter_Dlg_1(ParameterModelInterface* model, std::string categoryName,
                                                 double setDate, std::string title, int accessLevel, bool readOnly)
    : m_model(model),
      m_readOnly(readOnly),
      m_editor(std::make_unique<DummyValue>()),
      m_accessLevel(accessLevel),
      m_categoryName(std::move(categoryName)),
      m_title(std::move(title)),
      m_setDate(setDate) {
    if (m_title.size() > 254) m_title.resize(254);
    if (!m_model) return;
    // A date of 0 asks for the latest set; makeParameterPages creates its pages this way.
    if (m_setDate == 0) m_setDate = m_model->getLatestParameterSetTime();
    (void)m_model->load(m_setDate, "");
}

PropPageParameter_Dlg_1::~PropPageParameter_Dlg_1() = default;

void PropPageParameter_Dlg_1::OnInitDialog() {
    if (!m_sheet)
        YXO_THROW(kPage + "::OnInitDialog",
                  "PropPage kann in der vorliegenden Form nicht ordnungsgemäß initialisiert werden,");
    // With a copy pending, the list is left to addNewSet, which drawPage calls further down and
    // which reads the set list afresh.
    if (m_newSetDate == kNoDate) fillSetCombo(m_sheet->getDate());
    if (m_setSelection >= 0 && m_setSelection < static_cast<int>(m_setDates.size()))
        m_sheet->setDate(m_setDates[static_cast<std::size_t>(m_setSelection)]);
    // When the sheet's date equals the page's, drawPage overwrites m_refill with m_modified.
    // Without this flag the first drawing could leave the rows empty.
    m_modified = true;
    m_refill = true;
    m_initialised = true;
    OnSetActive();
}

// Fills the set choice once; a later call returns at once. Texts and dates are appended together,
// so one index serves both.
void PropPageParameter_Dlg_1::fillSetCombo(double preselected) {
    if (!m_model || m_comboFilled) return;
    m_unitName = m_model->getUnitName();
    m_unitType = m_model->getCoUnitName();
    if (!m_setList) m_setList = m_model->getDaObParameterSetList();
    bool matched = false;
    for (int r = 0; m_setList && r < m_setList->getRowCount(); ++r) {
        const double date = m_setList->getAsDouble(r, "DateTime", 0.0);
        if (date == m_setDate) {
            m_setSelection = static_cast<int>(m_setTexts.size());
            matched = true;
        }
        m_setTexts.push_back(setEntryText(date, m_setList->getAsString(r, "Name", "")));
        m_setDates.push_back(date);
    }
    // A preselected date overrides the match found above and may give -1 if the list lacks it.
    // Without one, and without a match, the last entry is taken: index 2 of three sets, -1 for an
    // empty list.
    if (preselected != 0) {
        m_setSelection = indexOfSetDate(preselected);
    } else if (!matched) {
        m_setSelection = static_cast<int>(m_setTexts.size()) - 1;
    }
    m_comboFilled = true;
}

int PropPageParameter_Dlg_1::indexOfSetDate(double date) const {
    // Doubles are compared exactly, so the caller has to pass a date as it was read, not one
    // computed again.
    for (std::size_t i = 0; i < m_setDates.size(); ++i)
        if (m_setDates[i] == date) return static_cast<int>(i);
    return -1;
}

// Settles first which set date the page shows, then which table belongs to it, and last the
// selection and state text. It also decides whether the rows must be rebuilt, but leaves that to
// OnSetActive.
void PropPageParameter_Dlg_1::drawPage() {
    if (!m_model || (!m_sheet && m_setDate == 0)) return;
    // A pending copy is taken in first, because the selection and state text below need the set
    // list that holds it. The date is then cleared so that the copy is entered once.
    if (m_newSetDate != kNoDate) {
        addNewSet(m_newSetDate);
        m_newSetDate = kNoDate;
    }
    if (m_sheet) {
        const double sheetDate = m_sheet->getDate();
        if (m_setDate == 0) {
            m_setDate = sheetDate == 0 ? m_model->getLatestParameterSetTime() : sheetDate;
            m_refill = true;
        } else if (sheetDate == 0) {
            // The sheet has no date yet, so the page keeps its own and rebuilds its rows.
            m_refill = true;
        } else if (sheetDate != m_setDate) {
            m_setDate = sheetDate;
            m_refill = true;
        } else {
            // Same set as before: the rows are rebuilt only if an edit or the initialisation
            // raised m_modified, and the flag is used up by that.
            m_refill = m_modified;
            m_modified = false;
        }
    } else if (m_setDate == 0) {
        m_setDate = m_model->getLatestParameterSetTime();
        m_refill = true;
    }
    auto it = m_valueTables.find(m_setDate);
    // The model is asked only the first time a date is shown. Later visits find the table in the
    // map, together with edits not yet applied.
    if (it == m_valueTables.end() || !m_values) {
        if (it != m_valueTables.end()) {
            m_values = it->second.get();
        } else if (m_setDate == 0) {
            warn("drawPage", "kein gültiges Datum im ParameterModel");
            m_values = nullptr;
            return;
        } else {
            (void)m_model->load(m_setDate, "");
            auto table = m_model->getDaObParameterValueList(m_categoryName, m_accessLevel);
            // The raw pointer stays valid after the move: the map takes over ownership while the
            // table itself stays where it is.
            m_values = table.get();
            m_valueTables[m_setDate] = std::move(table);
        }
    } else {
        m_values = it->second.get();
    }
    m_setSelection = indexOfSetDate(m_setDate);
    if (!m_setList) return;
    m_stateText = parameterText(40132);
    if (m_setSelection >= 0 && m_setSelection < m_setList->getRowCount()) {
        // A set without an ID_ParameterSet gets its own text, whatever its IsOrig says.
        if (m_setList->isNull(m_setSelection, "ID_ParameterSet")) {
            m_stateText = parameterText(40133);
        } else if (m_setList->getAsBool(m_setSelection, "IsOrig", false)) {
            m_stateText = parameterText(40131);
        }
    }
}

void PropPageParameter_Dlg_1::addNewSet(double date) {
    // A copy made by the sheet: the set list is read again so that it holds the copy. The copy's
    // values table is read when the page draws it.
    m_setList = m_model->getDaObParameterSetList();
    const units::UnitType* unit = units::find(m_unitType);
    // An unknown unit type leaves the page writable. OnSetActive then calls updateReadOnly, which
    // sets the flag again from the row of the date shown.
    m_readOnly = unit && unit->shownParameterSets;
    if (m_comboFilled) {
        // The name stays empty if the list has no row of this date; the entry then shows the date
        // alone.
        std::string name;
        for (int r = 0; m_setList && r < m_setList->getRowCount(); ++r)
            if (m_setList->getAsDouble(r, "DateTime", 0.0) == date) name = m_setList->getAsString(r, "Name", "");
        m_setTexts.push_back(setEntryText(date, name));
        m_setDates.push_back(date);
        m_setSelection = static_cast<int>(m_setTexts.size()) - 1;
    } else {
        fillSetCombo(0);
    }
    fillList();
}

// Takes the flag from the first row with the shown date; original sets are read-only. Without such
// a row the flag keeps its value.
void PropPageParameter_Dlg_1::updateReadOnly() {
    if (!m_setList) return;
    for (int r = 0; r < m_setList->getRowCount(); ++r) {
        if (m_setList->getAsDouble(r, "DateTime", 0.0) != m_setDate) continue;
        m_readOnly = m_setList->getAsBool(r, "IsOrig", false);
        return;
    }
}

bool PropPageParameter_Dlg_1::OnSetActive() {
    // The order matters: drawPage fixes the date, updateReadOnly looks up the flag by that date,
    // and fillList uses the flag to mark rows as writable.
    drawPage();
    updateReadOnly();
    if (m_sheet && m_values) {
        if (m_model) m_unitName = m_model->getUnitName();
        if (m_refill) {
            // Cleared only when the rows are really rebuilt; without sheet or table the request
            // stays for the next activation.
            m_refill = false;
            fillList();
        }
    }
    return true;
}

std::string PropPageParameter_Dlg_1::formattedValue(int r) {
    // A null cell of a list row still has a text, that of the mapping's null entry, for instance
    // "None" from "None=null". Other types show nothing.
    if (m_values->isNull(r, "Value")) {
        return m_values->getAsString(r, "Value_Type", "") == "list"
                   ? getListValue(m_values->getAsString(r, "Name_CO_ValueType", ""),
                                  catalogueText(*m_values, r, "Mapping_List"), Variant())
                         .getAsString("")
                   : std::string();
    }
    const Variant value = m_values->getValue(r, "Value");
    const std::string type = m_values->getAsString(r, "Value_Type", "");
    if (type == "list")
        return getListValue(m_values->getAsString(r, "Name_CO_ValueType", ""),
                            catalogueText(*m_values, r, "Mapping_List"), value)
            .getAsString("");
    if (type == "day") return dateToText(value.getAsDouble(0.0)).getAsString("");
    if (type == "int" || type == "dbl") {
        std::string text = value.getAsString("");
        const int precision =
            m_values->isNull(r, "Precision") ? -1 : m_values->getValue(r, "Precision").getAsInt(-1);
        double v = 0.0;
        // Only a text that parses as a number is rounded; anything else goes on unchanged. For
        // "int" the number is first rounded to a whole one.
        if (precision != -1 && numtext::parseNumber(text, v)) {
            text = type == "int" ? Variant(roundSignificant(static_cast<int>(std::llround(v)), precision)).getAsString()
                                 : Variant(roundSignificant(v, precision)).getAsString();
        }
        return typednum::shownText(text);
    }
    return value.getAsString("");
}

void PropPageParameter_Dlg_1::fillList() {
    m_writeLevels.clear();
    m_rowNames.clear();
    m_rows.clear();
    // The cache is keyed by value type alone, so it must not outlive the table whose mapping lists
    // filled it.
    m_mappingCache.clear();
    if (!m_values) return;
    for (int r = 0; r < m_values->getRowCount(); ++r) {
        Row row;
        row.name = m_values->getAsString(r, "Name_CO_ParameterValue", "");
        m_rowNames[r] = row.name;
        row.value = formattedValue(r);
        // The level has to be appended before isRowWritable(r) reads it at index r; otherwise the
        // row would lie outside the range and count as not writable.
        m_writeLevels.push_back(m_values->getValue(r, "AccessLevel_write").getAsInt(0));
        row.displayName = m_model->getFormattedTitle(m_values->getAsString(r, "Name_Extern_Co_ParameterValue", ""), -1);
        row.unit = m_values->isNull(r, "Dimension") ? std::string() : m_values->getAsString(r, "Dimension");
        row.writable = isRowWritable(r);
        m_rows.push_back(std::move(row));
    }
}

// A row is writable if its level is at least the page's access level: with level 2 it can be
// edited at access 1 or 2, not at 3. Rows outside the list are refused.
bool PropPageParameter_Dlg_1::isRowWritable(int row) const {
    return !m_readOnly && row >= 0 && row < static_cast<int>(m_writeLevels.size()) &&
           m_writeLevels[static_cast<std::size_t>(row)] >= m_accessLevel;
}

// Translates a stored key into its text. The mapping is parsed once per value type, so until
// fillList clears the cache further rows of that type use the list of the first one.
Variant PropPageParameter_Dlg_1::getListValue(const std::string& valueType, const std::string& mappingList,
                                              const Variant& value) {
    if (!m_mappingCache.count(valueType)) {
        std::vector<std::string> bad;
        std::map<int, std::string> map;
        for (auto& [text, key] : parseMappingList(mappingList, &bad)) map.emplace(key, text);
        for (std::size_t i = 0; i < bad.size(); ++i)
            warn("getListValue", "ValueTypebeschreiung fehlerhaft für: " + valueType + ", " + mappingList);
        m_mappingCache[valueType] = std::move(map);
    }
    const std::map<int, std::string>& map = m_mappingCache[valueType];
    // A null value, or one that is no integer, looks for the null entry.
    const int key = value.isNull() ? ListValue::NullKey : value.getAsInt(ListValue::NullKey);
    if (auto it = map.find(key); it != map.end()) return Variant(it->second);
    warn("getListValue", "Ermittlung der ValueTypes fehlgeschlagen: " + valueType + ", " + mappingList + ", " +
                             (value.isNull() ? std::string("null") : value.getAsString("")));
    // An unknown key falls back to the null entry's text, and without one to a null Variant, which
    // the caller shows as empty.
    if (auto it = map.find(ListValue::NullKey); it != map.end()) return Variant(it->second);
    return Variant();
}

Variant PropPageParameter_Dlg_1::dateToText(double oleDate) {
    if (oleDate >= 999999.0) oleDate = 0;
    // 25569 is the OLE day number of the Unix epoch: 25570.5 gives 1.5 * 86400 = 129600 seconds.
    // ceil lifts a product that lies a fraction of a second below midnight onto the right day.
    double seconds = std::ceil((oleDate - 25569.0) * 86400.0);
    // Days before the epoch, and the no-date value set to 0 above, end at 0 seconds.
    if (seconds < 0) seconds = 0;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // The seconds are read as UTC, so the day does not shift with the machine's time zone.
    gmtime_r(&t, &tm);
    return Variant(formatDateTime(tm, "%x"));
}

// Changes the set for the whole sheet. Open edits are first applied or discarded on the user's
// answer, and only then does the sheet get the new date.
void PropPageParameter_Dlg_1::OnSelchangeSetDate(int index) {
    if (!m_sheet || index < 0 || index >= static_cast<int>(m_setDates.size())) return;
    const double date = m_setDates[static_cast<std::size_t>(index)];
    if (date != m_sheet->getDate()) {
        if (m_sheet->isModified()) {
            if (platform::showMessage(parameterText(40130), platform::MessageIcon::Question,
                                      platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes) {
                // Not applied (the user was told): the set shown stays, with its changes.
                if (!m_sheet->applyNow()) {
                    // The sheet's date has not changed yet, so this redraws the old set and puts
                    // the selection back on it.
                    OnSetActive();
                    return;
                }
            } else if (m_values) {
                // Discard: the table of this set is read again from the model.
                auto it = m_valueTables.find(m_setDate);
                if (it != m_valueTables.end()) {
                    // Replacing the table destroys the old one, so m_values must be pointed at the
                    // new one straight away.
                    it->second = m_model->getDaObParameterValueList(m_categoryName, m_accessLevel);
                    m_values = it->second.get();
                }
            }
            m_sheet->setModified(false);
        }
        // The sheet must have the date before OnSetActive, because drawPage takes it from there.
        m_sheet->setDate(date);
    }
    m_setSelection = index;
    OnSetActive();
}

// --- editing -----------------------------------------------------------------------------------

int PropPageParameter_Dlg_1::editValueInRow(int row) {
    int kind = NoEditor;
    if (isRowWritable(row) && row == m_lastClickedRow) {
        kind = startEditingValueForRow(row);
        // The editor reports its own WidgetValueType as the kind, so those numbers and the page's
        // editor kinds must agree. A DummyValue reports 0.
        if (kind < TextEditor || kind > DayEditor) {
            warn("editValueInRow", "Valuetype konnte nicht richtig ermittelt werden.");
            kind = NoEditor;
        }
        m_editorOpen = kind != NoEditor;
    }
    m_lastClickedRow = row;
    return kind;
}

// Goes from row index to name and from name to table row, then makes the matching editor and binds
// it. If either lookup fails, the editor is reset so that nothing of an earlier edit remains.
int PropPageParameter_Dlg_1::startEditingValueForRow(int row) {
    auto it = m_rowNames.find(row);
    if (it == m_rowNames.end() || !m_values) {
        warn("startEditingValueForRow", "index kann nicht in ParamValue-Map gefunden werden: " + std::to_string(row));
        m_editor->reset();
        return NoEditor;
    }
    const int r = rowOfName(*m_values, it->second);
    if (r < 0) {
        warn("startEditingValueForRow",
             "CoParamValue konnten nicht im Parametervalue-Datenobjekt gefunden werden: " + it->second);
        m_editor->reset();
        return NoEditor;
    }
    proceedWidgetValueInstance(getWidgetValueTypeFromString(m_values->getAsString(r, "Value_Type", "")));
    m_editor->init(it->second, m_values);
    return m_editor->getWidgetValueType();
}

int PropPageParameter_Dlg_1::getWidgetValueTypeFromString(const std::string& type) {
    if (type == "list") return DropDownEditor;
    if (type == "day") return DayEditor;
    // The three types share one editor; EditValue reads Value_Type itself to tell them apart.
    if (type == "int" || type == "dbl" || type == "str") return TextEditor;
    warn("getWidgetValueTypeFromString", "ValueType konnte aus Stringvorlage nicht ermittelt werden: " + type);
    return NoEditor;
}

// Each edit gets a new editor object, so no text or flag carries over from the last one.
void PropPageParameter_Dlg_1::proceedWidgetValueInstance(int kind) {
    switch (kind) {
        case TextEditor: m_editor = std::make_unique<EditValue>(); break;
        case DropDownEditor: m_editor = std::make_unique<ListValue>(); break;
        case DayEditor: m_editor = std::make_unique<DayValue>(); break;
        default:
            warn("proceedWidgetValueInstance", "ValueType ist nicht gültig:" + std::to_string(kind));
            m_editor = std::make_unique<DummyValue>();
    }
}

// A text editor starts with the value as the list shows it, rounded and in display form, not with
// the raw cell. The control hands this text back as the original, so leaving it alone counts as no
// change.
std::string PropPageParameter_Dlg_1::editorInitialText() const {
    if (m_editor->getWidgetValueType() == TextEditor && m_lastClickedRow >= 0 &&
        m_lastClickedRow < static_cast<int>(m_rows.size()))
        return m_rows[static_cast<std::size_t>(m_lastClickedRow)].value;
    return m_editor->getOriginalText();
}

std::vector<std::string> PropPageParameter_Dlg_1::editorListTexts() { return m_editor->getListTexts(); }

double PropPageParameter_Dlg_1::editorStartDate() {
    double date = 0.0;
    if (numtext::parseNumber(m_editor->getOriginalValue(), date)) return date;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Without a stored day the calendar starts now. Adding the UTC offset before dividing gives
    // local time: at an offset of 3600 seconds, 23:30 UTC already falls on the next day.
    return (static_cast<double>(now) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

// Focus returning to the list ends the edit: a cancelled one is dropped, another is handed to
// stopEditingValue.
void PropPageParameter_Dlg_1::OnSetfocusValueList(CParamEditControlInterface& editor) {
    m_lastError.clear();
    if (!m_editorOpen) return;
    // Cleared before the checks run, so that a further focus event, for instance around the
    // message box, does not end the same edit twice.
    m_editorOpen = false;
    if (editor.isCancelled()) {
        m_editor->reset();
        return;
    }
    // Both setters are needed, since isChanged stays false until each has been called.
    m_editor->setOriginalText(editor.getOriginalText());
    m_editor->setText(editor.getText());
    stopEditingValue();
}

// Ends an edit by storing the value, by telling the user why it is refused, or silently if nothing
// changed. Each way resets the editor.
void PropPageParameter_Dlg_1::stopEditingValue() {
    if (!m_editor->isChanged() || !m_values) {
        m_editor->reset();
        return;
    }
    std::string error;
    if (!m_editor->check()) {
        error = m_editor->getErrorMessage();
    } else if (checkPlausi()) {
        // Name and value are copied because the reset below empties the editor, while the log
        // entry still needs them.
        const std::string name = m_editor->getName();
        const int r = rowOfName(*m_values, name);
        if (r < 0) {
            warn("stopEditingValue", "CoParamValue konnten nicht im Parametervalue-Datenobjekt gefunden werden: " + name);
            m_editor->reset();
            return;
        }
        const Variant value = m_editor->getNewValue();
        m_values->setValue(r, "Value", value);
        // Makes the OnSetActive below rebuild the rows; with an unchanged date drawPage would
        // otherwise keep the old text on show.
        m_modified = true;
        if (m_sheet) m_sheet->setModified(true);
        m_editor->reset();
        OnSetActive();
        ZYN_LOG(LoggerInterface::STD, kPage + "::stopEditingValue",
                "Neuer wert eingetragen ins ParameterValue-DaOb: " + name + ", " +
                    (value.isNull() ? std::string("null") : value.getAsString("")));
        return;
    } else {
        error = m_editor->getErrorMessage();
    }
    // Read before the reset, which clears the editor's name.
    const std::string field = displayNameOf(m_editor->getName());
    m_editor->reset();
    if (!error.empty()) {
        // The refusal names the field as the parameter manager's do.
        m_lastError = field.empty() ? error : field + ": " + error;
        (void)platform::showMessage(m_lastError);
    }
}

std::string PropPageParameter_Dlg_1::displayNameOf(const std::string& name) const {
    for (const Row& row : m_rows)
        if (row.name == name) return row.displayName;
    return name;
}

// Every parent rule has to hold; the first one that fails ends the test.
bool PropPageParameter_Dlg_1::checkPlausi() {
    for (const std::string& rule : m_editor->getParentPlausis())
        if (!checkParentPlausi(m_editor->getName(), m_editor->getNewValue(), rule)) return false;
    return true;
}

bool PropPageParameter_Dlg_1::checkParentPlausi(const std::string& name, const Variant& newValue,
                                                const std::string& rule) {
    const std::vector<std::string> parts = splitTrimmed(rule, '=');
    if (parts.size() != 2) {
        warn("checkParentPlausi", "Fehlerhafter Plausiaufbau: " + rule);
        return false;
    }
    // "noutofm" is the one rule known here, as in "noutofm=2:A,B,C". A malformed or unknown rule
    // refuses the value and is logged, without a text for the user.
    if (parts[0] == "noutofm") return checkNOutOffM(name, newValue, parts[1]);
    warn("checkParentPlausi", "Unbekannte Plausi: " + rule);
    return false;
}

// Lets at most n of the listed parameters have the value 1. With "2:A,B,C", A and B at 1 and C
// being edited, a new 1 for C is refused and a 0 accepted; with only A at 1, both pass.
bool PropPageParameter_Dlg_1::checkNOutOffM(const std::string& name, const Variant& newValue,
                                            const std::string& ruleValue) {
    const std::vector<std::string> parts = splitTrimmed(ruleValue, ':');
    if (parts.size() != 2) {
        warn("checkNOutOffM", "Fehlerhafter Plausiaufbau: " + ruleValue);
        return false;
    }
    const int n = Variant(parts[0]).getAsInt(0);
    const std::vector<std::string> list = splitTrimmed(parts[1], ',');
    // The set drops repeated names, so a parameter listed twice counts once.
    const std::set<std::string> members(list.begin(), list.end());
    int selected = 0;
    for (const std::string& member : members) {
        const int r = m_values ? rowOfName(*m_values, member) : -1;
        if (r < 0) {
            warn("checkNOutOffM", "Es konnte ein Wert nicht unter den ParameterValues gefunden werden: " + member);
            return false;
        }
        // The edited parameter's stored value is left out of the count, as the new value is about
        // to replace it.
        if (member != name && !m_values->isNull(r, "Value") && m_values->getValue(r, "Value").getAsInt(0) == 1)
            ++selected;
    }
    const bool newIsOne = !newValue.isNull() && newValue.getAsInt(0) == 1;
    if (selected < n || (selected == n && !newIsOne)) return true;
    m_editor->setErrorMessage(m_editor->getPlausiErrorMessage());
    return false;
}

// --- apply and clipboard -----------------------------------------------------------------------

namespace {

// Tells whether some row carries the mark 'u'; OnApply and markApplied both decide by it which
// tables concern them.
bool hasChangedRow(const DataTable& table) {
    for (int r = 0; r < table.getRowCount(); ++r)
        if (table.getTrans(r) == 'u') return true;
    return false;
}

}  // namespace

// Writes the tables of all dates this page has read, not just the one shown. The first failure
// ends the loop, and an exception becomes false as well, so that the sheet can give up the whole
// action.
bool PropPageParameter_Dlg_1::OnApply() {
    if (!m_model || !m_values) return true;
    for (auto& [date, table] : m_valueTables) {
        // A table without a changed row has nothing to write. A copy is written: the table keeps
        // its marks until the sheet's savepoint kept every page's writes (markApplied).
        if (!hasChangedRow(*table)) continue;
        DataTable written(*table);
        try {
            if (!m_model->save(&written)) return false;
        } catch (const YXOLiteException& e) {
            ZYN_LOG(LoggerInterface::WARN, kPage + "::OnApply", e.what());
            return false;
        }
    }
    return true;
}

// To be called only after the sheet's commit. Done earlier, a failed apply would leave edits
// without marks, and the next attempt would skip them.
void PropPageParameter_Dlg_1::markApplied() {
    for (auto& [date, table] : m_valueTables)
        if (hasChangedRow(*table)) table->remarkDatas('s');
}

// Uses the rows as last built by fillList, so the page must have been activated before; the sheet
// sees to that.
std::string PropPageParameter_Dlg_1::getClipboardText(const std::string& separator, const std::string& lineEnd) {
    std::string text = parameterText(40204) + ": " + (m_title.empty() ? m_categoryName : m_title) + lineEnd + lineEnd;
    text += parameterText(40032) + separator + parameterText(40033) + separator + parameterText(40034) + separator +
            lineEnd;
    for (const Row& row : m_rows) text += row.displayName + separator + row.value + separator + row.unit + lineEnd;
    return text;
}

// --- sheet -------------------------------------------------------------------------------------

ParameterValuesSheet::ParameterValuesSheet(std::string unitName, bool copyAllowed)
    : m_unitName(std::move(unitName)), m_copyAllowed(copyAllowed) {}

ParameterValuesSheet::~ParameterValuesSheet() = default;

// The sheet owns its pages, and each page holds a plain pointer back to it.
void ParameterValuesSheet::addPage(std::unique_ptr<PropPageParameter_Dlg_1> page) {
    page->setSheet(this);
    m_pages.push_back(std::move(page));
}

void ParameterValuesSheet::setModified(bool on) {
    m_modified = on;
    if (m_modifiedHandler) m_modifiedHandler(on);
}

// An apply command, where one is set, takes the place of the sheet's own apply; a page calls this
// when the user agrees to save before changing sets.
bool ParameterValuesSheet::applyNow() { return m_applyCommand ? m_applyCommand() : apply(true); }

bool ParameterValuesSheet::apply(bool byApplyButton) {
    // Every page's changes in one savepoint of the set's file: all of them are stored or none.
    SQLiteDBConnection* file = m_pages.empty() ? nullptr : databaseOf(m_pages.front()->model());
    const SQLiteDBConnection::BusyWatch held(file);
    ActionSavepoint whole(file);
    bool stored = !file || static_cast<bool>(whole);
    // A page never opened holds no edits and is skipped; after a failure the remaining pages are
    // not asked.
    for (auto& page : m_pages)
        if (stored && page->isInitialised()) stored = page->OnApply();
    if (!stored || (file && !whole.commit())) {
        platform::showMessage(failedActionText(held, parameterText(40242)), platform::MessageIcon::Error);
        return false;
    }
    // Runs only after the commit, so a failed apply returns above with the marks intact and can be
    // repeated.
    for (auto& page : m_pages)
        if (page->isInitialised()) page->markApplied();
    if (byApplyButton) m_applied = true;
    setModified(false);
    return true;
}

// Joins the text of the pages under one heading, with tabs between the columns.
std::string ParameterValuesSheet::getClipboardText() {
    const std::string date = m_date > 0 && m_date != kNoDate ? formatOleDate(m_date, "%x %X") : std::string();
    std::string text = parameterText(40205) + ": " + date + "\n" + parameterText(40206) + ": " + m_unitName + "\n\n\n";
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (i > 0) text += "\n\n";
        // A page the user never opened has no rows yet and is initialised first. The activation
        // after it brings pages opened earlier to the sheet's current date.
        if (!m_pages[i]->isInitialised()) m_pages[i]->OnInitDialog();
        m_pages[i]->OnSetActive();
        text += m_pages[i]->getClipboardText("\t", "\n");
    }
    return text;
}

// The clipboard is offered for any sheet; copy and export need a unit name, and copy also the
// permission given at construction.
std::vector<int> ParameterValuesSheet::buttons() const {
    std::vector<int> ids{ClipboardButton};
    if (m_unitName.empty()) return ids;
    if (m_copyAllowed) ids.push_back(CopyButton);
    ids.push_back(ExportButton);
    return ids;
}

bool ParameterValuesSheet::isEnabled(int button) const {
    const std::vector<int> shown = buttons();
    if (std::find(shown.begin(), shown.end(), button) == shown.end()) return false;
    // Copy and export wait until open edits are applied or dropped, as they work on the set in the
    // model and not on the page's tables.
    return button == ClipboardButton || !m_modified;
}

// Checks what copy and export have in common and returns the page, or null after logging the
// reason.
PropPageParameter_Dlg_1* ParameterValuesSheet::commandPage(int activePage, bool pageDate,
                                                          const std::string& function) {
    auto fail = [&function](const std::string& text) {
        ZYN_LOG(LoggerInterface::WARN, function, text);
        return nullptr;
    };
    if (m_unitName.empty()) return fail("Fehlerhafter Funktionsaufruf: kein Unitname");
    if (activePage < 0 || activePage >= pageCount()) return fail("Fehlerhafter Funktionsaufruf: kein PropPage ");
    PropPageParameter_Dlg_1& page = *m_pages[static_cast<std::size_t>(activePage)];
    // Copying goes by the date of the active page, exporting by that of the sheet.
    const double date = pageDate ? page.setDate() : m_date;
    // Written as a negation so that a NaN is refused too.
    if (!(date > 0) || date == kNoDate) return fail("Fehlerhafter Funktionsaufruf: kein gültiges Datum ");
    if (!page.model()) return fail("Fehlerhafter Funktionsaufruf: kein gültiges ParameterModel");
    return &page;
}

bool ParameterValuesSheet::copyParameterSet(int activePage) {
    const std::string function = "ParameterValuesDlg::OnCopyParamSet";
    PropPageParameter_Dlg_1* page = commandPage(activePage, true, function);
    if (!page) return false;
    ParameterModelInterface& model = *page->model();
    // A step that another program's hold refuses (also where it threw) is told as busy.
    const SQLiteDBConnection::BusyWatch held(databaseOf(&model));
    const auto failed = [&](const char* text) {
        ZYN_LOG(LoggerInterface::WARN, function, text);
        // The text is empty unless the file was found busy, so other failures are only logged.
        const std::string busy = failedActionText(held, {});
        if (!busy.empty()) platform::showMessage(busy, platform::MessageIcon::Error);
        return false;
    };
    const auto step = [&](const std::function<bool()>& run) {
        try {
            return run();
        } catch (const YXOLiteException&) {
            // Only an exception that goes with a busy file becomes a plain failure; any other
            // passes on to the caller.
            if (!held.foundBusy()) throw;
            return false;
        }
    };
    if (!step([&] { return model.load(page->setDate(), m_unitName); })) return failed("Fehler beim laden der Datenbank");
    std::string name;
    // The name is asked for after the set has loaded, so the user does not type one in vain; a
    // cancelled prompt ends without a message.
    if (!m_prompts.setName || !m_prompts.setName(false, name)) return false;
    double date = kNoDate;
    // date keeps kNoDate if createCopy throws, and a result of kNoDate, zero or less counts as
    // failure.
    if (!step([&] { return (date = model.createCopy(limitSetName(name), false)) != kNoDate && date > 0; }))
        return failed("es konnte keinen Kopie vom ParameterSatz erstellt werden.");
    m_date = date;
    // Each page is told of the copy but takes it in only at its next drawPage; m_date already
    // names the copy, so the page then switches to it.
    for (auto& p : m_pages) p->setNewSetDate(date);
    // Drawn with its list, so that it shows the copy at once.
    if (page->isInitialised())
        page->OnSetActive();
    else
        page->OnInitDialog();
    return true;
}

void ParameterValuesSheet::exportParameterSet(int activePage) {
    const std::string function = "ParameterValuesDlg::OnExportParamSet";
    PropPageParameter_Dlg_1* page = commandPage(activePage, false, function);
    if (!page) return;
    CZynDBModelFactory factory;
    // The sheet is the sender of the announcement, named by the target file while it runs.
    CParameterManagerModel model(page->model(), m_handler, this, &factory);
    // The set is selected before the file is asked for, so no path is requested for a set that
    // cannot be read.
    if (!model.selectParameterSet(m_unitName, m_date)) {
        ZYN_LOG(LoggerInterface::WARN, function, "Fehler beim laden der Datenbank");
        return;
    }
    std::string path;
    if (!m_prompts.exportFile || !m_prompts.exportFile(path)) return;
    // The destructor puts "*" back on every way out, including an exception from the export.
    struct Named {
        std::string& name;
        ~Named() { name = "*"; }
    } named{m_sessionName};
    m_sessionName = path;
    exportParameterSetAsking(model, path);
}

// Makes one page for each category that has values at this access level. The pages keep a pointer
// to the model, which must outlive them.
std::vector<std::unique_ptr<PropPageParameter_Dlg_1>> makeParameterPages(ParameterModelInterface& model,
                                                                          int accessLevel) {
    std::vector<std::unique_ptr<PropPageParameter_Dlg_1>> pages;
    std::unique_ptr<DataTable> sets = model.getDaObCoParameterSetList();
    for (int r = 0; sets && r < sets->getRowCount(); ++r) {
        const std::string name = sets->getAsString(r, "Name_Co_ParameterSet", "");
        // Read only to see whether there are rows; the page reads its own table when it is drawn.
        std::unique_ptr<DataTable> values = model.getDaObParameterValueList(name, accessLevel);
        if (!values || values->getRowCount() == 0) continue;
        pages.push_back(std::make_unique<PropPageParameter_Dlg_1>(
            &model, name, 0.0, sets->getAsString(r, "Name_Extern_Co_ParameterSet", ""), accessLevel, false));
    }
    return pages;
}
