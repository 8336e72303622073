/*
 * Drives the parameter manager without widgets: each page copies what it shows out of a parameter
 * model, and a sheet creates the pages and lends them the instrument's model. Model notices arrive
 * in update(), which leads to refresh(); that rebuilds sets, rows and button states together, so
 * the widget reads only finished copies. Button presses go through command(), which checks the
 * enabled list, runs one handler, reports database exceptions and refreshes. Handlers that write
 * follow a common order: prompt, settle unapplied edits, start a busy watch, write, then select
 * the result or tell the failure. The online model belongs to the device, is shared by its
 * borrowers through the sheet and must be handed back with releaseOnlineModel().
 */
#include "parameters/ParameterManagerPages.h"

#include <algorithm>
#include <ctime>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "model/HeldFileAction.h"
#include "model/RecalcDataInterface.h"
#include "parameters/ParameterManagerModel.h"
#include "parameters/ParameterTexts.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "services/NLSHelper.h"
#include "services/UnitCatalogue.h"

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

bool askYes(std::uint32_t id) {
    return platform::showMessage(parameterText(id), MessageIcon::Question, MessageButtons::YesNo) == MessageAnswer::Yes;
}

void tell(std::uint32_t id, MessageIcon icon = MessageIcon::None) { platform::showMessage(parameterText(id), icon); }

void warnRecalc(const std::string& text) {
    ZYN_LOG(LoggerInterface::WARN, "CParameterManagerRecalc::OnApplyTemplateAndRecalc", text);
}

int appAccessLevel() { return ZynAppControler::getInstance()->getAccessLevel(); }

// Watches the file of the model's sets while an action writes them.
SQLiteDBConnection::BusyWatch watch(CParameterManagerModelInterface* model) {
    return SQLiteDBConnection::BusyWatch(model ? model->databaseConnection() : nullptr);
}

// An action's write was refused: its text `id` (0: none), after the busy text when another
// program held the file meanwhile; nothing without either.
void tellFailed(const SQLiteDBConnection::BusyWatch& held, std::uint32_t id) {
    const std::string text = failedActionText(held, id ? parameterText(id) : std::string());
    if (!text.empty()) platform::showMessage(text, MessageIcon::Error);
}

// The model's unapplied edits are written; false (the user told) when that failed.
bool applyTo(CParameterManagerModelInterface* model) {
    // The watch has to exist before the write, since tellFailed() later asks it whether another
    // program held the file during that time.
    const SQLiteDBConnection::BusyWatch held = watch(model);
    if (model->applyChanges()) return true;
    tellFailed(held, 40242);
    return false;
}

// A model's unapplied edits are applied when the user wants them; false when that failed.
bool askApplyTo(CParameterManagerModelInterface* model, std::uint32_t question) {
    if (!model || !model->hasPendingChanges()) return true;
    // A No also returns true: the caller goes on, and the edits are left in the model neither
    // written nor discarded here.
    if (!askYes(question)) return true;
    return applyTo(model);
}

}  // namespace

ParameterManagerPage::ParameterManagerPage(int dialog, CParameterManagerModelInterface* model,
                                           CParameterManagerSheetInterface* sheet,
                                           ParameterManagerDeviceInterface* device,
                                           CParameterManagerModelInterface* templateModel, CRecalcDataInterface* recalc)
    : m_dialog(dialog), m_sheet(sheet), m_device(device), m_templateModel(templateModel), m_recalc(recalc) {
    // The model is set first because refresh() reads the categories that setModel() fills. An
    // Online page starts with a null model and gets one only in activate().
    setModel(model);
    refresh();
}

ParameterManagerPage::~ParameterManagerPage() {
    // An Online page gives its borrowed model back to the sheet. It unregisters and clears m_model
    // first, because releaseOnlineModel() calls forgetModel() on pages that still show the model,
    // and this one is already being destroyed.
    if (m_dialog == pmpage::Online && m_model && m_sheet) {
        CParameterManagerModelInterface* borrowed = m_model;
        m_model->removeClient(this);
        m_model = nullptr;
        (void)m_sheet->releaseOnlineModel(borrowed);
    }
    // Reached with a model by the other pages, which don't own theirs; without this the model
    // would keep a pointer to a destroyed client.
    if (m_model) m_model->removeClient(this);
}

