/*
 * Moves one view description through the editor's wizard pages. The start page loads it and owns
 * it, while the sheet passes a plain pointer on to the later pages. A page reads its controls from
 * the description in onSetActive, and onWizardNext writes the choices back, records a history
 * entry for Back and returns where to go. Some handlers write to the description at once, others
 * keep a working copy until the page is left. The save page checks the name, stores the
 * description through the descriptor and opens the matching view; in one-page use, onOK runs the
 * same onWizardNext and then stores.
 */
#include <algorithm>
#include <cctype>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynModelInterface.h"
#include "platform/MessageBox.h"
#include "views/AlarmLimit.h"
#include "views/ViewDescriptor.h"
#include "views/ViewEditor.h"
#include "views/ViewInterface.h"
#include "views/WindowsManager.h"

using namespace vieweditor;

namespace {

platform::MessageAnswer ask(std::uint32_t id, const char* fallback) {
    return platform::showMessage(editorText(id, fallback), platform::MessageIcon::Question,
                                 platform::MessageButtons::YesNo);
}

void tell(std::uint32_t id, const char* fallback, platform::MessageIcon icon) {
    platform::showMessage(editorText(id, fallback), icon, platform::MessageButtons::Ok);
}

// A failed write of "Views.xml" is said once, where the user asked for the store.
bool reportSave(bool saved) {
    // The flag is passed through, so a caller can report and decide on the result in one
    // expression.
    if (!saved) {
        tell(40302, "The view description could not be saved: \"Views.xml\" could not be written.",
             platform::MessageIcon::Error);
    }
    return saved;
}

// The axis of the field page after the current one.
void setNextColumnsAxis(CEditViewSheet& sheet, AchsenTyp axis) {
    // Reaches just the page directly behind the current one, so it must run before the sheet moves
    // on. On the last page, or when the neighbour is not a field page of an axis, nothing happens.
    const int index = sheet.currentIndex();
    if (index < 0 || index + 1 >= static_cast<int>(sheet.pageCount())) return;
    if (auto* next = dynamic_cast<SelectColumnsDlg*>(&sheet.page(index + 1))) next->setAxisType(axis);
}

// An ordinary store passes false as the second argument of saveView; OnBtDeleteView passes true to
// delete or reset.
bool saveDescription(ViewEditorContext& context, ViewDescriptionInterface& description) {
    return reportSave(context.descriptor->saveView(description, false));
}

}  // namespace

// --- 328 View Selection ---------------------------------------------------------------------

EditViewStartDlg::~EditViewStartDlg() = default;

// Drops the loaded description too. The sheet merely borrows that pointer, so onWizardNext has to
// hand over a new one before the later pages work again.
void EditViewStartDlg::resetSelection() {
    m_viewNames.clear();
    m_unitType.clear();
    m_viewType.clear();
    m_viewName.clear();
    m_loaded.reset();
}

// Everything is switched off first and posWidgetsOnCurrentPresentation runs last, because it
// replays the user's choices on the filled device list and switches the controls on again as far
// as it gets.
void EditViewStartDlg::onInitDialog() {
    CEditViewBasePage::onInitDialog();
    resetSelection();
    devices.texts.clear();
    devices.selection = -1;
    // Only the texts are kept. OnSelchangeDevice looks the code up again by text, so the entries
    // must stay exactly as getDeviceTypes returns them.
    for (const auto& [text, code] : context().fields->getDeviceTypes()) devices.texts.push_back(text);
    m_viewChosen = false;
    setWizardButtons(0);
    deleteEnabled = false;
    views.enabled = false;
    kindsEnabled = false;
    posWidgetsOnCurrentPresentation();
}

bool EditViewStartDlg::onSetActive() {
    // On the way back from a later page the chosen view is still there, so Next stays available.
    setWizardButtons(m_viewChosen ? BtnNext : 0);
    return CEditViewBasePage::onSetActive();
}

// Returns false and leaves the selection alone when the text is not in the list.
bool EditViewStartDlg::selectDeviceText(const std::string& text) {
    auto it = std::find(devices.texts.begin(), devices.texts.end(), text);
    if (it == devices.texts.end()) return false;
    devices.selection = static_cast<int>(it - devices.texts.begin());
    return true;
}

