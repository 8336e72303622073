#pragma once
// The document that follows the device, as the main frame finds it: the windows manager's
// online document, else the active document, else the first one open.

#include <memory>

#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/ResultRecorder.h"

class COnlineSessionInterface;
class CZynModelInterface;
class MainFrameHost;

namespace platform {
class Document;
}

class MainFrameOnlineDocument {
public:
    explicit MainFrameOnlineDocument(MainFrameHost& host);
    ~MainFrameOnlineDocument();
    MainFrameOnlineDocument(const MainFrameOnlineDocument&) = delete;
    MainFrameOnlineDocument& operator=(const MainFrameOnlineDocument&) = delete;

    // The online session of that document; null without a document.
    COnlineSessionInterface* getOnlineSession();
    platform::Document* findOnlineDocument();
    bool isOnlineSessionBusy();
    // The document as a device control asks for it.
    std::unique_ptr<COnlineDocumentInterface> makeOnlineDocument();
    // The data model of the online document; null without one.
    CZynModelInterface* onlineModel();
    // While the document closes (or the program ends) a device's start or stop is not told to
    // its views: they would read the file again, which another program may hold.
    void setViewsGoing(bool going) { m_viewsGoing = going; }
    bool viewsGoing() const { return m_viewsGoing; }

private:
    MainFrameHost& m_host;
    std::unique_ptr<COnlineSessionInterface> m_onlineSession;
    bool m_viewsGoing = false;
};
