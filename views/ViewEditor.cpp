/*
 * Runs the view editing dialogs: it gets the fields of a unit type from the database, keeps the
 * user's choices as lists of field names and turns those names back into columns of a view
 * description. The field operations are stateless and pass names around, looking up display titles
 * and units in the field list when they are needed. The wizard sheet owns the pages and asks the
 * current one where to go next; its pages work on the one description the sheet hands out. The
 * axis dialog changes the scale of a description only once all its inputs have been parsed.
 */
#include "views/ViewEditor.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynDBHandler.h"
#include "model/ZynModel.h"
#include "views/AlarmLimit.h"
#include "services/TypedNumber.h"
#include "services/ZynLanguageFormatter.h"

// Only a YXOLiteException leads to the fallback text; other exceptions pass through to the caller.
std::string editorText(std::uint32_t id, const char* fallback) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id, true);
    } catch (const YXOLiteException&) {
        return fallback;
    }
}

// --- the field lists ----------------------------------------------------------------------

EditViewFields::EditViewFields(const std::string& dbPath) : m_model(std::make_unique<CZynModel>()) {
    // A failed connection is logged and does not throw, so the object exists either way.
    if (!m_model->connect(dbPath)) {
        ZYN_LOG(LoggerInterface::WARN, "EditViewDlg::getModel", "es konnte keine DBVerbindung instanziiert werden.");
    }
}

EditViewFields::~EditViewFields() = default;

// Maps display text to unit type code. When two rows share a display text, emplace keeps the first
// and drops the later one. A null result table gives an empty map.
std::map<std::string, std::string> EditViewFields::getDeviceTypes() {
    std::map<std::string, std::string> types;
    std::unique_ptr<DataTable> units = m_model->getDaObDeviceTypes(false);
    for (int r = 0; units && r < units->getRowCount(); ++r) {
        types.emplace(units->getAsString(r, "Text_CO_Unit", ""), units->getAsString(r, "Name_CO_Unit", ""));
    }
    return types;
}

// Throws for a unit type the database does not list. The model is loaded before its fields are
// asked for, and the result of that load is ignored.
std::vector<FieldDescription> EditViewFields::getAllFields(const std::string& unitType, const std::string& viewType,
                                                           const std::string& category) {
    const char* fn = "EditViewDlg::getAllFields";
    if (!m_model) YXO_THROW(fn, "Model nicht instanziiert.");
    bool known = false;
    // The map is keyed by display text, so the code has to be searched for among the values.
    for (const auto& [text, code] : getDeviceTypes()) known = known || code == unitType;
    if (!known) YXO_THROW(fn, "Devicetyp nicht gefunden: " + unitType);
    // These defaults, the text "null" and the range 0 to 0, are loaded unless the active document
    // has the same unit type; then its unit name and selected time range are used.
    std::string unitName = "null";
    double from = 0.0, to = 0.0;
    if (DBHandlerInterface* handler = ZynDBHandler::peekInstance()) {
        CZynModelInterface* active = handler->getActiveDocumentModel();
        if (active && active->getUnitType() == unitType) {
            unitName = active->getUnitName();
            from = active->getSelectFrom();
            to = active->getSelectTo();
        }
    }
    (void)m_model->load(unitType, unitName, from, to, false);
    std::vector<FieldDescription> fields = m_model->getFields(unitType, viewType, category);
    for (FieldDescription& f : fields) {
        DataColumnDesc desc = m_model->getDataDesc(f.name, 7, unitType);
        // Only the title is rewritten. f.unit keeps the value from getFields, and the unit
        // comparisons in getCommonUnit work on that value.
        if (desc.unitText != f.unit) EditViewDlg::replaceUnitInDisplayText(f, desc.unitText);
    }
    (void)EditViewDlg::checkDisplayTextsUnique(fields, true);
    return fields;
}

// --- the shared operations ----------------------------------------------------------------

std::string EditViewDlg::getWindowsTextForNameKey(const Fields& fields, const std::string& name) {
    // The first field with the name wins. An unknown name dumps the whole field list to stdout and
    // then throws; the flush gets the dump out before the exception leaves.
    for (const FieldDescription& f : fields) {
        if (f.name == name) return f.title;
    }
    for (const FieldDescription& f : fields) {
        std::printf("\n\nDUMP FieldDescription BEGIN\n\n");
        std::printf("name:\t%s\n", f.name.c_str());
        std::printf("name_extern:\t%s\n", f.title.c_str());
        std::printf("unit:\t%s\n", f.unit.c_str());
        std::printf("\nDUMP FieldDescription END\n");
    }
    std::fflush(stdout);
    YXO_THROW("EditViewDlg::getWindowsTextForNameKey", "feld konnte nicht gefunden werden: " + name);
}

