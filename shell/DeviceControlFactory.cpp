#include "shell/DeviceControlFactory.h"

#include <QPointer>
#include <QToolBar>
#include <algorithm>
#include <exception>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/handheld/HandheldControl.h"
#include "devices/handheld/ui/HandheldControlWindow.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/labanalyser/ui/MNDControlWindow.h"
#include "devices/online/YXOControl.h"
#include "devices/online/ui/YXOControlWindow.h"
#include "document/DBErrorText.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "devices/kit/ui/TransferWindow.h"
#include "fishtank/JXControl.h"
#include "fishtank/ui/JXControlWindow.h"
#include "fishtank/ui/JXDialogs.h"
#include "fishtank/ui/JXToolbar.h"
#include "document/ZyntharDoc.h"
#include "model/ModelSession.h"
#include "shell/MainFrame.h"
#include "shell/OnlineSession.h"
#include "services/ZynParameterPool.h"
#include "tox/VQProtocol.h"
#include "tox/control/VeqtalControl.h"
#include "tox/ui/VeqtalDialogs.h"
#include "tox/ui/VeqtalerCtr.h"
#include "views/WindowsManager.h"

namespace {

// The document that follows the device, as the main frame finds it.
class FrameOnlineDocument : public CProbeOnlineDocumentInterface {
public:
    explicit FrameOnlineDocument(CMainFrame* frame) : m_frame(frame) {}
    std::string getOnlineDatabasePath() override {
        platform::Document* document = onlineDocument();
        return document ? document->getPathName() : std::string();
    }
    void setAutoUpdate(bool on) override {
        if (ZynDocSessionInterface* session = docSession()) session->setAutoUpdate(on);
        if (COnlineSessionInterface* online = m_frame->getOnlineSession()) online->updateViews(on);
    }
    // The document reloads on the data-change event; the windows manager follows it.
    void onDataWritten() override {
        if (auto* document = dynamic_cast<CZyntharDoc*>(onlineDocument())) {
            ZynWindowsManager::getInstance()->onDocumentActivated(document);
        }
    }
    std::string errorText(int code) override { return dispatchDBErrorToString(code); }

private:
    platform::Document* onlineDocument() {
        COnlineSessionInterface* online = m_frame->getOnlineSession();
        return online ? online->getDocument() : nullptr;
    }
    ZynDocSessionInterface* docSession() {
        auto* document = dynamic_cast<CZyntharDoc*>(onlineDocument());
        return document ? document->getDocSession() : nullptr;
    }