// Preselects device, kind and view by calling the same handlers a click would. The device comes
// from the loaded model of the active document, otherwise from the configured unit type, whose
// code is translated into its display text.
void EditViewStartDlg::posWidgetsOnCurrentPresentation() {
    ViewEditorContext& ctx = context();
    CZynMFCDocInterface* document = ctx.windows ? ctx.windows->getActiveDocument() : nullptr;
    CZynModelInterface* model = document ? document->getModel() : nullptr;
    const bool present = model && model->isLoaded();
    std::string deviceText;
    if (!present) {
        bool found = false;
        for (const auto& [text, code] : ctx.fields->getDeviceTypes()) {
            if (code == ctx.iniUnitType) {
                deviceText = text;
                found = true;
                break;
            }
        }
        if (!found) {
            ZYN_LOG(LoggerInterface::WARN, "EditViewStartDlg::posWidgetsOnCurrentPresentation",
                    "Unittype konnte nicht in Default DB ermittelt werden: " + ctx.iniUnitType);
            // Leaves the device list enabled and without a selection, so the user can still pick a
            // device.
            return;
        }
    } else {
        deviceText = model->getUnitTypeText();
    }
    if (!selectDeviceText(deviceText)) return;
    // The preselected device is fixed outside viewer mode. This comes after the text was found,
    // since a locked list without a selection would leave no way forward.
    if (!ctx.viewerMode) devices.enabled = false;
    OnSelchangeDevice(devices.selection);
    // Without a loaded unit there is no view to follow, so the device is all that gets
    // preselected.
    if (!present) return;
    QELViewInterface* view = ctx.windows->getActiveQELView();
    if (!view) return;
    const int type = view->getViewType();
    // A fullscreen view is described by a list description, so both kinds lead to the list button.
    if (type == ViewKindList || type == ViewKindFullscreen) {
        OnBtListView();
    } else if (type == ViewKindXY) {
        OnBtGraphView();
    } else {
        return;
    }
    // The kind handler above must have run, since it fills and sorts views.texts. The position is
    // searched in that sorted list because OnSelchangeViewList expects an index into it. A name
    // that is not found leaves the kind chosen and no view selected.
    auto it = std::find(views.texts.begin(), views.texts.end(), view->getViewDescriptionName());
    if (it != views.texts.end()) OnSelchangeViewList(static_cast<int>(it - views.texts.begin()));
}

// A new device invalidates kind, view and loaded description, so all of them are cleared before
// the index is checked. The kind buttons come back only when the text leads to a unit type code.
void EditViewStartDlg::OnSelchangeDevice(int index) {
    devices.selection = index;
    resetSelection();
    m_viewChosen = false;
    setWizardButtons(0);
    deleteEnabled = false;
    views.enabled = false;
    views.texts.clear();
    views.selection = -1;
    checkedKind.clear();
    kindsEnabled = false;
    if (index < 0 || index >= static_cast<int>(devices.texts.size())) return;
    std::map<std::string, std::string> types = context().fields->getDeviceTypes();
    auto it = types.find(devices.texts[index]);
    if (it == types.end()) return;
    kindsEnabled = true;
    m_unitType = it->second;
}

// Asks the descriptor for the names of this unit type and kind. m_unitType must already be set,
// which is why OnSelchangeDevice enables the kind buttons only together with it.
void EditViewStartDlg::chooseKind(const std::string& viewType) {
    m_viewType = viewType;
    checkedKind = viewType;
    if (viewType == "xy" || viewType == "list") m_presentation.clear();
    m_viewNames = context().descriptor->getViews(m_unitType, m_viewType);
    fillViewList();
}

void EditViewStartDlg::fillViewList() {
    // The copy is sorted and m_viewNames keeps the descriptor's order, so a list box index is
    // valid for views.texts and not for m_viewNames.
    views.texts = m_viewNames;
    // The list box sorts.
    std::sort(views.texts.begin(), views.texts.end());
    views.selection = -1;
    views.enabled = true;
    // A refilled list has no chosen entry, so Next and Delete stay off until OnSelchangeViewList
    // runs.
    m_viewChosen = false;
    setWizardButtons(0);
    deleteEnabled = false;
}

void EditViewStartDlg::OnSelchangeViewList(int index) {
    if (index < 0 || index >= static_cast<int>(views.texts.size())) return;
    views.selection = index;
    m_viewName = views.texts[index];
    if (m_viewType.empty() || m_unitType.empty() || m_viewName.empty()) return;
    m_viewChosen = true;
    setWizardButtons(BtnNext);
    ViewDescriptorInterface& descriptor = *context().descriptor;
    // This copy serves the delete button; onWizardNext loads its own before the description is
    // edited.
    m_loaded = descriptor.getViewDescription(m_unitType, m_viewType, m_viewName);
    // A default view can be set back but not removed, so the same button changes its text with the
    // entry chosen.
    deleteText = descriptor.isDefaultView(m_unitType, m_viewType, m_viewName) ? editorText(40147, "Reset")
                                                                                 : editorText(40146, "Delete");
    deleteEnabled = true;
}

// Deletes a user's view or resets a default one. The question, the treatment of open views and the
// steps after the store depend on isDefault.
void EditViewStartDlg::OnBtDeleteView() {
    const char* fn = "EditViewStartDlg::OnBtDeleteView";
    if (!m_loaded) {
        ZYN_LOG(LoggerInterface::WARN, fn, "ViewDiscription nicht initialisiert");
        return;
    }
    ViewEditorContext& ctx = context();
    ViewDescriptorInterface& descriptor = *ctx.descriptor;
    const bool isDefault =
        descriptor.isDefaultView(m_loaded->getUnitType(), m_loaded->getViewType(), m_loaded->getName());
    const platform::MessageAnswer answer =
        isDefault ? ask(40145, "Do you really want to reset the profile to the default setting?")
                  : ask(40040, "Do you really want to delete the profile?");
    if (answer != platform::MessageAnswer::Yes) return;
    // Loaded by the selected names just for the test whether a view with this description is open.
    std::unique_ptr<ViewDescription> fresh = descriptor.getViewDescription(m_unitType, m_viewType, m_viewName);
    const bool inUse = ctx.windows && ctx.windows->isViewOpen(*fresh);
    // A default view may be reset while open, because the open view is updated further down. A
    // deleted description would leave its view without one, so that case is refused.
    if (inUse && !isDefault) {
        tell(40093,
             "The chosen view description cannot be deleted while it is in use.\nPlease close all respective views "
             "before you delete the view description.",
             platform::MessageIcon::Warning);
        return;
    }
    fresh.reset();
    m_loaded.reset();
    std::unique_ptr<ViewDescription> current = descriptor.getViewDescription(m_unitType, m_viewType, m_viewName);
    // Deletion and reset use the same call with true as second argument; afterwards the names are
    // read again, because a deleted view has to leave the list.
    const bool saved = reportSave(descriptor.saveView(*current, true));
    m_viewNames = descriptor.getViews(m_unitType, m_viewType);
    fillViewList();
    // After a deletion there is nothing left to load, and after a failed write no success may be
    // reported. m_loaded stays empty in both cases.
    if (!saved || !isDefault) return;
    // Loads what the descriptor returns after the reset, so that an open view receives the
    // restored settings and not the old ones.
    m_loaded = descriptor.getViewDescription(m_unitType, m_viewType, m_viewName);
    if (inUse && ctx.windows && (m_loaded->getViewType() == "xy" || m_loaded->getViewType() == "list")) {
        ctx.windows->activateMatchingView(*m_loaded);
    }
    tell(40148, "The view description has been reset successfully.", platform::MessageIcon::Information);
}

