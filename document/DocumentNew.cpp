// File, New: the user names a new database file, the program creates it from its script and
// the document opens on it; then where measurements go and whether it becomes the default
// database.

#include <filesystem>

#include "DBCommon/Logger.h"
#include "document/DBErrorText.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/ZyntharDoc.h"
#include "model/ZynDBHandler.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "services/ZynParameterPool.h"
#include "views/WindowsManager.h"

namespace {

// Creates a database at a path the user picks, connects the document's model to it and announces
// the document to the program. onNewDocument runs the sequence and first calls chooseNewDatabase,
// which asks again until a path is usable, the user cancels or a step fails. An empty path stands
// for both cancel and failure, and it ends the sequence before the path name, the session or the
// ini settings are touched.
constexpr std::uint32_t StrNewTitle = 57645;
constexpr std::uint32_t StrNewFilter = 57646;
constexpr std::uint32_t StrBusy = 40082;
constexpr std::uint32_t StrOverwrite = 40072;
constexpr std::uint32_t StrMeasureIntoNew = 33568;
constexpr std::uint32_t StrMakeDefault = 33569;

// An answer other than Yes counts as no.
bool ask(std::uint32_t id) {
    return platform::showMessage(doctext::text(id), platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
           platform::MessageAnswer::Yes;
}

// Without a session manager no path counts as reserved.
bool isReserved(const std::string& path) {
    ZynDBSessionManager* sessions = ZynDBSessionManager::peekInstance();
    return sessions && sessions->isReserved(path);
}

}  // namespace

bool CZyntharDoc::onNewDocument() {
    m_baseTitle.clear();
    const std::string path = chooseNewDatabase();
    if (path.empty()) return false;
    setPathName(path);
    offerCommentTemplate();

    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    const DocumentShellHooks& hooks = documentShellHooks();
    ZynParameterPool* ini = iniStore();
    // In viewer mode the question of where measurements go is left out.
    if (!ini->getParam("isViewerMode").getAsBool(false)) {
        ZynDocSessionInterface* online = windows->getOnlineDocument();
        // The tests run from left to right and the question comes last, so the user sees it only
        // when another document is online, may be closed (a missing hook counts as consent) and
        // has no reserved file.
        if (online && online != getDocSession() && (!hooks.canCloseOnlineDocument || hooks.canCloseOnlineDocument()) &&
            !isReserved(online->getSessionName()) && ask(StrMeasureIntoNew)) {
            windows->releaseOnlineDocument(online);
        }
    }
    if (ask(StrMakeDefault)) {
        ini->setParam("defaultDB", Variant(m_pathText));
        // A failed save is only logged; the document is still opened.
        if (!ini->save()) ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnNewDocument", "Qel++.ini konnte nicht gespeichert werden.");
    }
    registerSession();
    // Posted after registerSession, so the session is registered by the time the command is
    // handled.
    if (WindowsHostInterface* host = windows->host()) host->postCommand(DocumentReady);
    if (hooks.applyStartMakro) hooks.applyStartMakro(ini->getParam("unittype").getAsString("null"));
    return true;
}

// A busy path or a refused overwrite leads back to the file dialog, while a failed creation or
// connection ends the loop. A returned path therefore names a database that exists and that the
// model is connected to.
std::string CZyntharDoc::chooseNewDatabase() {
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs || !m_model) return {};
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    const DocumentShellHooks& hooks = documentShellHooks();
    for (;;) {
        const std::string path =
            dialogs->chooseFileToSave(doctext::text(StrNewTitle), doctext::text(StrNewFilter), "qdb");
        if (path.empty()) return {};
        ZynDocSessionInterface* online = windows->getOnlineDocument();
        const bool onlinePath = online && online->getSessionName() == path;
        // The online document's file is turned down only when the hook exists and says no; a
        // reserved path is turned down in any case.
        if ((onlinePath && hooks.canCloseOnlineDocument && !hooks.canCloseOnlineDocument()) || isReserved(path)) {
            platform::showMessage(doctext::text(StrBusy), platform::MessageIcon::Warning);
            continue;
        }
        m_summaryFlag = false;
        std::error_code ec;
        // This form of exists reports errors through ec instead of throwing and then gives false,
        // so an unreadable path brings no overwrite question and is left to the creation step to
        // fail on.
        if (std::filesystem::exists(path, ec) &&
            platform::showMessage(doctext::text(StrOverwrite), platform::MessageIcon::Warning,
                                  platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
            continue;
        }
        // Documents on the old file go first; the new file replaces it only once it is complete.
        windows->closeDocumentsWithPath(path, this);
        bool created = false;
        {
            // The inner block ends the busy cursor before an error box can appear.
            BusyCursor busy(documentDialogs());
            created = ZynDBHandler::getInstance()->erzeugeSTDDatenbank(path);
        }
        if (!created) {
            platform::showMessage(dispatchDBErrorToString(ZynDBHandler::getInstance()->getLastError()),
                                  platform::MessageIcon::Error);
            return {};
        }
        // Creation and connection report errors in different places: the first through the
        // handler's last error, this one through the model's status.
        if (!m_model->connect(path)) {
            platform::showMessage(dispatchDBErrorToString(m_model->getStatus()), platform::MessageIcon::Error);
            return {};
        }
        return path;
    }
}