std::string EditViewDlg::getUnitOfField(const Fields& fields, const std::string& name) {
    for (const FieldDescription& f : fields) {
        if (f.name == name) return f.unit;
    }
    return "undef";
}

// Gives the unit shared by all names, or "undef" when the list is empty, a name is unknown or two
// units differ. Names with the units bar and bar give "bar"; bar and K give "undef".
std::string EditViewDlg::getCommonUnit(const Names& names, const Fields& fields) {
    if (names.empty()) return "undef";
    const std::string first = getUnitOfField(fields, names.front());
    for (const std::string& n : names) {
        const std::string unit = getUnitOfField(fields, n);
        if (unit == "undef" || unit != first) return "undef";
    }
    return first;
}

// With nothing selected every field is offered, whatever the view type. Otherwise "list" and
// "asciiexport" offer the unselected fields, "xy" only those that also share the common unit, and
// other view types none. With A (K) selected from A (K), B (K) and C (bar), "xy" offers B while
// "list" offers B and C.
int EditViewDlg::getAvailableFields(Names& result, const Names& selected, const Fields& fields,
                                    const std::string& viewType) {
    result.clear();
    const std::string common = viewType == "xy" ? getCommonUnit(selected, fields) : std::string();
    for (const FieldDescription& f : fields) {
        const bool free = !containsName(selected, f.name);
        if (selected.empty() || ((viewType == "list" || viewType == "asciiexport") && free) ||
            (viewType == "xy" && f.unit == common && free)) {
            result.push_back(f.name);
        }
    }
    return static_cast<int>(result.size());
}

// Refills the list and keeps its scroll position and selection where they still fit. A name
// without a field throws from the title lookup.
void EditViewDlg::fillFieldListBox(EditViewList& list, const Names& names, const Fields& fields) {
    const int top = list.top;
    const int selection = list.selection;
    list.texts.clear();
    for (const std::string& n : names) list.texts.push_back(getWindowsTextForNameKey(fields, n));
    const int count = static_cast<int>(list.texts.size());
    // The top row is clamped to the last entry: top 8 with 5 texts becomes 4. With fewer than two
    // texts it is -1. A selection past the end is dropped to -1 instead of clamped.
    list.top = top != -1 && count >= 2 ? std::min(top, count - 1) : -1;
    list.selection = selection != -1 && selection < count ? selection : -1;
}

bool EditViewDlg::replaceUnitInDisplayText(FieldDescription& field, const std::string& unit) {
    const std::string bracketed = "[" + field.unit + "]";
    const std::size_t at = field.title.find(bracketed);
    if (at == std::string::npos) return false;
    // Skips the opening bracket and replaces only the unit, so "Temp [C]" with the new unit "K"
    // becomes "Temp [K]". Only the first match in the title changes.
    field.title.replace(at + 1, field.unit.size(), unit);
    return true;
}

// Returns true as soon as a title occurs a second time and false when all titles differ. Only that
// first repeat is logged.
bool EditViewDlg::checkDisplayTextsUnique(const Fields& fields, bool warn) {
    std::set<std::string> seen;
    for (const FieldDescription& f : fields) {
        if (!seen.insert(f.title).second) {
            if (warn) {
                ZYN_LOG(LoggerInterface::WARN, "EditViewDlg::checkDisplayTextsUnique",
                        "Anzeigetext mehrdeutig: '" + f.title + "'");
            }
            return true;
        }
    }
    return false;
}

bool EditViewDlg::containsName(const Names& names, const std::string& name) { return indexOfName(names, name) >= 0; }