std::string ParameterManagerPage::title() const {
    switch (m_dialog) {
        case pmpage::History: return parameterText(133463);
        case pmpage::Templates: return parameterText(133464);
        case pmpage::Online: return parameterText(133465);
        default: return parameterText(133466);
    }
}

std::string ParameterManagerPage::explanation() const {
    switch (m_dialog) {
        case pmpage::History: return parameterText(33467);
        case pmpage::Templates: return parameterText(33470);
        case pmpage::Online: return parameterText(33468);
        default: return parameterText(33469);
    }
}

std::vector<int> ParameterManagerPage::buttons() const {
    using namespace pmpage;
    switch (m_dialog) {
        case History: return {Export, Clipboard, Matrix, UploadSet, Template};
        case Templates: return {New, Delete, Matrix, UploadTemplate};
        case Online: return {Matrix, Clipboard};
        default: return {CreateCopy, Delete, Recalculate, Undo, TemplateAndRecalc, Matrix};
    }
}

std::string ParameterManagerPage::buttonText(int button) const {
    switch (button) {
        case pmpage::CreateCopy: return parameterText(40121);
        case pmpage::Export: return parameterText(40123);
        case pmpage::Clipboard: return parameterText(32794);
        case pmpage::Recalculate: return pageText(2);
        case pmpage::Undo: return pageText(3);
        case pmpage::UploadSet:
        // Both upload buttons use text 4, yet the string differs because pageText() adds the
        // dialog number: 1023904 on History, 1024004 on Templates.
        case pmpage::UploadTemplate: return pageText(4);
        case pmpage::New: return pageText(5);
        case pmpage::Delete: return pageText(6);
        case pmpage::Matrix: return pageText(7);
        case pmpage::Template: return pageText(8);
        case pmpage::TemplateAndRecalc: return pageText(9);
        default: return {};
    }
}

std::string ParameterManagerPage::pageText(std::uint32_t n) const {
    // For the Recalc page (242) and n = 2 this gives 1000000 + 24200 + 2 = 1024202. Each dialog
    // has room for 100 texts before it would run into the next one's range.
    return parameterText(1000000u + static_cast<std::uint32_t>(m_dialog) * 100u + n);
}

bool ParameterManagerPage::isEnabled(int button) const {
    // The first entry for an id decides, so updateButtons() must not leave two entries for one
    // button. An id without an entry counts as disabled, which makes command() ignore it.
    for (const auto& [id, on] : m_enabled)
        if (id == button) return on;
    return false;
}

// Collapses a burst of model notices into one redraw: the first sets the flag and calls the
// handler, the following ones return at once. Only refresh() clears the flag, so an installed
// handler must lead to a refresh() or later notices are swallowed. Without a handler the page
// refreshes immediately.
void ParameterManagerPage::update() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    if (m_changed)
        m_changed();
    else
        refresh();
}

// Moves the page's registration from the old model to the new one and reloads the tabs. It doesn't
// rebuild rows or sets, so callers follow it with refresh(). A null model leaves the page without
// tabs.
void ParameterManagerPage::setModel(CParameterManagerModelInterface* model) {
    if (m_model) m_model->removeClient(this);
    m_model = model;
    m_categories.clear();
    m_tabTitles.clear();
    if (m_model) {
        m_categories = m_dialog == pmpage::Templates ? m_model->getCategories(true) : m_model->getCategories(false);
        for (const auto& c : m_categories) m_tabTitles.push_back(m_model->getCategoryText(c));
        m_model->addClient(this);
    }
    // The tab is kept across models if it still exists. With three categories a remembered tab 5
    // becomes 0; with none it also becomes 0, and the range check in rebuild() then yields no
    // rows.
    if (m_tab >= static_cast<int>(m_categories.size())) m_tab = 0;
}

// Drops the pointer before the device takes the model back. Shown rows and tabs stay as they are;
// m_handedBack makes the next refresh() fetch a new online model.
void ParameterManagerPage::forgetModel() {
    if (m_model) m_model->removeClient(this);
    m_model = nullptr;
    m_handedBack = true;
}

void ParameterManagerPage::takeOnlineModel() {
    if (m_dialog != pmpage::Online || !m_sheet) return;
    CParameterManagerModelInterface* online = m_sheet->getOnlineModel();
    // Cleared whether or not a model came back, so a failed attempt isn't repeated at each
    // refresh, which could try to connect each time. Activating the page tries again.
    m_handedBack = false;
    if (online != m_model) setModel(online);
}

