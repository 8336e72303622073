// Recalculation of the loaded data: with the parameter sets the results are bound to, with a
// changed copy of a parameter set, or back with the measurements' own sets. The calculators
// do the work on a data-change event; the document then reloads the loaded range.

#include "document/DocumentRecalc.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/DocumentCommands.h"
#include "document/DocumentDeviceSession.h"
#include "document/DocumentHost.h"
#include "calc/ZynRecalculation.h"
#include "document/DBErrorText.h"
#include "model/DataEvent.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "model/ZynParameterModel.h"
#include "parameters/ParameterValuePage.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "services/UnitCatalogue.h"

using namespace doccmd;

namespace {

// Recalculates the loaded results and lets the document load them again. All three commands, and
// calls through CRecalcDataInterface, end in recalculateLoaded, which takes an optional callback
// that first binds the results to a parameter set. A date chooses that set, and 0.0 stands for the
// measurements' own sets. On success the device session gets an event for the recalculated range.
constexpr std::uint32_t StrRefitCaption = 40127;

// A unit type whose parameter sets are only shown gets no refit.
bool setsOnlyShown(const std::string& unitType) {
    // An unknown unit type gives false, so it does not block the refit by itself.
    const units::UnitType* unit = units::find(unitType);
    return unit && unit->shownParameterSets;
}

}  // namespace

DocumentRecalc::DocumentRecalc(DocumentHost& host) : m_host(host) {}

// Unlike setsOnlyShown, an unknown unit type is a refusal here: the catalogue must know the type
// and allow recalculation.
bool DocumentRecalc::canRecalcData() {
    CZynModel* model = m_host.model();
    if (!model || model->getNumMeasurements() == 0) return false;
    const units::UnitType* unit = units::find(model->getUnitTypeOfUnit(""));
    return unit && unit->recalculation;
}

// The same flag decides whether OnRestoreOriginalParameters has anything to undo.
bool DocumentRecalc::hasRecalculatedData() { return m_host.model() && m_host.model()->getFlag(); }

// The binding is handed over as a callback instead of being done here, so that recalculate can
// make it part of its all-or-nothing step. Binding first and recalculating afterwards could leave
// results tied to a set they were not calculated with.
bool DocumentRecalc::recalcWithParameterSet(double date) {
    CZynModel* model = m_host.model();
    return model && recalculateLoaded([model, date] { return model->setParameterSetTimeUsed(date); });
}

// The empty function means that no new binding is made.
void DocumentRecalc::OnRecalcCurrentParameters() { (void)recalculateLoaded({}); }

// False covers both no loaded data, which is silent, and a failed recalculation, which shows a
// message. The progress window is optional: without dialogs the work runs with a null display.
bool DocumentRecalc::recalculateLoaded(const std::function<bool()>& bind) {
    CZynModel* model = m_host.model();
    if (!model || model->getNumMeasurements() == 0) return false;
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    std::unique_ptr<ImportProgressWindow> progress = dialogs ? dialogs->openImportProgress() : nullptr;

    RecalculationRange range;
    range.dbPath = model->getDBName();
    range.unitType = model->getUnitType();
    range.unitName = model->getUnitName();
    // The bounds are those of the loaded data, not of the selection: if 10.0 to 12.0 is selected
    // but the data runs from 10.2 to 11.7, the range is 10.2 to 11.7.
    range.from = model->getFirstDataTime();
    range.to = model->getLastDataTime();
    // Has to exist before the recalculation starts, because the error text below is built from
    // what it observed meanwhile.
    const SQLiteDBConnection::BusyWatch held(model->getConnection());
    const int code = recalculate(*ZynModelSessionHandler::getInstance(), m_host.docSession(), range,
                                 progress ? progress->display() : nullptr, bind);
    // The window goes before the outcome is handled, so it is gone when an error box appears or
    // the data is loaded again.
    if (progress) progress->hide();
    progress.reset();
    if (code != 0) {
        // Nothing of it was stored: the views keep what they show.
        platform::showMessage(failedActionText(held, dispatchDBErrorToString(code)), platform::MessageIcon::Error);
        return false;
    }
    (void)m_host.deviceSession().loadEventData(recalculationEvent(range));
    // True tells that the recalculation went through; the result of the reload does not count.
    return true;
}

// Shows the unit's parameter sets in a sheet and recalculates with the set whose date the sheet
// writes into `date`. If the sheet is cancelled or there are no dialogs, the results stay bound as
// they are.
void DocumentRecalc::OnDataRefit() {
    CZynModel* model = m_host.model();
    if (!model || model->getNumMeasurements() == 0) return;
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    const std::string unitName = model->getUnitName();
    const std::string unitType = model->getUnitType();
    const int accessLevel = ZynAppControler::getInstance()->getAccessLevel();
    const units::UnitType* unit = units::find(unitType);
    const bool copyAllowed = unit && unit->refitCopy;

    ZynParameterModel parameters;
    // The sheet works on a parameter model of its own, connected to the same database and living
    // only for this call.
    if (!parameters.connect(model->getDBName())) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnDataRefit",
                "Es konnte keine Datenbankverbindung aufgebaut werden:" + model->getDBName());
        return;
    }
    (void)parameters.load(unitName);
    // The pages are built over `parameters`, which is declared first and so outlives them.
    std::vector<std::unique_ptr<PropPageParameter_Dlg_1>> pages = makeParameterPages(parameters, accessLevel);
    double date = 0.0;
    const bool ok = dialogs && dialogs->runParameterSheet(doctext::text(StrRefitCaption), unitName, copyAllowed, pages, date);
    // The pages are destroyed before the recalculation, so none is alive while the results change.
    pages.clear();
    if (ok) recalcWithParameterSet(date);
}

// Does nothing when the flag is not set, since the results then already rest on their own sets.
void DocumentRecalc::OnRestoreOriginalParameters() {
    CZynModel* model = m_host.model();
    if (!model || model->getNumMeasurements() == 0 || !model->getFlag()) return;
    recalcWithParameterSet(0.0);
}

void DocumentRecalc::registerCommands() {
    using platform::CommandId;
    using platform::CommandState;
    platform::CommandTarget& commands = m_host.commands();
    auto hasData = [this] { return m_host.model() && m_host.model()->getNumMeasurements() > 0; };
    commands.onCommand(RecalcCurrentParameters, [this](CommandId) { OnRecalcCurrentParameters(); });
    // These update handlers only disable; otherwise the state stays as it came.
    commands.onUpdate(RecalcCurrentParameters, [hasData](CommandState& s) {
        if (!hasData()) s.enable(false);
    });
    commands.onCommand(DataRefit, [this](CommandId) { OnDataRefit(); });
    commands.onUpdate(DataRefit, [this, hasData](CommandState& s) {
        // hasData must stay first: it also proves that the model is not null before it is
        // dereferenced.
        if (!hasData() || setsOnlyShown(m_host.model()->getUnitTypeOfUnit(""))) s.enable(false);
    });
    commands.onCommand(RestoreOriginalParameters, [this](CommandId) { OnRestoreOriginalParameters(); });
    commands.onUpdate(RestoreOriginalParameters, [this, hasData](CommandState& s) {
        if (!hasData() || setsOnlyShown(m_host.model()->getUnitTypeOfUnit("")) || !m_host.model()->getFlag()) s.enable(false);
    });
}