// Returns -1 to stay while device, kind or view is missing. The description is loaded anew on each
// Next from here, so edits made on later pages before coming back to this page are discarded with
// the old object.
int EditViewStartDlg::onWizardNext() {
    if (m_viewType.empty() || m_unitType.empty() || m_viewName.empty()) return -1;
    m_loaded = context().descriptor->getViewDescription(m_unitType, m_viewType, m_viewName);
    // A description made from a default view is no generated default any more.
    m_loaded->setNumber(0);
    int result = -1;
    if (m_viewType == "list" || m_viewType == "asciiexport") {
        result = PageList;
        m_loaded->setTextA(m_presentation);
    } else if (m_viewType == "xy") {
        result = PageIndep;
    } else {
        YXO_THROW("EditViewStartDlg::OnWizardNext", "unbekannter ViewTyp: " + m_viewType);
    }
    // The sheet gets a plain pointer into m_loaded. This page has to keep the object alive for as
    // long as the later pages use it.
    sheet()->setViewDef(m_loaded.get());
    sheet()->pushPage(PageStart);
    setWizardButtons(BtnBack | BtnNext);
    return result;
}

// --- the data filter list -------------------------------------------------------------------

void DataFilterChoice::init(int numSources) {
    // Entry 0 is "None" and entry n is "Source n", with at most eight sources. Three sources give
    // four entries, twelve give nine, and zero or a negative number leaves "None" alone. With
    // fewer than two sources the list is hidden.
    list.texts = {"None"};
    list.visible = numSources > 1;
    const int sources = std::min(std::max(numSources, 0), 8);
    for (int i = 1; i <= sources; ++i) list.texts.push_back("Source " + std::to_string(i));
    list.selection = -1;
}

// Filter names count from 0 and the entries from 1: "channel2" selects entry 3, "Source 3". With
// two sources there is no such entry and the selection stays as it was.
void DataFilterChoice::show(const std::string& filterName) {
    if (filterName.empty()) {
        list.selection = 0;
        return;
    }
    for (int i = 0; i < 8; ++i) {
        if (filterName == "channel" + std::to_string(i) && i + 1 < static_cast<int>(list.texts.size())) {
            list.selection = i + 1;
            return;
        }
    }
}

// The reverse of show: entry 3 gives "channel2" and entry 0 an empty name. False tells
// writeDataFilter to leave the description's filter alone, so a filter this list cannot show is
// not overwritten.
bool DataFilterChoice::chosen(std::string& name) const {
    if (list.selection < 0) return false;
    name = list.selection == 0 ? std::string() : "channel" + std::to_string(list.selection - 1);
    return true;
}

// --- the field pages' lists ------------------------------------------------------------------

void EditViewFieldPage::readFields(AchsenTyp axis) {
    // Starts from the description on each activation, so field choices not yet written by Next are
    // replaced. Without a description both lists end up empty.
    m_fields.clear();
    m_selected.clear();
    m_available.clear();
    if (m_description) {
        m_fields = context().fields->getAllFields(m_description->getUnitType(), m_description->getViewType(),
                                                  "undef");
        // The selected names come first because getAvailableFields works from them.
        EditViewDlg::getColumnNames(m_selected, *m_description, axis);
        EditViewDlg::getAvailableFields(m_available, m_selected, m_fields, m_description->getViewType());
        if (m_numSources > 1) dataFilter.show(m_description->getDataFilter().getName());
    }
    refill();
}

// Fills both list boxes from the name vectors. The handlers use a list box index directly in
// m_available or m_selected, so texts and names must keep the same order and this must follow each
// change of the vectors.
void EditViewFieldPage::refill() {
    EditViewDlg::fillFieldListBox(available, m_available, m_fields);
    EditViewDlg::fillFieldListBox(selected, m_selected, m_fields);
}

void EditViewFieldPage::writeDataFilter() {
    std::string filter;
    // With a single source, or no entry chosen, the description keeps the filter it has.
    if (!m_description || m_numSources <= 1 || !dataFilter.chosen(filter)) return;
    DataFilterProperty f;
    f.setName(filter);
    m_description->setDataFilter(f);
}