void ParameterManagerPage::activate() {
    takeOnlineModel();
    refresh();
}

void ParameterManagerPage::fillSets() {
    m_setDates.clear();
    m_setTexts.clear();
    // Stays -1 when no listed date equals the model's current date, meaning that no entry is
    // selected.
    m_setSelection = -1;
    if (!m_model) return;
    m_setDates = m_model->getParameterSetDates(false);
    const double current = m_model->getCurrentDate();
    for (std::size_t i = 0; i < m_setDates.size(); ++i) {
        // Texts and dates are filled in step: selectSet() uses the index of a shown text to look
        // up its date.
        m_setTexts.push_back(setEntryText(*m_model, m_setDates[i]));
        if (m_setDates[i] == current) m_setSelection = static_cast<int>(i);
    }
}

// Takes a copy of the shown state, rebuilds it and puts the copy back if the database throws, so
// the page never stays half filled. The pending flag is cleared first, so that a notice arriving
// during the rebuild can request another refresh.
void ParameterManagerPage::refresh() {
    m_refreshPending = false;
    // Has to come before the rebuild, which would otherwise find no model and show an empty page
    // after the online model was handed back.
    if (m_handedBack) takeOnlineModel();
    // A file that another program holds is not read: the page keeps what it showed.
    auto setDates = m_setDates;
    auto setTexts = m_setTexts;
    auto rows = m_rows;
    auto enabled = m_enabled;
    const int setSelection = m_setSelection;
    const std::string stateText = m_stateText;
    try {
        // rebuild() clears its fields before reading, hence the copies above. Only
        // YXOLiteException is handled here; other exceptions pass through with the fields as they
        // were left.
        rebuild();
    } catch (const YXOLiteException& e) {
        ZYN_LOG(LoggerInterface::WARN, "CParameterManagerPropertyPage::refresh", e.what());
        m_setDates = std::move(setDates);
        m_setTexts = std::move(setTexts);
        m_rows = std::move(rows);
        m_enabled = std::move(enabled);
        m_setSelection = setSelection;
        m_stateText = stateText;
    }
    // Computed from whichever rows remained, new or restored: one row with a unit is enough to
    // show the column, and no rows means no column.
    m_unitColumn = std::any_of(m_rows.begin(), m_rows.end(), [](const Row& r) { return !r.unit.empty(); });
}

void ParameterManagerPage::rebuild() {
    m_rows.clear();
    m_stateText.clear();
    fillSets();
    if (m_model) {
        const double current = m_model->getCurrentDate();
        const bool original = m_model->isOriginalSet(current);
        m_stateText = parameterText(original ? 40131 : (m_dialog == pmpage::Online ? 40133 : 40132));
        if (m_tab >= 0 && m_tab < static_cast<int>(m_categories.size())) {
            // The Templates page lists only writable parameters; the other pages also show
            // read-only ones, marked by the row's writable flag.
            const bool onlyWritable = m_dialog == pmpage::Templates;
            for (const std::string& name : m_model->getParameterNames(m_categories[m_tab], onlyWritable)) {
                Row r;
                r.name = name;
                r.text = m_model->getParameterDescription(name, 0);
                r.value = m_model->getParameterValue(name);
                r.unit = m_model->getParameterDescription(name, 1);
                r.writable = m_model->isWritable(name);
                m_rows.push_back(std::move(r));
            }
        }
    }
    // Runs without a model too, so that the buttons lose the state they had under an earlier
    // model.
    updateButtons();
}

// Needs a current set that isn't the original one, since the template's values are written into
// it, and at least one stored template to choose from.
bool ParameterManagerPage::canApplyTemplate() {
    return m_model && m_model->getCurrentDate() >= 0 && !m_model->isOriginalSet(m_model->getCurrentDate()) &&
           m_templateModel && !m_templateModel->getParameterSetDates(false).empty();
}