int EditViewDlg::indexOfName(const Names& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// A name already in the target is not added twice, but every occurrence still leaves the source. A
// name the source lacks is added to the target all the same. The name must not refer to an element
// of the source, because erasing shifts those elements.
void EditViewDlg::moveName(Names& source, Names& target, const std::string& name) {
    if (!containsName(target, name)) target.push_back(name);
    source.erase(std::remove(source.begin(), source.end(), name), source.end());
}

void EditViewDlg::moveNameUp(Names& names, const std::string& name) {
    const int i = indexOfName(names, name);
    // The first entry (0) and an absent name (-1) both fail this test and leave the order alone.
    if (i > 0) std::swap(names[i], names[i - 1]);
}

void EditViewDlg::moveNameDown(Names& names, const std::string& name) {
    const int i = indexOfName(names, name);
    if (i >= 0 && i + 1 < static_cast<int>(names.size())) std::swap(names[i], names[i + 1]);
}

void EditViewDlg::getColumnNames(Names& result, ViewDescriptionInterface& description, AchsenTyp axis) {
    result.clear();
    for (const ColumnProperty* c : description.getColumnRefsOfAxis(axis)) result.push_back(c->name);
}

void EditViewDlg::appendColumns(std::vector<ColumnProperty>& target, const std::vector<ColumnProperty>& columns) {
    target.insert(target.end(), columns.begin(), columns.end());
}

// Returns one column per name, in the order of the names. A column the description already has on
// this axis is copied with all its properties; the same name on another axis does not count and
// gives a new column with default properties.
std::vector<ColumnProperty> EditViewDlg::buildColumns(ViewDescriptionInterface& description, const Names& names,
                                                      AchsenTyp axis) {
    const std::vector<ColumnProperty> existing = description.getColumns();
    std::vector<ColumnProperty> out;
    for (const std::string& n : names) {
        ColumnProperty c;
        c.name = n;
        c.axis = axis;
        for (const ColumnProperty& e : existing) {
            if (e.name == n && e.axis == axis) {
                c = e;
                break;
            }
        }
        out.push_back(c);
    }
    return out;
}

// --- the sheet ----------------------------------------------------------------------------

void CEditViewBasePage::takeDescription() { m_description = m_sheet ? m_sheet->getViewDef() : nullptr; }

void CEditViewBasePage::onInitDialog() { takeDescription(); }

// The description is fetched again on every activation, so the page works with the one the sheet
// holds now.
bool CEditViewBasePage::onSetActive() {
    takeDescription();
    return true;
}

// The result is read by CEditViewSheet::back as a dialog id, with -1 meaning stay on this page.
int CEditViewBasePage::onWizardBack() { return m_sheet ? m_sheet->popPage() : -1; }

ViewEditorContext& CEditViewBasePage::context() const {
    if (!m_sheet) YXO_THROW("CEditViewBasePage::context", "Seite ohne Sheet.");
    return m_sheet->context();
}

void CEditViewBasePage::setWizardButtons(int buttons) {
    if (m_sheet) m_sheet->setWizardButtons(buttons);
}

CEditViewSheet::CEditViewSheet(ViewEditorContext context, bool wizard) : m_context(context), m_wizard(wizard) {}

CEditViewSheet::~CEditViewSheet() {
    // The pages go before the description the first page owns is gone from their view.
    m_description = nullptr;
    m_pages.clear();
}

// The order matters: start() opens the first page, and a page that answers 0 moves to its
// neighbour in this order.
void CEditViewSheet::addWizardPages(int numSources, AlarmLimitInterface* limits) {
    addPage<EditViewStartDlg>();
    addPage<SelectListDlg>(numSources);
    addPage<ViewEditorListAttrib>();
    addPage<EditViewAsciiExport>();
    addPage<SelectIndepDlg>();
    addPage<SelectColumnsDlg>(Axis::PrimYAxis, 0, 0, limits);
    addPage<SelectColumnsDlg>(Axis::XAxis, 1, numSources, limits);
    addPage<EditViewGrafAttrib>(limits);
    addPage<ViewEditSaveDlg>();
}

int CEditViewSheet::popPage() {
    if (m_history.empty()) return -1;
    int page = m_history.back();
    m_history.pop_back();
    return page;
}

// Returns the index of the first page with the id at or after `from`, or -1. A negative `from`
// searches from the start.
int CEditViewSheet::indexOf(int dialogId, int from) const {
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < m_pages.size(); ++i) {
        if (m_pages[i]->dialogId() == dialogId) return static_cast<int>(i);
    }
    return -1;
}

void CEditViewSheet::activate(int index) {
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return;
    m_current = index;
    if (!m_initialised[index]) {
        // The flag is set before the call, so onInitDialog runs at most once per page even if it
        // leads back here. It comes before the first onSetActive.
        m_initialised[index] = true;
        m_pages[index]->onInitDialog();
    }
    (void)m_pages[index]->onSetActive();
}

void CEditViewSheet::start() {
    if (!m_pages.empty()) activate(0);
}