// --- 332 Field Selection of list and export views -------------------------------------------

void SelectListDlg::onInitDialog() {
    CEditViewBasePage::onInitDialog();
    // Must come before readFields, because DataFilterChoice::show checks a filter name against the
    // number of entries created here.
    dataFilter.init(m_numSources);
}

bool SelectListDlg::onSetActive() {
    const bool result = CEditViewBasePage::onSetActive();
    // A list or export view has no axes, so the columns are read without an axis restriction.
    readFields(Axis::Undef);
    updateControls();
    return result;
}

void SelectListDlg::updateControls() {
    // Moving up or down has an effect only with at least two fields.
    upEnabled = downEnabled = m_selected.size() > 1;
    addEnabled = !m_available.empty();
    removeEnabled = !m_selected.empty();
    noteVisible = !(m_description && m_description->getTextA() == "fullscreen");
}

void SelectListDlg::OnAdd() {
    if (!m_description || available.selection < 0 || available.selection >= static_cast<int>(m_available.size())) {
        return;
    }
    // A copy, not a reference: moveName takes the element out of the vector, and the name is
    // needed again afterwards.
    const std::string name = m_available[available.selection];
    EditViewDlg::moveName(m_available, m_selected, name);
    EditViewDlg::getAvailableFields(m_available, m_selected, m_fields, m_description->getViewType());
    refill();
    // The moved field is found again by its name and stays selected, so it can be moved or removed
    // straight away.
    selected.selection = EditViewDlg::indexOfName(m_selected, name);
    updateControls();
}

void SelectListDlg::OnRemove() {
    if (!m_description || selected.selection < 0 || selected.selection >= static_cast<int>(m_selected.size())) {
        return;
    }
    // Copied for the same reason as in OnAdd; the removed field is then selected in the available
    // list, ready to be added again.
    const std::string name = m_selected[selected.selection];
    EditViewDlg::moveName(m_selected, m_available, name);
    EditViewDlg::getAvailableFields(m_available, m_selected, m_fields, m_description->getViewType());
    refill();
    available.selection = EditViewDlg::indexOfName(m_available, name);
    updateControls();
}

void SelectListDlg::OnUp() {
    if (selected.selection < 0 || selected.selection >= static_cast<int>(m_selected.size())) return;
    // The position after the move is looked up by name, so the selection follows the field and
    // repeated clicks keep moving the same one.
    const std::string name = m_selected[selected.selection];
    EditViewDlg::moveNameUp(m_selected, name);
    refill();
    selected.selection = EditViewDlg::indexOfName(m_selected, name);
    updateControls();
}

void SelectListDlg::OnDown() {
    if (selected.selection < 0 || selected.selection >= static_cast<int>(m_selected.size())) return;
    const std::string name = m_selected[selected.selection];
    EditViewDlg::moveNameDown(m_selected, name);
    refill();
    selected.selection = EditViewDlg::indexOfName(m_selected, name);
    updateControls();
}

// Checks the view type before anything is written, so the exception for an unexpected type leaves
// the description's columns and filter unchanged.
int SelectListDlg::onWizardNext() {
    if (!m_description) return -1;
    const std::string viewType = m_description->getViewType();
    int result = -1;
    if (viewType == "list") {
        result = PageListAttrib;
    } else if (viewType == "asciiexport") {
        result = PageAsciiExport;
    } else {
        YXO_THROW("SelectListDlg::OnBtVeNext", "Unerlaubter Viewtyp:" + viewType);
    }
    m_description->setColumns(EditViewDlg::buildColumns(*m_description, m_selected, Axis::Undef));
    writeDataFilter();
    sheet()->pushPage(PageList);
    return result;
}

bool SelectListDlg::onOK() {
    // The target page is of no interest here; onWizardNext is called because it writes the choices
    // into the description. A failed store returns false and keeps the sheet open.
    if (onWizardNext() == -1 || !m_description) return false;
    return saveDescription(context(), *m_description);
}

// --- 344 Independent Axes ---------------------------------------------------------------------

bool SelectIndepDlg::onSetActive() {
    const bool result = CEditViewBasePage::onSetActive();
    if (m_description) {
        // Any independent axis other than the primary Y axis is shown as X. m_initial keeps this
        // state so that onWizardNext can recognise a real change.
        radio = m_description->getIndependetAxis() == Axis::PrimYAxis ? 1 : 0;
        m_initial = radio;
    }
    return result;
}

int SelectIndepDlg::onWizardNext() {
    if (m_description && radio != -1 && radio != m_initial) {
        const AchsenTyp independent = radio == 1 ? Axis::PrimYAxis : Axis::XAxis;
        // The axis record must exist before the roles are assigned, or the loop below would find
        // no axis to mark as independent.
        m_description->ensureAxis(independent);
        ScaleProperty& scale = m_description->getScale();
        std::vector<AxisProperty> axes = scale.getAxes();
        for (AxisProperty& a : axes) a.subtype = a.type == independent ? AxisRole::Indep : AxisRole::Dep;
        scale.setAxes(axes);
        // The new independent axis may carry several dependent fields, while the next page allows
        // one field there, so it starts empty. Changing from X to Y thus removes the columns of
        // the primary Y axis and leaves the X columns, which are now dependent.
        m_description->removeColumnsOfAxis(independent);
        // Without this, a further Next with the same choice would remove the columns again.
        m_initial = radio;
    }
    // Returning 0 leads to the next page in sheet order, the very page that receives the axis
    // here. The field pages of both axes share one dialog id, so the id alone would not tell them
    // apart.
    setNextColumnsAxis(*sheet(), radio == 1 ? Axis::PrimYAxis : Axis::XAxis);
    sheet()->pushPage(0);
    return 0;
}