// Rebuilds the enabled list from scratch: first the entries common to all dialogs, then those of
// the page's own dialog. Entries may name buttons the page doesn't have; buttons() decides what is
// shown.
void ParameterManagerPage::updateButtons() {
    using namespace pmpage;
    m_enabled.clear();
    // False without a model as well as with unapplied edits, so export, clipboard and copy are
    // offered only while the model has nothing waiting to be written.
    const bool clean = m_model && !m_model->hasPendingChanges();
    auto set = [this](int id, bool on) { m_enabled.emplace_back(id, on); };
    set(Export, clean);
    set(Clipboard, clean);
    set(CreateCopy, clean);
    const int level = appAccessLevel();
    const std::string unitType = m_model ? m_model->getUnitType() : std::string();
    const units::UnitType* unit = units::find(unitType);
    set(Matrix, m_dialog != Templates && unit && unit->parameterMatrix && (level == 10000 || level == 20000));
    switch (m_dialog) {
        case History:
            set(UploadSet, clean && m_device && m_device->isConnected(-1));
            set(Template, m_templateModel && !m_templateModel->getTemplates().empty());
            break;
        case Templates:
            set(New, m_model != nullptr);
            set(Delete, m_model && m_model->getCurrentDate() > 0);
            set(UploadTemplate, m_model && m_model->getCurrentDate() > 0);
            break;
        case Recalc: {
            const bool restricted = unit && unit->recalcCopyForDevelopers && m_model->getAccessLevel() != 10000;
            if (restricted) {
                // The common CreateCopy entry is already in the list, and isEnabled() stops at the
                // first match. Merely appending a false entry would leave the earlier true one in
                // force, so that one is erased first.
                m_enabled.erase(std::remove_if(m_enabled.begin(), m_enabled.end(),
                                               [](const auto& e) { return e.first == CreateCopy; }),
                                m_enabled.end());
                set(CreateCopy, false);
            }
            set(Delete, m_model && !restricted);
            // Recalculation is blocked while edits are unapplied, but a null model doesn't block
            // it here; onRecalc() checks for the model itself.
            const bool allowed = m_recalc && m_recalc->canRecalcData() && !(m_model && m_model->hasPendingChanges());
            set(Recalculate, allowed);
            set(Undo, m_recalc && m_recalc->hasRecalculatedData());
            set(TemplateAndRecalc, allowed && canApplyTemplate());
            break;
        }
        default: break;
    }
}

void ParameterManagerPage::selectTab(int tab) {
    m_tab = tab;
    refresh();
}

bool ParameterManagerPage::askApply(std::uint32_t question) { return askApplyTo(m_model, question); }

void ParameterManagerPage::selectSet(int index) {
    if (!m_model || index < 0 || index >= static_cast<int>(m_setDates.size())) return;
    const double date = m_setDates[static_cast<std::size_t>(index)];
    // Choosing the set already shown ends here, so the user isn't asked about unapplied edits when
    // nothing would change.
    if (date == m_model->getCurrentDate()) return;
    if (!askApply(40130)) {
        // The widget may already display the newly picked entry; refreshing puts the selection
        // back on the set that is still current.
        refresh();
        return;
    }
    if (!m_model->selectParameterSet("", date)) refresh();
}

// Asks the model again instead of trusting the row's stored flag, which may date from before the
// last change. The other row methods rely on this check for the null model and the index range.
bool ParameterManagerPage::canEdit(int row) {
    if (m_dialog == pmpage::History || !m_model || row < 0 || row >= static_cast<int>(m_rows.size())) return false;
    return m_model->isWritable(m_rows[static_cast<std::size_t>(row)].name);
}

int ParameterManagerPage::editorKind(int row) {
    if (!canEdit(row)) return NoEditor;
    // Description 4 is the kind of value, as 0 is the text and 1 the unit in rebuild(). Kinds
    // other than "list" and "day" are edited as plain text.
    const std::string type = m_model->getParameterDescription(m_rows[static_cast<std::size_t>(row)].name, 4);
    if (type == "list") return ListEditor;
    if (type == "day") return DayEditor;
    return TextEditor;
}

std::vector<std::string> ParameterManagerPage::mapping(int row) {
    if (!canEdit(row)) return {};
    return m_model->getMapping(m_rows[static_cast<std::size_t>(row)].name);
}

