/*
 * Collects what the view editor dialog needs and runs it when the menu command arrives. The
 * database comes from the active document or the settings, while the unit type is read from the
 * settings even when a document is open. The unit found by limitUnit selects the alarm limits, and
 * the active device gives the number of sources. Fields, limits and context are locals of the
 * handler, so they are valid only until runViewEditor returns.
 */
#include "shell/MainFrameViewEditor.h"

#include <filesystem>

#include "DBCommon/DataTable.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "model/ZynDBHandler.h"
#include "model/ZynModel.h"
#include "platform/Document.h"
#include "platform/ui/MdiFrame.h"
#include "shell/DeviceConnection.h"
#include "shell/MainFrameHost.h"
#include "shell/ShellIds.h"
#include "shell/StartupSettings.h"
#include "views/AlarmLimit.h"
#include "views/ViewDescriptor.h"
#include "views/ViewEditor.h"
#include "views/ViewInterface.h"
#include "views/WindowsManager.h"
#include "views/ui/ViewEditorDialogs.h"

namespace {

// The unit whose newest parameter set gives the alarm limits: the document's unit, else the
// first unit of the configured unit type in the database.
std::string limitUnit(CZynModelInterface* documentModel, const std::string& dbPath, const std::string& unitType) {
    // A document's model decides alone: its unit name is returned even when empty, without a look
    // into the database.
    if (documentModel) return documentModel->getUnitName();
    // "null" is the text the handler's settings read yields when no unit type is stored, so it
    // counts as none.
    if (unitType.empty() || unitType == "null") return {};
    CZynModel model;
    if (!model.connect(dbPath)) return {};
    std::unique_ptr<DataTable> units = model.getDaObUnits(unitType, true, "");
    return units && units->getRowCount() > 0 ? units->getAsString(0, "Name_Unit", std::string()) : std::string();
}

}  // namespace

void MainFrameViewEditor::registerCommand() {
    m_host.frameWindow().onCommand(ids::ViewEditor, [this](platform::CommandId) { OnViewEditor(); });
}

void MainFrameViewEditor::OnViewEditor() {
    ZynViewDescriptor* descriptor = programViewDescriptor();
    if (!descriptor) return;
    // A missing document and one of another class both give nullptr here and are treated alike
    // from now on.
    auto* document = dynamic_cast<CZynMFCDocInterface*>(m_host.getActiveDocument());
    CZynModelInterface* documentModel = document ? document->getModel() : nullptr;
    const std::string unitType = iniText("unittype", "null");
    std::string dbPath = document ? document->getPathText() : iniText("defaultDB", "");
    std::error_code ec;
    // The error_code overload keeps exists from throwing; a path that cannot be checked counts as
    // missing and the handler's current database takes its place.
    if (dbPath.empty() || !std::filesystem::exists(dbPath, ec)) dbPath = ZynDBHandler::getInstance()->getCurrentDBPath();

    CZynMFCOnlineDeviceInterface* device = m_host.device().getActiveDevice();
    const int numSources = device ? static_cast<int>(device->getChannelCount()) : 0;
    std::unique_ptr<AlarmLimit> limits = loadAlarmLimits(dbPath, limitUnit(documentModel, dbPath, unitType));
    EditViewFields fields(dbPath);
    ViewEditorContext context;
    context.descriptor = descriptor;
    context.windows = ZynWindowsManager::getInstance();
    context.fields = &fields;
    context.iniUnitType = unitType;
    context.viewerMode = viewerMode();
    vieweditorui::runViewEditor(context, numSources, limits.get(), &m_host.frameWindow());
}