// --- 347 Field Selection of an XY axis ---------------------------------------------------------

void SelectColumnsDlg::onInitDialog() {
    CEditViewBasePage::onInitDialog();
    dataFilter.init(m_numSources);
    limit.texts = {"None"};
    // Visibility is settled once here, while updateControls fills the lists later. A limit or an
    // info bar can be chosen on the dependent page only, and the info bar just for an XY
    // description that already names one.
    limit.visible = m_limits && m_limits->hasLimits() && isDependent();
    limit.selection = limit.visible ? 0 : -1;
    infoBar.texts = {"None"};
    infoBar.visible = isDependent() && m_description && m_description->getViewType() == "xy" &&
                      !m_description->getInfoBar().getName().empty();
    infoBar.selection = infoBar.visible ? 0 : -1;
    colorSchemeVisible = infoBar.visible;
}

bool SelectColumnsDlg::onSetActive() {
    const bool result = CEditViewBasePage::onSetActive();
    // The title is set on each activation because the preceding page may have changed m_axis since
    // the last visit.
    groupTitle = m_axis == Axis::PrimYAxis  ? editorText(33277, "Y-axis")
                 : m_axis == Axis::SecYAxis ? editorText(33278, "Secondary Y-axis")
                                            : editorText(33276, "X-axis");
    readFields(m_axis);
    updateControls();
    return result;
}

void SelectColumnsDlg::updateControls() {
    upEnabled = downEnabled = m_selected.size() > 1;
    // The independent axis takes one field, so Add goes off once it has one. The dependent page
    // can go on adding while fields are available.
    addEnabled = !m_available.empty() && !(!isDependent() && m_selected.size() == 1);
    removeEnabled = !m_selected.empty();
    if (!m_description) return;
    const bool xy = m_description->getViewType() == "xy";
    // Keeps "None" and drops the old entries. Text i belongs to m_limitNames[i - 1], so both must
    // be filled together.
    limit.texts.resize(1);
    m_limitNames.clear();
    if (xy && m_limits && !m_selected.empty()) {
        // Limits are offered only over time: the independent axis must hold exactly one column and
        // that a date field. This reads the description, so the independent page must have written
        // its columns first. The unit of the first selected field decides which limits fit.
        const AchsenTyp independent = m_description->getIndependetAxis();
        std::vector<ColumnProperty> onIndependent = m_description->getColumnsOfAxis(independent);
        if (onIndependent.size() == 1 && EditViewDlg::isDateTimeField(onIndependent.front().name)) {
            const std::string unit = EditViewDlg::getUnitOfField(m_fields, m_selected.front());
            for (const AlarmLimitRecord& r : m_limits->getLimits(unit)) {
                limit.texts.push_back(r.externName);
                m_limitNames.push_back(r.name);
            }
        }
    }
    // A match at position 1 selects entry 2 because of the leading "None". A limit not offered for
    // the present unit falls back to "None", and Next then clears its name in the description.
    const int limitAt = EditViewDlg::indexOfName(m_limitNames, m_description->getLimit().getName());
    if (limit.visible) limit.selection = limitAt >= 0 ? limitAt + 1 : 0;
    limit.enabled = !m_limitNames.empty();
    infoBar.texts.resize(1);
    m_infoBarNames.clear();
    if (xy) {
        // The info bar can follow any field of the unit type apart from the date, whether it is
        // selected for the axis or not.
        for (const FieldDescription& f : m_fields) {
            if (EditViewDlg::isDateTimeField(f.name)) continue;
            infoBar.texts.push_back(f.title);
            m_infoBarNames.push_back(f.name);
        }
    }
    const int infoAt = EditViewDlg::indexOfName(m_infoBarNames, m_description->getInfoBar().getName());
    if (infoBar.visible) infoBar.selection = infoAt >= 0 ? infoAt + 1 : 0;
    colorSchemeEnabled = infoBar.selection > 0;
}

// The one-field rule of the independent axis lives in addEnabled and is not tested here, so the
// widgets have to respect that flag.
void SelectColumnsDlg::OnAdd() {
    if (!m_description || available.selection < 0 || available.selection >= static_cast<int>(m_available.size())) {
        return;
    }
    // Copied to the selection before the erase, which would otherwise remove the name that is
    // still needed.
    m_selected.push_back(m_available[available.selection]);
    m_available.erase(m_available.begin() + available.selection);
    EditViewDlg::getAvailableFields(m_available, m_selected, m_fields, m_description->getViewType());
    refill();
    updateControls();
}

void SelectColumnsDlg::OnRemove() {
    if (!m_description || selected.selection < 0 || selected.selection >= static_cast<int>(m_selected.size())) {
        return;
    }
    m_selected.erase(m_selected.begin() + selected.selection);
    EditViewDlg::getAvailableFields(m_available, m_selected, m_fields, m_description->getViewType());
    refill();
    updateControls();
}