bool ParameterManagerPage::editValue(int row, const std::string& text, std::string& error) {
    error.clear();
    if (!canEdit(row)) return false;
    // A template value needs a template to go into. With none selected (date 0 or below) the user
    // is first led through creating one; if that is cancelled or fails, the edit is dropped with
    // an empty error text.
    if (m_dialog == pmpage::Templates && m_model->getCurrentDate() <= 0) {
        onNewTemplate();
        if (m_model->getCurrentDate() <= 0) return false;
    }
    // Looked up only now because creating a template can trigger a refresh that replaces m_rows,
    // which would invalidate a reference taken earlier.
    const std::string& name = m_rows[static_cast<std::size_t>(row)].name;
    if (m_model->setParameterValue(name, text, error, m_dialog == pmpage::Templates)) return true;
    if (!error.empty()) error = namedRefusal(*m_model, name, error);
    return false;
}

bool ParameterManagerPage::apply() {
    // An Online page without a model succeeds only if its model was handed back, as nothing is
    // left to write then. One that never got a model returns false, which is why the sheet skips
    // such pages.
    if (m_dialog == pmpage::Online && !m_model) return m_handedBack;
    if (!m_model) return m_dialog != pmpage::Online;
    return applyTo(m_model);
}

void ParameterManagerPage::command(int button) {
    if (!isEnabled(button)) return;
    // A write refused by another program's hold is told as busy, also where it threw.
    const SQLiteDBConnection::BusyWatch held = watch(m_model);
    try {
        switch (button) {
            case pmpage::Export: onExport(); break;
            case pmpage::Clipboard:
                if (m_sheet) (void)m_sheet->copyToClipboard(false, m_model);
                break;
            case pmpage::CreateCopy: onCreateCopy(); break;
            case pmpage::UploadSet: onUpload(m_model); break;
            case pmpage::UploadTemplate: onUpload(m_model); break;
            case pmpage::Template: onTemplateFromScheme(); break;
            case pmpage::New: onNewTemplate(); break;
            case pmpage::Delete:
                if (m_dialog == pmpage::Templates)
                    onDeleteTemplate();
                else
                    onDeleteSets();
                break;
            case pmpage::Recalculate: onRecalc(); break;
            case pmpage::Undo:
                // Date 0.0 is the request to undo; real sets have dates above zero.
                if (m_recalc) (void)m_recalc->recalcWithParameterSet(0.0);
                break;
            case pmpage::TemplateAndRecalc: onApplyTemplateAndRecalc(); break;
            case pmpage::Matrix:
                if (m_model && m_prompts.matrix) (void)m_prompts.matrix(m_model, matrixReadOnly());
                break;
            default: break;
        }
    } catch (const YXOLiteException& e) {
        ZYN_LOG(LoggerInterface::ERR, "CParameterManagerPropertyPage::command", e.what());
        platform::showMessage(held.foundBusy() ? failedActionText(held, {}) : std::string(e.what()), MessageIcon::Error);
    }
    // Done after failures too, so the page shows what the model really holds and the buttons match
    // it.
    refresh();
}

void exportParameterSetAsking(CParameterManagerModelInterface& model, const std::string& path) {
    // Preset to the value for "no export made", so a call that fails without setting a status ends
    // in the log branch below.
    int status = 4;
    bool ok = model.exportParameterSet(path, &status, false);
    // The first call is made without permission to overwrite. Status 1 reports an existing set of
    // the same date, and only a Yes leads to the second call, which may replace it.
    if (!ok && status == 1) {
        if (!askYes(33292)) return;
        ok = model.exportParameterSet(path, &status, true);
    }
    // Status 1 (overwriting declined) and 4 (no export made) show nothing.
    if (ok) {
        tell(33293);
    } else if (status == 2 || status == 3) {
        tell(status == 2 ? 33295 : 33294, MessageIcon::Error);
    } else if (status != 1) {
        ZYN_LOG(LoggerInterface::WARN, "exportParameterSetAsking", "Parametersatz nicht exportiert: " + path);
    }
}

void ParameterManagerPage::onExport() {
    std::string path;
    if (!m_model || !m_prompts.exportFile || !m_prompts.exportFile(path)) return;
    exportParameterSetAsking(*m_model, path);
}

