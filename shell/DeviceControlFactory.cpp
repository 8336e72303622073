#include "shell/DeviceControlFactory.h"

#include <algorithm>
#include <exception>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/handheld/HandheldControl.h"
#include "devices/handheld/ui/HandheldControlWindow.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/labanalyser/ui/MNDControlWindow.h"
#include "devices/online/YXOControl.h"
#include "devices/online/ui/YXOControlWindow.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "fishtank/JXControl.h"
#include "fishtank/ui/JXControlWindow.h"
#include "document/ZyntharDoc.h"
#include "model/ModelSession.h"
#include "shell/MainFrame.h"
#include "shell/OnlineSession.h"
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

}  // namespace

CDeviceControlFactory::CDeviceControlFactory() {
    registerControl({"kv", "hdr"}, [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        auto control = std::make_unique<CKavrelscopeControl>(CKavrelscopeControl::kCaptionId, c.parent,
                                                             makeKavrelscopeControlWindow, 0, c.observer,
                                                             c.activeDevice, CKavrelscopeControl::PortListSource{},
                                                             c.tick);
        if (auto* frame = dynamic_cast<CMainFrame*>(c.parent)) {
            control->setOnlineDocument(std::make_unique<FrameOnlineDocument>(frame));
        }
        return control;
    });
    for (const hhcmd::Family* family : {&hhcmd::wendrik(), &hhcmd::gowrin()}) {
        registerControl({family->unitCode}, [family](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
            auto control = std::make_unique<CHandheldControl>(*family, c.parent, makeHandheldControlWindow, c.observer,
                                                              c.activeDevice);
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
        if (auto* frame = dynamic_cast<CMainFrame*>(c.parent)) {
            control->setOnlineDocument(std::make_unique<FrameOnlineDocument>(frame));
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