void SelectColumnsDlg::OnUp() {
    // The first entry cannot rise, so index 0 is refused along with -1.
    if (selected.selection <= 0 || selected.selection >= static_cast<int>(m_selected.size())) return;
    std::swap(m_selected[selected.selection], m_selected[selected.selection - 1]);
    --selected.selection;
    refill();
    // A swap can bring another field to the front, and its unit decides which limits are offered.
    updateControls();
}

void SelectColumnsDlg::OnDown() {
    if (selected.selection < 0 || selected.selection + 1 >= static_cast<int>(m_selected.size())) return;
    std::swap(m_selected[selected.selection], m_selected[selected.selection + 1]);
    ++selected.selection;
    refill();
    updateControls();
}

// Takes effect in the description at once, without waiting for Next. The existing limit is copied
// and only its name replaced, so its colour survives. Index 2 takes m_limitNames[1]; 0, -1 or an
// index past the end stores an empty name.
void SelectColumnsDlg::OnSelchangeLimit(int index) {
    limit.selection = index;
    if (!m_description || m_description->getViewType() != "xy") return;
    LimitProperty copy = m_description->getLimit();
    copy.setName(index <= 0 || index > static_cast<int>(m_limitNames.size()) ? std::string()
                                                                             : m_limitNames[index - 1]);
    m_description->setLimit(copy);
}

void SelectColumnsDlg::OnSelchangeInfoBar(int index) {
    infoBar.selection = index;
    if (m_description && m_description->getViewType() == "xy") {
        // Works on a copy so that the other info bar settings stay when a different field is
        // chosen.
        InfoBarProperty copy = m_description->getInfoBar();
        copy.setName(index <= 0 || index > static_cast<int>(m_infoBarNames.size()) ? std::string()
                                                                                    : m_infoBarNames[index - 1]);
        m_description->setInfoBar(copy);
    }
    colorSchemeEnabled = index > 0;
}

InfoBarProperty SelectColumnsDlg::infoBarCopy() const {
    return m_description ? m_description->getInfoBar() : InfoBarProperty();
}

void SelectColumnsDlg::storeInfoBar(const InfoBarProperty& edited) {
    if (m_description) m_description->setInfoBar(edited);
}

bool SelectColumnsDlg::prepareAxisProperties() {
    if (m_description) m_description->ensureAxis(m_axis);
    // The independent axis is locked whatever it holds. A dependent axis is locked when its first
    // field is a date: "DateTime" in front gives true, another field or an empty selection gives
    // false.
    return !isDependent() || (!m_selected.empty() && EditViewDlg::isDateTimeField(m_selected.front()));
}

// Replaces the columns of this page's axis and keeps those of the other axes. The new columns are
// built while the old ones are still in the description.
int SelectColumnsDlg::onWizardNext() {
    if (!m_description) return -1;
    std::vector<ColumnProperty> own = EditViewDlg::buildColumns(*m_description, m_selected, m_axis);
    std::vector<ColumnProperty> columns;
    for (const ColumnProperty& c : m_description->getColumns()) {
        if (c.axis != m_axis) columns.push_back(c);
    }
    EditViewDlg::appendColumns(columns, own);
    m_description->setColumns(columns);
    // A date axis is not scaled automatically, so the flag is cleared when a date field comes
    // first. An axis without a record is left alone, since hasAxis guards getAxis.
    if (!m_selected.empty() && EditViewDlg::isDateTimeField(m_selected.front())) {
        ScaleProperty scale = m_description->getScale();
        if (scale.hasAxis(m_axis)) {
            AxisProperty axis = scale.getAxis(m_axis);
            if (axis.autoscale) axis.autoscale = false;
            scale.setAxis(axis);
        }
        m_description->setScale(scale);
    }
    writeDataFilter();
    // The dependent page is the last of the axis pages and jumps to the attributes by id. The
    // independent page passes the opposite axis to its neighbour: X is followed by the primary Y
    // axis, and Y by X.
    if (isDependent()) {
        // A hidden list holds nothing to choose: the description keeps its limit and info bar.
        if (limit.visible) OnSelchangeLimit(limit.selection);
        if (infoBar.visible) OnSelchangeInfoBar(infoBar.selection);
        sheet()->pushPage(0);
        return PageGrafAttrib;
    }
    setNextColumnsAxis(*sheet(), m_axis == Axis::XAxis ? Axis::PrimYAxis : Axis::XAxis);
    sheet()->pushPage(0);
    return 0;
}

// --- 335 Column Attributes ----------------------------------------------------------------------

bool EditViewGrafAttrib::onSetActive() {
    const bool result = CEditViewBasePage::onSetActive();
    if (!m_description) return result;
    // Background and point size are edited in this copy of the scale, which reaches the
    // description on Next, Back or OK. Colours and connection lines go straight into the
    // description.
    m_scale = m_description->getScale();
    m_background = m_scale.getBgColor();
    // Needed before fillColumnList, which takes the display texts and the unit from these fields.
    m_fields = context().fields->getAllFields(m_description->getUnitType(), m_description->getViewType(), "undef");
    pixels.texts.clear();
    for (int i = 1; i <= 20; ++i) pixels.texts.push_back(std::to_string(i));
    const int pixel = m_scale.getPixel();
    // Entry i stands for size i + 1: size 5 selects entry 4, sizes of 20 and more select entry 19,
    // and a size below 1 selects none.
    pixels.selection = pixel >= 20 ? 19 : pixel < 1 ? -1 : pixel - 1;
    fillColumnList();
    updateAttributeControls();
    return result;
}