void ParameterManagerPage::onCreateCopy() {
    std::string name;
    if (!m_model || !m_prompts.setName || !m_prompts.setName(false, name)) return;
    if (!askApply(33477)) return;
    const SQLiteDBConnection::BusyWatch held = watch(m_model);
    // The result is the new set's date, and both a date of 0 or below and kFailedSetDate mean
    // failure. The copy is selected only after it was created, so a failure leaves the current set
    // selected.
    const double date = m_model->createParameterSet(limitSetName(name), false, {}, nullptr);
    if (date > 0 && date != kFailedSetDate) {
        (void)m_model->selectParameterSet("", date);
    } else {
        tellFailed(held, 0);
    }
}

void ParameterManagerPage::onUpload(CParameterManagerModelInterface* source) {
    if (!source || !m_sheet) return;
    if (m_dialog == pmpage::Templates && !askApply(33477)) return;
    // May open a connection. From here on each way out has to release the model, also when the
    // user declines.
    CParameterManagerModelInterface* online = m_sheet->getOnlineModel();
    if (!online) return;
    // A set or template goes into an instrument unnamed only when the user agrees; agreed, the
    // serial number no longer has to match.
    std::vector<std::string> identity = identityParameters();
    const std::string theirs = source->getParameterValue("serial"), ours = online->getParameterValue("serial");
    // Either serial number being empty is enough to ask: an unnamed instrument is treated like an
    // unnamed template. If both are present, "serial" stays in the identity list that
    // takeOverParameters() gets.
    if (theirs.empty() || ours.empty()) {
        if (!askYes(40240)) {
            (void)m_sheet->releaseOnlineModel(online);
            return;
        }
        identity.erase(std::remove(identity.begin(), identity.end(), "serial"), identity.end());
    }
    int status = 0;
    bool ok = online->takeOverParameters(source, &status, identity);
    if (ok && m_dialog == pmpage::Templates) {
        const std::string name = source->getSetName(source->getCurrentDate());
        // The template's name and the present time are set before applyChanges(), so they go out
        // with the values. An unnamed template leaves the instrument's set info alone.
        if (!name.empty()) (void)online->setCurrentSetInfo(PSetInfo(localOleNow(), name));
    }
    if (ok) ok = online->applyChanges();
    // Status 3 and 4 from the takeover have their own messages. A failure in applyChanges() leaves
    // status as the takeover set it, so with 0 the general text 33473 appears.
    if (!ok) tell(status == 3 ? 33471 : status == 4 ? 33472 : 33473, MessageIcon::Error);
    (void)m_sheet->releaseOnlineModel(online);
}

void ParameterManagerPage::onTemplateFromScheme() {
    if (!m_model || !m_templateModel || !m_prompts.templateFromScheme) return;
    const std::vector<std::string> schemes = m_model->getTemplates();
    // The prompt starts at the first scheme, or at -1 when there are none. With -1 the new
    // template is created from an empty name list.
    int scheme = schemes.empty() ? -1 : 0;
    std::string name;
    if (!m_prompts.templateFromScheme(schemes, scheme, name)) return;
    // The new template is shown next: the edits of the one shown now are not dropped unasked.
    if (!askApplyTo(m_templateModel, 33477)) return;
    const std::vector<std::string> names =
        scheme >= 0 ? m_model->getTemplateParameters(static_cast<unsigned>(scheme)) : std::vector<std::string>();
    const SQLiteDBConnection::BusyWatch held = watch(m_templateModel);
    // Created in the template model with values taken from this page's model, so the busy watch
    // above is on the template model's file.
    const double date = m_templateModel->createParameterSet(limitSetName(name), true, names, m_model);
    if (date > 0 && date != kFailedSetDate) {
        (void)m_templateModel->selectParameterSet("", date);
        if (askYes(33514) && m_sheet) (void)m_sheet->setActivePageByTemplate(pmpage::Templates);
    } else {
        tellFailed(held, 33513);
    }
}

void ParameterManagerPage::onNewTemplate() {
    if (!m_model || !m_prompts.setName) return;
    if (!askApply(33477)) return;
    std::string name;
    // Asked after the unapplied edits are settled, so a Cancel here can come after those edits
    // were already written.
    if (!m_prompts.setName(true, name)) return;
    const SQLiteDBConnection::BusyWatch held = watch(m_model);
    const double date = m_model->createParameterSet(limitSetName(name), true, {}, nullptr);
    if (date > 0 && date != kFailedSetDate) {
        (void)m_model->selectParameterSet("", date);
    } else {
        tellFailed(held, 0);
    }
}

