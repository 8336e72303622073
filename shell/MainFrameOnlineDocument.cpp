/*
 * Decides which open document follows the device and gives access to it as a session, a document,
 * a model or the interface a device control uses. All of these go through getOnlineSession, which
 * makes the choice anew on each call and keeps one session object until the choice falls on
 * another document. The device side holds an adapter that stores no document, so it follows such a
 * change by itself.
 */
#include "shell/MainFrameOnlineDocument.h"

#include "document/DBErrorText.h"
#include "document/ZyntharDoc.h"
#include "model/ModelSession.h"
#include "platform/ui/DocTemplate.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrameHost.h"
#include "shell/OnlineSession.h"
#include "shell/ZyntharApp.h"
#include "views/WindowsManager.h"

namespace {

// The document that follows the device, as the main frame finds it.
class FrameOnlineDocument : public COnlineDocumentInterface {
public:
    // Keeps only a reference, so the MainFrameOnlineDocument must outlive every adapter it makes.
    explicit FrameOnlineDocument(MainFrameOnlineDocument& online) : m_online(online) {}
    std::string getOnlineDatabasePath() override {
        platform::Document* document = m_online.findOnlineDocument();
        return document ? document->getPathName() : std::string();
    }
    void setAutoUpdate(bool on) override {
        if (ZynDocSessionInterface* session = docSession()) session->setAutoUpdate(on);
        // The session has its auto update switched in either case; only the views are left out
        // while they are closing.
        if (m_online.viewsGoing()) return;
        if (COnlineSessionInterface* online = m_online.getOnlineSession()) online->updateViews(on);
    }
    // The document reloads on the data-change event; the windows manager follows it.
    void onDataWritten() override {
        if (auto* document = dynamic_cast<CZyntharDoc*>(m_online.findOnlineDocument())) {
            ZynWindowsManager::getInstance()->onDocumentActivated(document);
        }
    }
    std::string errorText(int code) override { return dispatchDBErrorToString(code); }

private:
    ZynDocSessionInterface* docSession() {
        auto* document = dynamic_cast<CZyntharDoc*>(m_online.findOnlineDocument());
        return document ? document->getDocSession() : nullptr;
    }

    MainFrameOnlineDocument& m_online;
};

}  // namespace

MainFrameOnlineDocument::MainFrameOnlineDocument(MainFrameHost& host) : m_host(host) {}

// Defined here because the header only declares the session type, and the unique_ptr needs the
// complete type to delete it.
MainFrameOnlineDocument::~MainFrameOnlineDocument() = default;

// The returned session stays owned by this object. A later call that finds another document
// replaces it, so callers should ask again rather than keep the pointer.
COnlineSessionInterface* MainFrameOnlineDocument::getOnlineSession() {
    // The windows manager's online document (fixed to the active document when it is first
    // asked for); a document of another kind: the active one, else the first one open.
    CZyntharApp* app = CZyntharApp::instance();
    std::vector<platform::Document*> open;
    if (app && app->docTemplate()) open = app->docTemplate()->documents();
    platform::Document* document = nullptr;
    if (ZynDocSessionInterface* online = ZynWindowsManager::getInstance()->getOnlineDocument()) {
        // The windows manager names a session, not a document, so the open documents are searched
        // for its owner. If none of them owns it, the active document is used instead.
        for (platform::Document* d : open) {
            auto* doc = dynamic_cast<CZyntharDoc*>(d);
            if (doc && doc->getDocSession() == online) document = d;
        }
    }
    if (!document) document = m_host.getActiveDocument();
    if (!document && !open.empty()) document = open.front();
    if (!document) return nullptr;
    // The session is reused while the document is the same. The kind of the document decides which
    // session class wraps it.
    if (!m_onlineSession || m_onlineSession->getDocument() != document) {
        if (auto* doc = dynamic_cast<CZyntharDoc*>(document)) {
            m_onlineSession = std::make_unique<CZyntharDocOnlineSession>(doc);
        } else {
            m_onlineSession = std::make_unique<CDocumentOnlineSession>(document);
        }
    }
    return m_onlineSession.get();
}

platform::Document* MainFrameOnlineDocument::findOnlineDocument() {
    COnlineSessionInterface* session = getOnlineSession();
    return session ? session->getDocument() : nullptr;
}

bool MainFrameOnlineDocument::isOnlineSessionBusy() {
    COnlineSessionInterface* session = getOnlineSession();
    // Without any document there is no session, and that counts as not busy.
    return session && session->isDatabaseBusy();
}

std::unique_ptr<COnlineDocumentInterface> MainFrameOnlineDocument::makeOnlineDocument() {
    return std::make_unique<FrameOnlineDocument>(*this);
}

CZynModelInterface* MainFrameOnlineDocument::onlineModel() {
    // Only a CZyntharDoc gives a model here; another kind of document yields null, as no document
    // does.
    auto* document = dynamic_cast<CZyntharDoc*>(findOnlineDocument());
    return document ? document->getModel() : nullptr;
}
