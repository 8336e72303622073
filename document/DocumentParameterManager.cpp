// The parameter manager opened from the document: History, Templates and Recalc of the
// document's unit, the history of the unit picked in the summary or of the set of a measurement,
// and the main frame's "Online" parameters.

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "parameters/ParameterManagerOpener.h"

namespace {

constexpr platform::CommandId ParameterHistory = 33463, ParameterTemplates = 33464, ParameterRecalc = 33466,
                              UnitParameterHistory = 105;

using DeviceAdapter = ParameterManagerDeviceAdapter<CZynMFCOnlineDeviceInterface>;

CZynMFCOnlineDeviceInterface* activeDevice(const DocumentShellHooks& hooks) {
    return hooks.activeDevice ? hooks.activeDevice() : nullptr;
}

ParameterManagerRunner runner(DocumentDialogsInterface* dialogs) {
    return [dialogs](int start, CParameterManagerModelInterface* sets, ParameterManagerDeviceInterface* device,
                     CRecalcDataInterface* recalc, CParameterManagerModelInterface* templates) {
        return dialogs ? dialogs->runParameterManager(start, sets, device, recalc, templates) : 2;
    };
}

}  // namespace

double CZyntharDoc::openParameterManager(int startPage, double date, const std::string& unitName) {
    if (!m_model) return -1.0;
    const std::string ownUnit = m_model->getUnitName();
    ParameterManagerOpening opening;
    opening.startPage = startPage;
    opening.databasePath = m_model->getDBName();
    opening.unitName = unitName.empty() ? ownUnit : unitName;
    opening.date = date;
    // Another unit's sets are shown without the device.
    DeviceAdapter device(opening.unitName == ownUnit ? activeDevice(documentShellHooks()) : nullptr);
    opening.device = &device;
    opening.recalc = this;
    opening.sender = getDocSession();
    return ::openParameterManager(opening, runner(documentDialogs()));
}

void CZyntharDoc::showParameterHistoryAt(double time) {
    if (!m_model) return;
    const double used = m_model->getParameterSetTimeUsed(time);
    (void)openParameterManager(0, used > 0 ? used : -1.0);
}

void CZyntharDoc::openOnlineParameters(platform::Document* active, const DocumentEnvironment& environment) {
    if (auto* doc = dynamic_cast<CZyntharDoc*>(active)) {
        (void)doc->openParameterManager(241);
        return;
    }
    // Without a document only the device's own parameters can be shown.
    ParameterManagerOpening opening;
    opening.startPage = 241;
    DeviceAdapter device(activeDevice(environment.shell));
    opening.device = &device;
    (void)::openParameterManager(opening, runner(environment.dialogs));
}

void CZyntharDoc::registerParameterManagerCommands() {
    using platform::CommandId;
    using platform::CommandState;
    const std::pair<CommandId, int> pages[] = {{ParameterHistory, 0}, {ParameterTemplates, 240}, {ParameterRecalc, 242}};
    for (const auto& [id, page] : pages) onCommand(id, [this, page = page](CommandId) { (void)openParameterManager(page); });
    // History needs a unit; Recalc also data of a unit type that can be recalculated.
    auto hasUnit = [this] { return m_model && !m_model->getUnitName().empty(); };
    onUpdate(ParameterHistory, [hasUnit](CommandState& s) { s.enable(hasUnit()); });
    onUpdate(ParameterTemplates, [this](CommandState& s) { s.enable(m_model != nullptr); });
    onUpdate(ParameterRecalc, [this, hasUnit](CommandState& s) { s.enable(hasUnit() && canRecalcData()); });
    onCommand(UnitParameterHistory, [this](CommandId) {
        if (!m_summaryUnit.empty()) (void)openParameterManager(0, -1.0, m_summaryUnit);
    });
}
