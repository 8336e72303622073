// The parameter manager opened from the document: History, Templates and Recalc of the
// document's unit, the history of the unit picked in the summary or of the set of a measurement,
// and the main frame's "Online" parameters.

#include "document/DocumentParameterManager.h"

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "document/DocumentHost.h"
#include "model/ModelSession.h"
#include "platform/Commands.h"
#include "document/DocumentSelection.h"
#include "document/DocumentShell.h"
#include "model/RecalcDataInterface.h"
#include "model/ZynModel.h"
#include "parameters/ParameterManagerOpener.h"

namespace {

// Opens the parameter manager with what the caller can supply: database path, unit, date of a set,
// device and recalculation. The commands and showHistoryAt go through open, which fills a
// ParameterManagerOpening and passes it with a runner to the shared opener; openDeviceParameters
// fills one with the device alone. The device adapter sits on the caller's stack and the opening
// only points to it, so it is valid no longer than the call.
constexpr platform::CommandId ParameterHistory = 33463, ParameterTemplates = 33464, ParameterRecalc = 33466,
                              UnitParameterHistory = 105;

using DeviceAdapter = ParameterManagerDeviceAdapter<CZynMFCOnlineDeviceInterface>;

// A missing hook and a hook without a device look the same to the caller: both give null.
CZynMFCOnlineDeviceInterface* activeDevice(const DocumentShellHooks& hooks) {
    return hooks.activeDevice ? hooks.activeDevice() : nullptr;
}

// The callback keeps a copy of the pointer, so the dialogs object must still exist when the opener
// calls it. With a null pointer nothing is shown and the callback answers 2.
ParameterManagerRunner runner(DocumentDialogsInterface* dialogs) {
    return [dialogs](int start, CParameterManagerModelInterface* sets, ParameterManagerDeviceInterface* device,
                     CRecalcDataInterface* recalc, CParameterManagerModelInterface* templates) {
        return dialogs ? dialogs->runParameterManager(start, sets, device, recalc, templates) : 2;
    };
}

}  // namespace

DocumentParameterManager::DocumentParameterManager(DocumentHost& host, CRecalcDataInterface& recalc)
    : m_host(host), m_recalc(recalc) {}

double DocumentParameterManager::open(int startPage, double date, const std::string& unitName) {
    CZynModel* model = m_host.model();
    if (!model) return -1.0;
    const std::string ownUnit = model->getUnitName();
    ParameterManagerOpening opening;
    opening.startPage = startPage;
    opening.databasePath = model->getDBName();
    // An empty name means the document's own unit. With own unit "A", an empty name gives "A" and
    // the active device, while "B" gives the sets of "B" and an adapter over null.
    opening.unitName = unitName.empty() ? ownUnit : unitName;
    opening.date = date;
    // Another unit's sets are shown without the device.
    DeviceAdapter device(opening.unitName == ownUnit ? activeDevice(m_host.shellHooks()) : nullptr);
    opening.device = &device;
    opening.recalc = &m_recalc;
    opening.sender = m_host.docSession();
    return ::openParameterManager(opening, runner(m_host.dialogs()));
}

void DocumentParameterManager::showHistoryAt(double time) {
    CZynModel* model = m_host.model();
    if (!model) return;
    // A set time of 0 or less is not passed on as a date but turned into -1.0, so the history then
    // opens on the newest set.
    const double used = model->getParameterSetTimeUsed(time);
    (void)open(0, used > 0 ? used : -1.0);
}

void DocumentParameterManager::openDeviceParameters(const DocumentEnvironment& environment) {
    // Without a document only the device's own parameters can be shown.
    ParameterManagerOpening opening;
    // Database path, unit, date and recalculation keep the opening's defaults here; only page and
    // device are set.
    opening.startPage = 241;
    DeviceAdapter device(activeDevice(environment.shell));
    opening.device = &device;
    (void)::openParameterManager(opening, runner(environment.dialogs));
}

void DocumentParameterManager::registerCommands() {
    using platform::CommandId;
    using platform::CommandState;
    platform::CommandTarget& commands = m_host.commands();
    const std::pair<CommandId, int> pages[] = {{ParameterHistory, 0}, {ParameterTemplates, 240}, {ParameterRecalc, 242}};
    // The init-capture copies the page number, because the lambda runs long after the loop and a
    // structured binding cannot be captured by plain name before C++20.
    for (const auto& [id, page] : pages) commands.onCommand(id, [this, page = page](CommandId) { (void)open(page); });
    // History needs a unit; Recalc also data of a unit type that can be recalculated.
    auto hasUnit = [this] { return m_host.model() && !m_host.model()->getUnitName().empty(); };
    commands.onUpdate(ParameterHistory, [hasUnit](CommandState& s) { s.enable(hasUnit()); });
    commands.onUpdate(ParameterTemplates, [this](CommandState& s) { s.enable(m_host.model() != nullptr); });
    // Asked anew at each update, so the command follows the data as it is loaded.
    commands.onUpdate(ParameterRecalc,
                      [this, hasUnit](CommandState& s) { s.enable(hasUnit() && m_recalc.canRecalcData()); });
    commands.onCommand(UnitParameterHistory, [this](CommandId) {
        // Read when the command runs, not at registration. open copies the name before the dialog
        // starts, so a later change of the selection does not affect it.
        const std::string& unit = m_host.selection().summaryUnit();
        if (!unit.empty()) (void)open(0, -1.0, unit);
    });
}