// Lists the columns axis by axis over the dependent axes, then the chosen limit.
// updateAttributeControls and applyAttributes find a column by counting in this same order, so the
// three must change together.
void EditViewGrafAttrib::fillColumnList() {
    columns.texts.clear();
    columns.selection = -1;
    m_entryNames.clear();
    m_limitEntry = 0;
    if (!m_description) return;
    for (AchsenTyp axis : m_description->getDependentAxes()) {
        for (const ColumnProperty& c : m_description->getColumnsOfAxis(axis)) {
            columns.texts.push_back(EditViewDlg::getWindowsTextForNameKey(m_fields, c.name));
            m_entryNames.push_back(c.name);
        }
    }
    // No limit is listed without columns. Its entry is therefore at least 1, which lets
    // m_limitEntry use 0 for "no limit entry".
    if (m_description->getViewType() != "xy" || !m_limits || m_entryNames.empty()) return;
    const std::string unit = EditViewDlg::getUnitOfField(m_fields, m_entryNames.front());
    for (const AlarmLimitRecord& r : m_limits->getLimits(unit)) {
        if (r.name != m_description->getLimit().getName()) continue;
        columns.texts.push_back(r.externName);
        // Taken before the push, so it is the index of the new entry: with three columns the limit
        // is entry 3.
        m_limitEntry = static_cast<int>(m_entryNames.size());
        m_entryNames.push_back(r.name);
        break;
    }
}

void EditViewGrafAttrib::updateAttributeControls() {
    const int sel = columns.selection;
    attributesEnabled = sel >= 0 && sel < static_cast<int>(m_entryNames.size());
    if (!attributesEnabled || !m_description) {
        connectedEnabled = false;
        return;
    }
    // A limit has just a colour to edit, so the connection box is shown checked and locked.
    if (m_limitEntry != 0 && sel == m_limitEntry) {
        currentColour = m_description->getLimit().getRgb();
        connected = true;
        connectedEnabled = false;
        return;
    }
    int n = 0;
    for (AchsenTyp axis : m_description->getDependentAxes()) {
        for (const ColumnProperty& c : m_description->getColumnsOfAxis(axis)) {
            // Counts over the axes: with two columns on the first dependent axis and one on the
            // second, entry 2 is the column of the second axis.
            if (n++ != sel) continue;
            currentColour = c.rgb;
            connected = c.drawConnected;
            connectedEnabled = true;
            return;
        }
    }
}

void EditViewGrafAttrib::OnSelchangeColumn(int index) {
    columns.selection = index;
    updateAttributeControls();
}

// applyAttributes writes colour and connection together. The other value must therefore belong to
// the selected entry, which OnSelchangeColumn ensures by loading both.
void EditViewGrafAttrib::OnColour(int colour) {
    currentColour = colour;
    applyAttributes();
}

void EditViewGrafAttrib::OnConnected(bool isConnected) {
    connected = isConnected;
    applyAttributes();
}

void EditViewGrafAttrib::applyAttributes() {
    const int sel = columns.selection;
    if (!m_description || sel < 0 || sel >= static_cast<int>(m_entryNames.size())) return;
    if (m_limitEntry != 0 && sel == m_limitEntry) {
        LimitProperty copy = m_description->getLimit();
        copy.setRgb(currentColour);
        m_description->setLimit(copy);
        return;
    }
    // The entry's column by its place in the list, so that a field on two axes gets the
    // attributes on the axis chosen.
    std::vector<ColumnProperty> copy = m_description->getColumns();
    int n = 0;
    for (AchsenTyp axis : m_description->getDependentAxes()) {
        for (ColumnProperty& c : copy) {
            // The order of the two tests matters: columns of other axes are skipped before n is
            // raised, so n counts as the list does.
            if (c.axis != axis || n++ != sel) continue;
            c.rgb = currentColour;
            c.drawConnected = connected;
            m_description->setColumns(copy);
            return;
        }
    }
}

void EditViewGrafAttrib::OnBackground(int colour) {
    m_background = colour;
    m_scale.setBgColor(colour);
}

void EditViewGrafAttrib::OnSelchangePixel(int index) {
    pixels.selection = index;
    // Entry 4 stores size 5; a cleared selection leaves the size unchanged.
    if (index >= 0) m_scale.setPixel(index + 1);
}

int EditViewGrafAttrib::onWizardNext() {
    if (!m_description) return -1;
    m_description->setScale(m_scale);
    sheet()->pushPage(PageGrafAttrib);
    return PageSave;
}

int EditViewGrafAttrib::onWizardBack() {
    // Back stores the copy as well, otherwise onSetActive would replace the edited background and
    // point size on the next visit.
    if (m_description) m_description->setScale(m_scale);
    return CEditViewBasePage::onWizardBack();
}

bool EditViewGrafAttrib::onOK() {
    // onWizardNext puts the working copy of the scale into the description, so it has to come
    // before the store.
    if (onWizardNext() == -1 || !m_description) return false;
    return saveDescription(context(), *m_description);
}

// --- 334 Export Attributes ----------------------------------------------------------------------