void ParameterManagerPage::onDeleteTemplate() {
    if (m_model && askYes(40241)) deleteSets({});
}

void ParameterManagerPage::deleteSets(const std::vector<double>& dates) {
    const SQLiteDBConnection::BusyWatch held = watch(m_model);
    // Text 0 keeps a refusal silent unless another program held the file.
    if (!m_model->deleteParameterSets(dates)) tellFailed(held, 0);
}

void ParameterManagerPage::onRecalc() {
    if (!m_recalc || !m_model) return;
    const double date = m_model->getCurrentDate();
    // Stops dates of 0 and below, because recalcWithParameterSet(0.0) is what the Undo button
    // sends.
    if (date <= 0) return;
    // Only a failed write stops the recalculation. After a No it runs for the current set's date
    // with the edits still unapplied.
    if (m_model->hasPendingChanges() && askYes(33476) && !applyTo(m_model)) return;
    (void)m_recalc->recalcWithParameterSet(date);
}

void ParameterManagerPage::onDeleteSets() {
    if (!m_model || !m_prompts.deleteSets) return;
    const SQLiteDBConnection::BusyWatch held = watch(m_model);
    const std::vector<double> dates = m_model->getParameterSetDates(true);
    // An empty list together with a busy file means the sets couldn't be read, not that there are
    // none, so the user is told instead of being offered an empty choice.
    if (dates.empty() && held.foundBusy()) return tellFailed(held, 0);
    std::vector<std::string> texts;
    for (double d : dates) texts.push_back(setEntryText(*m_model, d));
    std::vector<int> chosen;
    if (!m_prompts.deleteSets(texts, chosen)) return;
    std::vector<double> doomed;
    // The chosen numbers index the dates read above, which must stay in the order of the offered
    // texts. Numbers out of range are ignored.
    for (int i : chosen)
        if (i >= 0 && i < static_cast<int>(dates.size())) doomed.push_back(dates[static_cast<std::size_t>(i)]);
    // deleteSets() takes an empty list as "the current set", so confirming the dialog with nothing
    // chosen must not reach it.
    if (!doomed.empty()) deleteSets(doomed);
}

void ParameterManagerPage::onApplyTemplateAndRecalc() {
    if (!m_prompts.selectTemplate || !m_templateModel) return;
    // Of the failures only another program's hold is told; each is logged.
    const SQLiteDBConnection::BusyWatch held = watch(m_templateModel);
    const auto failed = [&held](const char* text) {
        warnRecalc(text);
        tellFailed(held, 0);
    };
    const std::vector<double> dates = m_templateModel->getParameterSetDates(false);
    if (dates.empty() && held.foundBusy()) return failed("Templates not readable.");
    std::vector<std::string> texts;
    for (double d : dates) texts.push_back(setEntryText(*m_templateModel, d));
    int index = -1;
    if (!m_prompts.selectTemplate(texts, index)) return;
    // Edits in the template model are settled before selectParameterSet() below switches that
    // model to the chosen template.
    if (!askApplyTo(m_templateModel, 33477)) return;
    int status = 0;
    if (index < 0) {
        failed("No template selected.");
    } else if (index >= static_cast<int>(dates.size())) {
        failed("Cannot determine template to apply.");
    } else if (!m_model || !m_templateModel->selectParameterSet("", dates[static_cast<std::size_t>(index)])) {
        failed("Selection of template data failed.");
    } else if (m_model->takeOverParameters(m_templateModel, &status, identityParameters()) && status == 0 &&
               m_model->applyChanges()) {
        // Runs only when the takeover succeeded with status 0 and the values were written, so the
        // recalculation uses the set as stored with the template applied.
        onRecalc();
    } else {
        failed("Problem applying template to parameter set.");
    }
}

// --- the sheet ---------------------------------------------------------------------------------