bool CEditViewSheet::next() {
    CEditViewBasePage* page = current();
    if (!page) return false;
    const int result = page->onWizardNext();
    if (result == -1) return false;
    // A page answers -1 to stay, 0 for the following page or a dialog id to jump to. The target is
    // checked before onKillActive, so a page is not left when there is nowhere to go.
    const int target = result == 0 ? m_current + 1 : indexOf(result, 0);
    if (target < 0 || target >= static_cast<int>(m_pages.size())) return false;
    page->onKillActive();
    activate(target);
    return true;
}

bool CEditViewSheet::back() {
    CEditViewBasePage* page = current();
    if (!page) return false;
    const int result = page->onWizardBack();
    if (result == -1) return false;
    // On the first page an answer of 0 gives -1 here, and the sheet stays where it is.
    const int target = result == 0 ? m_current - 1 : indexOf(result, 0);
    if (target < 0) return false;
    page->onKillActive();
    activate(target);
    return true;
}

bool CEditViewSheet::finish() {
    CEditViewBasePage* page = current();
    // Without a current page there is nothing to object, so the result is true.
    return !page || page->onWizardFinish();
}

bool CEditViewSheet::ok() {
    CEditViewBasePage* page = current();
    return !page || page->onOK();
}

// --- the axis properties dialog -------------------------------------------------------------

AxisParameter::AxisParameter(ViewDescriptionInterface& description, AchsenTyp axis, bool locked)
    : m_description(description), m_axis(description.getScale().getAxis(axis)), m_locked(locked) {
    // setAxis in onOK gets no separate axis argument, so the type has to be in the object itself.
    m_axis.type = axis;
}

// For a locked axis only the two inversion flags are loaded; limits and autoscale settings keep
// their member values.
void AxisParameter::onInitDialog() {
    if (!m_locked) {
        min = m_axis.min;
        max = m_axis.max;
        // Bit 1 of a mask stands for "higher" and bit 2 for "lower", so a mask of 3 sets both
        // flags. onOK builds the masks back the same way.
        lowerHigher = (m_axis.lowerAutoMask & 1) != 0;
        lowerLower = (m_axis.lowerAutoMask & 2) != 0;
        upperHigher = (m_axis.upperAutoMask & 1) != 0;
        upperLower = (m_axis.upperAutoMask & 2) != 0;
        lowerLimit = m_axis.lowerAutoLimit;
        upperLimit = m_axis.upperAutoLimit;
        autoscale = m_axis.autoscale;
    }
    invpos = m_axis.invpos;
    invdir = m_axis.invdir;
}

std::string AxisParameter::formatNumber(double value) { return typednum::shownSignificant(value, 15); }

// All four texts are parsed before anything is stored, so a refused input leaves the axis
// unchanged. m_refused then holds its position: 0 minimum, 1 maximum, 2 lower limit, 3 upper
// limit; it is -1 when all were accepted. The texts must parse for a locked axis too, although
// their values are not used there.
bool AxisParameter::onOK(const std::string& minText, const std::string& maxText, const std::string& lowerText,
                         const std::string& upperText) {
    double values[4];
    const std::string* texts[4] = {&minText, &maxText, &lowerText, &upperText};
    m_refused = -1;
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> number = typednum::userInputWithExponent(*texts[i]);
        if (!number) {
            m_refused = i;
            return false;
        }
        values[i] = *number;
    }
    if (!m_locked) {
        m_axis.min = values[0];
        m_axis.max = values[1];
        m_axis.lowerAutoMask = (lowerHigher ? 1 : 0) + (lowerLower ? 2 : 0);
        m_axis.upperAutoMask = (upperHigher ? 1 : 0) + (upperLower ? 2 : 0);
        m_axis.lowerAutoLimit = values[2];
        m_axis.upperAutoLimit = values[3];
        m_axis.autoscale = autoscale;
    }
    m_axis.invpos = invpos;
    m_axis.invdir = invdir;
    m_description.getScale().setAxis(m_axis);
    return true;
}

// --- the dye correction choice ----------------------------------------------------------------

SelectDyeCorrectionModel::SelectDyeCorrectionModel(std::string noneText, const std::vector<std::string>& names) {
    // The "none" entry takes index 0, so list index i belongs to names[i - 1].
    list.texts.push_back(std::move(noneText));
    list.texts.insert(list.texts.end(), names.begin(), names.end());
    list.selection = 0;
}

void SelectDyeCorrectionModel::OnSelchange(int index) {
    list.selection = index;
    // Cleared first, so index 0, a negative index or one past the end leaves the selected name
    // empty.
    m_selection.clear();
    if (index > 0 && index < static_cast<int>(list.texts.size())) m_selection = list.texts[index];
}