bool EditViewAsciiExport::onSetActive() {
    const bool result = CEditViewBasePage::onSetActive();
    if (m_description) {
        const ExportUnit unit = m_description->getExportUnit();
        const std::string sep = unit.getSeparator();
        // A separator that is neither a tab nor a semicolon leaves the choice unchanged; at the
        // first visit that is none, and Next stays off.
        if (sep == "\t") separator = 0;
        if (sep == ";") separator = 1;
        try {
            const std::string id = getEoLID(unit);
            eol = id == "Windows" ? 0 : 1;
        } catch (const YXOLiteException&) {
            // An unknown line end leaves the choice as it was.
        }
    }
    updateWizardButtons();
    return result;
}

void EditViewAsciiExport::updateWizardButtons() {
    // Next needs both choices, because onWizardNext throws when either is missing.
    setWizardButtons(separator < 0 || eol < 0 ? BtnBack : BtnBack | BtnNext);
}

// Both choices are translated before the export unit is touched, so an exception leaves it
// unchanged.
int EditViewAsciiExport::onWizardNext() {
    if (!m_description) return -1;
    std::string sep;
    if (separator == 0) {
        sep = "\t";
    } else if (separator == 1) {
        sep = ";";
    } else {
        YXO_THROW("EditViewAsciiExport::OnWizardNext", "nicht implementierter Seperator ausgewählt");
    }
    std::string id;
    if (eol == 0) {
        id = "Windows";
    } else if (eol == 1) {
        id = "Unix";
    } else {
        YXO_THROW("EditViewAsciiExport::OnWizardNext", "nicht implementiertes EOL ausgewählt");
    }
    // A reference, so the two setters change the description itself; onSetActive reads from a
    // copy.
    ExportUnit& unit = m_description->getExportUnit();
    unit.setSeparator(sep);
    setEoLasID(unit, id);
    sheet()->pushPage(PageAsciiExport);
    return PageSave;
}

// --- 190 General Properties ----------------------------------------------------------------------

bool ViewEditorListAttrib::onSetActive() {
    const bool result = CEditViewBasePage::onSetActive();
    if (m_description) {
        // The working copy takes the colour chosen in OnBgColor and is written to the description
        // by Next.
        m_list = m_description->getListProperty();
        swatch = m_list.getBgColor();
    }
    return result;
}

void ViewEditorListAttrib::OnBgColor(int colour) {
    swatch = colour;
    m_list.setBgColor(colour);
}

int ViewEditorListAttrib::onWizardNext() {
    if (!m_description) return -1;
    m_description->setListProperty(m_list);
    sheet()->pushPage(PageListAttrib);
    return PageSave;
}

// --- 333 Save View --------------------------------------------------------------------------------

bool ViewEditSaveDlg::onSetActive() {
    const bool result = CEditViewBasePage::onSetActive();
    if (m_description) {
        listOptionsVisible = m_description->getViewType() == "list";
        name = m_description->getName();
    }
    // This is the last page, so Finish takes the place of Next; onKillActive restores Next when
    // the user goes back.
    setWizardButtons(BtnBack | BtnFinish);
    return result;
}

void ViewEditSaveDlg::onKillActive() { setWizardButtons(BtnBack | BtnNext); }

// Checks the name, asks before overwriting, stores and then opens the view. Each refusal returns
// false before the store, so the sheet stays open and the user can correct the name.
bool ViewEditSaveDlg::onWizardFinish() {
    if (!m_description) return true;
    ViewEditorContext& ctx = context();
    const std::string unitType = m_description->getUnitType();
    const std::string viewType = m_description->getViewType();
    // A name of blanks only would be a view nobody can tell apart in a list.
    if (std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); })) {
        // An empty name ends up here too, because all_of is true for an empty range.
        tell(40300, "Please enter a name for the view.", platform::MessageIcon::Warning);
        return false;
    }
    // A default view's name of another language would turn into a second entry of that name
    // once that language is active.
    if (!ctx.descriptor->isDefaultView(unitType, viewType, name) &&
        ZynViewDescriptor::isDefaultNameOfAnyLanguage(unitType, viewType, name)) {
        tell(40301, "This is the name of a default view in another language. Please choose another name.",
             platform::MessageIcon::Warning);
        return false;
    }
    m_description->setName(name);
    // An XY view shows its name as the title of its scale, so both are set together before the
    // store.
    if (viewType == "xy") m_description->getScale().setTitle(name);
    const std::vector<std::string> names = ctx.descriptor->getViews(unitType, viewType);
    // An existing view may be listed under the typed name or under its localised form, so either
    // one leads to the overwrite question.
    const std::string localised = ZynViewDescriptor::getViewNameLocalised(unitType, viewType, name);
    if (EditViewDlg::containsName(names, name) || EditViewDlg::containsName(names, localised)) {
        if (ask(40070, "Profile name already exists.\nDo you wish to overwrite?") != platform::MessageAnswer::Yes) {
            return false;
        }
    }
    // After a failed write the sheet stays open with the edited description, and Finish can be
    // tried again.
    if (!saveDescription(ctx, *m_description)) return false;
    if ((viewType == "xy" || viewType == "list") && ctx.windows) {
        // Set after the store, so the mark applies to the view opened next and is not part of what
        // was just written.
        if (radio == 1) m_description->setTextA("fullscreen");
        ctx.windows->openViews(*m_description);
        ctx.windows->activateExactView(*m_description);
    }
    return true;
}