    CMainFrame* m_frame;
};

// The tox test's control: the model's session on the online document, the window's services
// from the main frame.
std::unique_ptr<CZynMFCOnlineDeviceInterface> makeVeqtalControl(const DeviceControlContext& c) {
    auto* frame = dynamic_cast<CMainFrame*>(c.parent);
    std::shared_ptr<FrameOnlineDocument> document = frame ? std::make_shared<FrameOnlineDocument>(frame) : nullptr;
    auto databasePath = [document] { return document ? document->getOnlineDatabasePath() : std::string(); };
    auto onlineDoc = [frame]() -> CZyntharDoc* { return frame ? dynamic_cast<CZyntharDoc*>(frame->findOnlineDocument()) : nullptr; };
    CVeqtalerCtrModel::Environment env;
    env.documentModel = [onlineDoc]() -> CZynModelInterface* {
        CZyntharDoc* doc = onlineDoc();
        return doc ? doc->getModel() : nullptr;
    };
    env.observer = c.observer;
    env.databasePath = databasePath;
    env.makePlanner = [databasePath] {
        CVeqtalPlannerVQ::Environment planner;
        planner.databasePath = databasePath;
        return std::make_unique<CVeqtalPlannerVQ>(planner);
    };
    env.makeProcess = [observer = c.observer, document, frame] {
        ZynVeqtalerProzessor::Environment process;
        process.observer = observer;
        process.document = document;
        process.editParameters = [frame](KVFParameterModel& parameters) { return runVeqtalParameterSheet(parameters, frame); };
        process.progressWindow = [] { return makeTransferWindow(nullptr); };
        return std::make_unique<ZynVeqtalerProzessor>(process);
    };
    VeqtalControl::Services services;
    // The protocol of the tox-test unit the identification named ("unitname"), whichever unit
    // the document shows (it follows the analyser while measuring).
    auto protocolSource = [onlineDoc](VQProtocolSource& source) {
        CZyntharDoc* doc = onlineDoc();
        CZynModelInterface* model = doc ? doc->getModel() : nullptr;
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
    if (frame) {
        services.postToMainWindow = [frame](int command) { frame->postCommand(static_cast<platform::CommandId>(command)); };
        services.sendToMainWindow = [frame](int command) { return frame->sendCommand(static_cast<platform::CommandId>(command)); };
    }
    return std::make_unique<VeqtalControl>(c.parent, makeVeqtalControlWindow,
                                           std::make_unique<CVeqtalerCtrModel>(std::move(env)), std::move(services));
}

}  // namespace

CDeviceControlFactory::CDeviceControlFactory() {
    registerControl({"vq"}, makeVeqtalControl);
    registerControl({"kv", "hdr"}, [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        auto control = std::make_unique<CKavrelscopeControl>(CKavrelscopeControl::kCaptionId, c.parent,
                                                             makeKavrelscopeControlWindow, 0, c.observer,
                                                             c.activeDevice, c.ports,
                                                             c.tick);
        if (c.timerMs > 0) control->getMainPage()->setTimerInterval(c.timerMs);
        control->setMainWindowPost(c.postToMainWindow);
        if (auto* frame = dynamic_cast<CMainFrame*>(c.parent)) {
            control->setOnlineDocument(std::make_unique<FrameOnlineDocument>(frame));
        }
        return control;
    });
    for (const hhcmd::Family* family : {&hhcmd::wendrik(), &hhcmd::gowrin()}) {
        registerControl({family->unitCode}, [family](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
            auto control = std::make_unique<CHandheldControl>(*family, c.parent, makeHandheldControlWindow, c.observer,
                                                              c.activeDevice);
            control->setMainWindowPost(c.postToMainWindow);
            if (auto* frame = dynamic_cast<CMainFrame*>(c.parent)) {
                control->setOnlineDocument(std::make_unique<FrameOnlineDocument>(frame));
            }
            return control;
        });
    }
    for (const char* code : {"yxo", "wz", "brund"}) {
        registerControl({code}, [type = std::string(code)](const DeviceControlContext& c)
                                    -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
            auto control = std::make_unique<YXOControl>(type, c.parent, makeYXOControlWindow, c.observer,
                                                        c.activeDevice);
            control->setMainWindowPost(c.postToMainWindow);
            if (auto* frame = dynamic_cast<CMainFrame*>(c.parent)) {
                control->setOnlineDocument(std::make_unique<FrameOnlineDocument>(frame));
            }
            return control;
        });
    }
    for (const char* code : {"mnd", "nqu"}) {
        registerControl({code}, [code](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
            auto control = std::make_unique<MNDControl>(MNDControl::kCaptionId, c.parent, makeMNDControlWindow, 0, c.observer,
                                                        c.activeDevice, code);
            control->setMainWindowPost(c.postToMainWindow);
            if (auto* frame = dynamic_cast<CMainFrame*>(c.parent)) {
                control->setOnlineDocument(std::make_unique<FrameOnlineDocument>(frame));
            }
            return control;
        });
    }
    registerControl({"jx"}, [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        JXControl::Clock clock;
        clock.tick = c.tick;
        auto control = std::make_unique<JXControl>(c.parent, makeJXControlWindow, c.observer, c.activeDevice,
                                                   JXControl::PortListSource{}, clock);
        control->setDialogs(makeJXDialogs(c.parent, *control));
        control->setMainWindowPost(c.postToMainWindow);
        if (auto* frame = dynamic_cast<CMainFrame*>(c.parent)) {
            control->setOnlineDocument(std::make_unique<FrameOnlineDocument>(frame));
            // The live state goes to the views of the document that follows the monitor.
            control->setObserverModel([frame]() -> JXObserverModelInterface* {
                return dynamic_cast<JXObserverModelInterface*>(frame->findOnlineDocument());
            });
            // The monitor toolbar takes over the placeholders of "ToolBar_jx" once.
            QPointer<QToolBar> bar = frame->toolBarByLayoutName("ToolBar_jx");
            if (bar && !JXToolbar::of(bar)) (new JXToolbar(*bar))->setActiveDeviceInterface(frame);
            control->setProgressDisplay([bar]() -> FortschrittsanzeigeInterface* {
                JXToolbar* toolbar = JXToolbar::of(bar);
                return toolbar ? toolbar->getProgressDisplay() : nullptr;
            });
        }
        return control;
    });
}

const std::vector<std::string>& CDeviceControlFactory::unitCodes() {
    static const std::vector<std::string> codes = {"kv", "hdr", "mnd", "nqu", "wd", "gw",
                                                   "yxo", "wz", "brund", "jx", "vq"};
    return codes;
}

bool CDeviceControlFactory::isUnitCode(const std::string& code) {
    const auto& codes = unitCodes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

void CDeviceControlFactory::registerControl(const std::vector<std::string>& codes, Creator creator) {
    for (const std::string& code : codes) m_creators[code] = creator;
}

bool CDeviceControlFactory::hasControl(const std::string& code) const { return m_creators.count(code) != 0; }

std::unique_ptr<CZynMFCOnlineDeviceInterface> CDeviceControlFactory::create(const std::string& code,
                                                                            const DeviceControlContext& context) const {
    auto it = m_creators.find(code);
    if (it == m_creators.end()) {
        if (isUnitCode(code)) {
            ZYN_LOG(LoggerInterface::WARN, "CDeviceControlFactory::create",
                    "Für den Gerätetyp gibt es in diesem Programm noch keine Gerätesteuerung: " + code);
        }
        return nullptr;
    }
    try {
        return it->second(context);
    } catch (const std::exception& e) {
        YXO_DUMP_EXCEPTION(e, "CDeviceControlFactory::create");
    }
    return nullptr;
}
