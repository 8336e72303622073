// The tox test's control maker (for "vq"), its calculators and services, entered by the build's list of families
// (devices/families.list): the control model's session on the document the device measures
// into, the process on the analyser, the protocol of the tox-test unit; and the protocol
// export it enters into every document, kept as the document's attachment.

#include "DBCommon/SQLiteDBConnection.h"
#include "devices/frame/DeviceControlMakers.h"
#include "devices/kit/ui/TransferWindow.h"
#include "devices/frame/ResultRecorder.h"
#include "model/ZynModelInterface.h"
#include "platform/Document.h"
#include "services/ZynParameterPool.h"
#include "tox/VQCalcManager.h"
#include "tox/VQCalculators.h"
#include "tox/VQMeasurementTypeTranslater.h"
#include "tox/VQProtocol.h"
#include "tox/VQProtocolExport.h"
#include "tox/control/VeqtalControl.h"
#include "tox/ui/DlgVQExport.h"
#include "tox/ui/VeqtalDialogs.h"
#include "tox/ui/VeqtalerCtr.h"

namespace {

// The document's protocol export.
struct DocumentProtocolExport {
    std::unique_ptr<VQProtocolExport> exporter;
};

bool chooseExportMeasurement(VeqtalExportModel& model) {
    DlgVQExport dialog(&model, nullptr);
    return dialog.DoModal() == DlgVQExportModel::IdOk;
}

std::unique_ptr<CZynMFCOnlineDeviceInterface> makeVeqtalControl(const DeviceControlContext& c) {
    std::shared_ptr<COnlineDocumentInterface> document = c.onlineDocument ? c.onlineDocument() : nullptr;
    auto databasePath = [document] { return document ? document->getOnlineDatabasePath() : std::string(); };
    auto onlineModel = [find = c.onlineModel]() -> CZynModelInterface* { return find ? find() : nullptr; };
    CVeqtalerCtrModel::Environment env;
    env.documentModel = onlineModel;
    env.observer = c.observer;
    env.databasePath = databasePath;
    env.makePlanner = [databasePath] {
        CVeqtalPlannerVQ::Environment planner;
        planner.databasePath = databasePath;
        return std::make_unique<CVeqtalPlannerVQ>(planner);
    };
    env.makeProcess = [observer = c.observer, document, parent = c.parent] {
        ZynVeqtalerProzessor::Environment process;
        process.observer = observer;
        process.document = document;
        process.editParameters = [parent](KVFParameterModel& parameters) { return runVeqtalParameterSheet(parameters, parent); };
        process.progressWindow = [] { return makeTransferWindow(nullptr); };
        return std::make_unique<ZynVeqtalerProzessor>(process);
    };
    VeqtalControl::Services services;
    // The protocol of the tox-test unit the identification named ("unitname"), whichever unit
    // the document shows (it follows the analyser while measuring).
    auto protocolSource = [onlineModel](VQProtocolSource& source) {
        CZynModelInterface* model = onlineModel();
        if (!model) return false;
        source.connection = model->getConnection();
        source.unitName = iniStore()->getParam("unitname").getAsString("");
        source.formatTitle = [model](const std::string& text, int index, double time) {
            return model->getFormattedTitle(text, index, time);
        };
        return true;
    };
    services.protocolHeader = [protocolSource](double time) {
        VQProtocolSource source;
        return protocolSource(source) ? vqProtocolHeader(source, time) : std::string();
    };
    services.protocolData = [protocolSource](double time) {
        VQProtocolSource source;
        return protocolSource(source) ? vqProtocolDataLine(source, time) : std::string();
    };
    if (c.postToMainWindow) services.postToMainWindow = [post = c.postToMainWindow](int command) { (void)post(command); };
    services.sendToMainWindow = c.sendToMainWindow;
    return std::make_unique<VeqtalControl>(c, makeVeqtalControlWindow, std::make_unique<CVeqtalerCtrModel>(std::move(env)),
                                           std::move(services));
}

}  // namespace

void registerToxControls(DeviceControlMakers& makers) {
    makers.add("tox", makeVeqtalControl);
    makers.addCalculators(registerToxCalculators);
    makers.addService({}, [] { VQ_CalcManager::destroyInstance(); });
    makers.addService({}, [] { VQMeasurementTypeTranslater::destroyInstance(); });
    makers.addDocumentCommands([](platform::Document& doc, const DocumentFace& face) {
        auto& slot = doc.attachment<DocumentProtocolExport>().exporter;
        slot = std::make_unique<VQProtocolExport>(face, chooseExportMeasurement);
        slot->enterInto(doc);
    });
}