ParameterManagerSheet::ParameterManagerSheet(int startPage, CParameterManagerModelInterface* parameterModel,
                                             ParameterManagerDeviceInterface* device, CRecalcDataInterface* recalc,
                                             CParameterManagerModelInterface* templateModel)
    : m_parameterModel(parameterModel), m_device(device) {
    // The pages are created in a fixed order, and those whose needs aren't met are left out. An
    // index is therefore no fixed page: without recalc, Templates is at 0 if it exists.
    if (recalc)
        m_pages.push_back(
            std::make_unique<ParameterManagerPage>(pmpage::History, parameterModel, this, device, templateModel));
    if (templateModel) m_pages.push_back(std::make_unique<ParameterManagerPage>(pmpage::Templates, templateModel, this));
    // Starting on the Online page may open the connection (1); otherwise the device is only asked
    // (-1), so opening the sheet elsewhere doesn't connect.
    if (device && device->isConnected(startPage == pmpage::Online ? 1 : -1))
        m_pages.push_back(std::make_unique<ParameterManagerPage>(pmpage::Online, nullptr, this));
    if (recalc && recalc->canRecalcData())
        m_pages.push_back(std::make_unique<ParameterManagerPage>(pmpage::Recalc, parameterModel, this, nullptr,
                                                                 templateModel, recalc));
    // If the wanted page wasn't created, m_startIndex keeps its default of 0.
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]->dialog() == startPage) m_startIndex = static_cast<int>(i);
}

// Pages are destroyed here, last one first, while the sheet's members still exist: the Online
// page's destructor calls releaseOnlineModel(), which uses m_device and walks m_pages.
ParameterManagerSheet::~ParameterManagerSheet() {
    while (!m_pages.empty()) m_pages.pop_back();
}

bool ParameterManagerSheet::activate(int index) {
    if (index < 0 || index >= pageCount()) return false;
    m_active = index;
    // The page loads its content before the handler tells the widget, which then finds it up to
    // date.
    m_pages[static_cast<std::size_t>(index)]->activate();
    if (m_activated) m_activated(index);
    return true;
}

int ParameterManagerSheet::apply() {
    for (int i = 0; i < pageCount(); ++i) {
        ParameterManagerPage& p = page(i);
        // A page never shown borrowed nothing: only its own model's changes count.
        if (p.dialog() == pmpage::Online && !p.model()) continue;
        // Stops at the first failure without undoing the pages before it. With History, Templates
        // and Recalc, a failing Templates page returns 1: History is already applied and Recalc
        // isn't tried.
        if (!p.apply()) return i;
    }
    return -1;
}

std::string ParameterManagerSheet::clipboardText(bool allParameters, CParameterManagerModelInterface* model) {
    if (!model) model = m_parameterModel;
    if (!model) return {};
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // Formatted with the locale's date and time patterns, in local time.
    const std::string date = formatDateTime(local, "%x %X");
    std::string text = parameterText(40205) + ": " + date + "\r\n";
    text += parameterText(40206) + ": " + model->getUnitName() + "\r\n\r\n\r\n";
    // Columns are separated by tabs and rows by CR LF, which lets the text be pasted into a
    // spreadsheet as a table.
    text += model->getTableText(parameterText(40032), parameterText(40033), parameterText(40034), allParameters, "\t",
                                "\r\n");
    return text;
}

bool ParameterManagerSheet::copyToClipboard(bool allParameters, CParameterManagerModelInterface* model) {
    return m_clipboard && m_clipboard(clipboardText(allParameters, model));
}

bool ParameterManagerSheet::setActivePageByTemplate(int dialog) {
    for (int i = 0; i < pageCount(); ++i)
        if (page(i).dialog() == dialog) return activate(i);
    return false;
}

CParameterManagerModelInterface* ParameterManagerSheet::getOnlineModel() {
    // The borrowed model is kept and given to each later caller until someone releases it. There
    // is no count of borrowers: one release ends the loan for all. Null is returned when there is
    // no device or no connection.
    if (!m_onlineModel && m_device && m_device->isConnected(1)) m_onlineModel = m_device->getOnlineParameterManagerModel();
    return m_onlineModel;
}

bool ParameterManagerSheet::releaseOnlineModel(CParameterManagerModelInterface* model) {
    // Accepts only the model currently on loan, so a second release of the same one returns false
    // and does nothing.
    if (!m_onlineModel || model != m_onlineModel || !m_device) return false;
    CParameterManagerModel* held = m_onlineModel;
    // Cleared before the pages let go, so a later getOnlineModel() asks the device for a new model
    // instead of returning the released one.
    m_onlineModel = nullptr;
    // Pages that show it let it go before the device control deletes it.
    for (auto& p : m_pages)
        if (p && p->model() == held) p->forgetModel();
    return m_device->releaseOnlineParameterManagerModel(held);
}
