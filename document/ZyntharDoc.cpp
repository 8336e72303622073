/*
 * Ties one database file to its model, controller, views and session, and handles opening,
 * creating, titling and closing it. onOpenDocument() and onNewDocument() both end with a connected
 * model; the path is stored only after the connection succeeded, because the session uses it as
 * its name. Model changes arrive at onModelChanged(), which renews the title, tells the views and
 * has a first view opened where none shows the unit. Most other commands are passed on to the
 * objects in m_parts, which reach the document through DocumentHost. Program-wide steps go through
 * shellHooks(), whose entries may be unset and are tested before use.
 */
#include "document/ZyntharDoc.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "DBCommon/DBJobs.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "calc/MissingResults.h"
#include "document/DBErrorText.h"
#include "document/DocumentParts.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/RefusedResults.h"
#include "model/ZynDBHandler.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "services/MacroManagerInterface.h"
#include "services/TextFill.h"
#include "services/SettingsFile.h"
#include "services/ZynMacroManager.h"
#include "services/ZynParameterPool.h"
#include "views/DepthFilter.h"
#include "views/ViewDescriptor.h"
#include "views/ViewUpdateHint.h"
#include "views/WindowsManager.h"

namespace fs = std::filesystem;
using platform::CommandId;
using platform::CommandState;

namespace {

constexpr std::uint32_t StrWriteProtected = 33527;
constexpr std::uint32_t StrWriteProtectionFailed = 33528;
constexpr std::uint32_t StrAskCloseDuringTransfer = 40083;
constexpr std::uint32_t StrAskSchemaUpdate = 40080;
constexpr std::uint32_t StrSchemaUpdateFailed = 40081;
constexpr std::uint32_t StrSqlTitle = 57655;
constexpr std::uint32_t StrSqlFilter = 57654;
constexpr std::uint32_t StrSqlDone = 57656;
constexpr std::uint32_t StrNoDocumentForImport = 90002;
constexpr std::uint32_t StrFolderNotWritable = 90013;

constexpr std::uint32_t StrNewTitle = 57645;
constexpr std::uint32_t StrNewFilter = 57646;
constexpr std::uint32_t StrBusy = 40082;
constexpr std::uint32_t StrOverwrite = 40072;
constexpr std::uint32_t StrMeasureIntoNew = 33568;
constexpr std::uint32_t StrMakeDefault = 33569;

// A notice that does not hold an unattended start (its measurement starts on).
void showRefusedNotice(const std::string& text) {
    // An empty text means that there is nothing to tell, so callers need not check it themselves.
    if (text.empty()) return;
    ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnOpenDocument", text);
    platform::showNotice(text, platform::MessageIcon::Warning);
}

// What the refused-lines file beside an opened database keeps. A large file is counted by a
// worker: the open waits for it at most 50 ms, a later count shows its notice when done.
void tellRefused(const std::string& refused) {
    std::error_code ec;
    QCoreApplication* app = QCoreApplication::instance();
    // Files up to 1 MiB (1048576 bytes) are counted right here. A missing file also takes this
    // way, since file_size() then sets ec, and so does a run without an application object, which
    // could not receive a late notice.
    if (!app || fs::file_size(refused, ec) <= (std::uintmax_t{1} << 20) || ec) {
        showRefusedNotice(RefusedResults::notice(refused));
        return;
    }
    // Shared by the waiting open and the worker. The mutex guards text and late, and whichever is
    // set first decides which side shows the notice, so it is shown once.
    struct Count {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> text;
        bool late = false;
    };
    // Held by both sides, because the worker may still be counting after this function has
    // returned.
    auto count = std::make_shared<Count>();
    // The application waits for the global pool before it goes.
    QThreadPool::globalInstance()->start([count, refused, app] {
        // Counted before the lock is taken: the waiting side needs the mutex again to return from
        // its timeout, and a lock held during the count would stretch the 50 ms.
        std::string text = RefusedResults::notice(refused);
        const std::lock_guard<std::mutex> lock(count->mutex);
        if (count->late) {
            // The worker must not open a window itself. The queued call runs the notice in the
            // thread of the application object, once its event loop gets to it.
            QMetaObject::invokeMethod(app, [text] { showRefusedNotice(text); }, Qt::QueuedConnection);
            return;
        }
        count->text = std::move(text);
        count->done.notify_one();
    });
    std::unique_lock<std::mutex> lock(count->mutex);
    // The predicate also covers a worker that finished before the wait began, whose notification
    // nobody heard. On a timeout the lock is held again, so late is set before the worker can look
    // at it.
    if (!count->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return count->text.has_value(); })) {
        count->late = true;
        return;
    }
    const std::string text = std::move(*count->text);
    // Released first, so that the mutex is not held while the notice is put up.
    lock.unlock();
    showRefusedNotice(text);
}

bool ask(std::uint32_t id) {
    return platform::showMessage(doctext::text(id), platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
           platform::MessageAnswer::Yes;
}

// Peeks instead of creating the session manager: without one, no path can be reserved.
bool isReserved(const std::string& path) {
    ZynDBSessionManager* sessions = ZynDBSessionManager::peekInstance();
    return sessions && sessions->isReserved(path);
}

// Asks the system and not the permission bits, so group rights and a file system mounted read-only
// count as well.
bool readableAndWritable(const fs::path& file) { return ::access(file.c_str(), R_OK | W_OK) == 0; }

// Lets the user write the file (its owner's write and read permission); false, with the file's
// permissions as they were, when that does not make the file writable (a file of another user,
// a file system that keeps it read-only).
bool makeWritable(const fs::path& file) {
    std::error_code ec;
    // Remembered so that a change that did not help can be taken back exactly.
    const fs::perms before = fs::status(file, ec).permissions();
    if (ec) return false;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    if (ec) return false;
    // The bits may have been set without effect, so the access is tested again before success is
    // reported.
    if (readableAndWritable(file)) return true;
    fs::permissions(file, before, fs::perm_options::replace, ec);
    return false;
}

// Takes a finished text, for questions with a value filled in or lines added; ask() is the form
// for a plain text id.
bool yes(const std::string& question) {
    return platform::showMessage(question, platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
           platform::MessageAnswer::Yes;
}

}  // namespace

// The document's face towards the session handler and the main frame.
class CZyntharDoc::Session : public ZynDocSessionInterface {
public:
    explicit Session(CZyntharDoc& doc) : m_doc(doc) {}
    // The session's name is the path of the database, which is why chooseNewDatabase() can compare
    // it with a chosen path. It is empty until a database is connected.
    std::string getSessionName() override { return m_doc.m_pathText; }
    void reload(DataEvent* event) override { m_doc.parts().deviceSession.reload(event); }
    ZynDocSessionInterface* getDocSession() override { return this; }
    void setTitle(const std::string& title) override { m_doc.setTitleText(title); }
    std::string getTitle() override { return m_doc.getTitleText(); }
    bool getAutoUpdate() override { return m_doc.parts().deviceSession.getAutoUpdate(); }
    void setAutoUpdate(bool on) override { m_doc.parts().deviceSession.setAutoUpdate(on); }
    bool isTransferRunning() override { return m_doc.parts().deviceSession.isTransferRunning(); }
    bool ensureDataLoaded() override { return m_doc.parts().selection.ensureDataLoaded(); }
    // Only tells the views that a measurement has started or stopped; the model is not touched.
    void updateViews(bool measurementStarts) override {
        CViewUpdateHint hint(measurementStarts ? CViewUpdateHint::MeasurementStarted
                                               : CViewUpdateHint::MeasurementStopped);
        m_doc.updateAllViews(&hint);
    }

private:
    // The document owns its session through m_session, so the reference holds for the session's
    // whole life.
    CZyntharDoc& m_doc;
};

namespace {

// The document keeps the address of its environment, so the default one has to be a static object
// and not a temporary.
const DocumentEnvironment& noEnvironment() {
    static const DocumentEnvironment none;
    return none;
}

}  // namespace

CZyntharDoc::CZyntharDoc() : CZyntharDoc(noEnvironment()) {}

// The parts are created before resetModel(), which asks the selection part for its filter. There
// is no model yet while they are constructed, so their constructors must not ask the document for
// one.
CZyntharDoc::CZyntharDoc(const DocumentEnvironment& environment)
    : m_environment(&environment),
      m_session(std::make_unique<Session>(*this)),
      m_parts(std::make_unique<DocumentParts>(static_cast<DocumentHost&>(*this))) {
    resetModel();
    registerCommands();
    ZynWindowsManager::getInstance()->prepareFirstView(this, "");
}

CZyntharDoc::~CZyntharDoc() {
    // The controller goes first because it holds a plain pointer to the model.
    m_controller.reset();
    // The managers are only peeked at, so that closing a document late in the shut-down does not
    // create them anew. Both must forget the session here, since they know it by a plain pointer.
    if (ZynWindowsManager* wm = ZynWindowsManager::peekInstance()) wm->releaseOnlineDocument(m_session.get());
    if (ZynModelSessionHandler* handler = ZynModelSessionHandler::peekInstance()) {
        handler->unregisterSession(m_session.get());
    }
    if (m_model) {
        // The filter belongs to the selection part and the observer is this document; both are
        // detached before the model is destroyed, so its end calls neither.
        m_model->setDataFilter(nullptr);
        m_model->removeObserver(this);
        m_model.reset();
    }
}

void CZyntharDoc::resetModel() {
    (void)programViewDescriptor();
    // The old controller points to the old model, so it is destroyed before it. Pointers from
    // getModel() or getController() are invalid after this call.
    m_controller.reset();
    m_model.reset();
    m_model = std::make_unique<CZynModel>();
    m_controller = std::make_unique<CZynController>(m_model.get());
    m_model->addObserver(this, false);
    // A new model knows no filter; without this line a depth filter that is still active would
    // stop working after another file is opened.
    if (DataFilterInterface* filter = m_parts->selection.activeFilter()) m_model->setDataFilter(filter);
}

CZynModelInterface* CZyntharDoc::getModel() { return m_model.get(); }

CZynControllerInterface* CZyntharDoc::getController() { return m_controller.get(); }

ZynDocSessionInterface* CZyntharDoc::getDocSession() { return m_session.get(); }

bool CZyntharDoc::hasMainWindow() const {
    ZynWindowsManager* wm = ZynWindowsManager::peekInstance();
    return wm && wm->host();
}

DocumentDeviceSession& CZyntharDoc::deviceSession() { return m_parts->deviceSession; }

DocumentSelection& CZyntharDoc::selection() { return m_parts->selection; }

void CZyntharDoc::setSummaryUnit(const std::string& unitName) { m_parts->selection.setSummaryUnit(unitName); }

void CZyntharDoc::editCommentsFor(double time) { m_parts->comments.editCommentsFor(time); }

// Runs a handler that was registered through familyFace(). False means that there is none for this
// command, so the caller can tell that nothing was done.
bool CZyntharDoc::runMeasurementCommand(CommandId id, double time) {
    auto it = m_measurementCommands.find(id);
    if (it == m_measurementCommands.end()) return false;
    it->second(time);
    return true;
}

// The functions capture this document, so the face must not be used after it is gone.
DocumentFace CZyntharDoc::familyFace() {
    DocumentFace face;
    face.openView = [this](int viewType) { openDocumentView(*this, viewType); };
    // Looks the model up at each call, because resetModel() replaces it.
    face.model = [this]() -> CZynModelInterface* { return m_model.get(); };
    face.copyToClipboard = [this](const std::string& text) { return ::copyToClipboard(dialogs(), text); };
    face.setBusy = [this](bool on) {
        if (DocumentDialogsInterface* d = dialogs()) d->setBusy(on);
    };
    face.onMeasurementCommand = [this](CommandId id, std::function<void(double)> handler) {
        // A second handler for the same command replaces the first.
        m_measurementCommands[id] = std::move(handler);
    };
    return face;
}

std::vector<std::string> CZyntharDoc::tableExportNames() { return m_parts->tableExport.tableExportNames(); }

void CZyntharDoc::copyTableExportToClipboard(const std::string& descriptionName, double time) {
    m_parts->tableExport.copyTableExportToClipboard(descriptionName, time);
}

bool CZyntharDoc::isDepthFilterActive() const { return m_parts->selection.activeFilter() != nullptr; }

void CZyntharDoc::showParameterHistoryAt(double time) { m_parts->parameterManager.showHistoryAt(time); }

void CZyntharDoc::storeLayout(MacroInterface& macro) { m_parts->layout.storeLayout(macro); }

void CZyntharDoc::applyStdMakro(MacroInterface& macro, int width, int height) {
    m_parts->layout.applyStdMakro(macro, width, height);
}

void CZyntharDoc::registerSession() { ZynModelSessionHandler::getInstance()->registerSession(m_session.get()); }

// --- views --------------------------------------------------------------------------------

void CZyntharDoc::addView(CZynDocViewInterface* view) {
    // Null is ignored, and a view added twice is kept once, so it is not told twice of the same
    // change.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

// Only forgets the view; it is not deleted here.
void CZyntharDoc::removeView(CZynDocViewInterface* view) { std::erase(m_views, view); }

void CZyntharDoc::updateAllViews(const CViewUpdateHint* hint) {
    // A copy: a view may close itself while it is told.
    const std::vector<CZynDocViewInterface*> views = m_views;
    for (CZynDocViewInterface* v : views) {
        // Skips a view that an earlier one in the round has closed, whose pointer in the copy may
        // no longer be valid. A view added during the round is not told in it.
        if (std::find(m_views.begin(), m_views.end(), v) != m_views.end()) v->onUpdate(hint);
    }
}

void CZyntharDoc::refreshAllViews() {
    CViewUpdateHint hint(CViewUpdateHint::Descriptions);
    hint.setText("*");
    updateAllViews(&hint);
}

// --- opening and titles -------------------------------------------------------------------

bool CZyntharDoc::onOpenDocument(const std::string& path) {
    // Comes before all checks, so the former data is gone even when the new file is then refused.
    resetModel();

    std::error_code ec;
    if (fs::exists(path, ec)) {
        // SQLite writes its journal beside the file a link names: a folder that refuses it makes
        // every write fail, and no change of the file helps. It is named, and nothing changes.
        fs::path file = fs::canonical(path, ec);
        // If the links cannot be resolved, the path is made absolute, so that even a bare file
        // name has a parent folder to test.
        if (ec) file = fs::absolute(path, ec);
        const fs::path folder = file.parent_path();
        // Creating a file in a folder needs the right to write it and the right to enter it.
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            platform::showMessage(doctext::format(StrFolderNotWritable, folder.string()), platform::MessageIcon::Error);
            return false;
        }
        if (!readableAndWritable(file)) {
            if (!yes(doctext::format(StrWriteProtected, path))) return false;
            if (!makeWritable(file)) {
                platform::showMessage(doctext::text(StrWriteProtectionFailed), platform::MessageIcon::Error);
                return false;
            }
        }
    }

    if (!m_model || !hasMainWindow()) return false;

    ZynDBHandler* handler = ZynDBHandler::getInstance();
    // Only a failed upgrade is reported, and even then the open goes on: connect() below decides
    // whether the file can be used.
    if (offerSchemaUpgrade(*handler, path, doctext::text(StrAskSchemaUpdate)) == SchemaUpgrade::Failed) {
        platform::showMessage(doctext::text(StrSchemaUpdateFailed) + "\n" + dispatchDBErrorToString(handler->getLastError()),
                              platform::MessageIcon::Error);
    }
    if (!m_model->connect(path)) {
        // An existing file that is no database of the program says so, one held meanwhile (the
        // template asked while it was held before) that it is busy.
        const DatabaseCheck check = handler->checkDatabase(path);
        // The order matters: a held database is reported as busy first, then an existing file of
        // another kind as foreign, and only then does the model's own status count.
        const int code = check == DatabaseCheck::Held                                  ? errorCode(ImportError::DatabaseBusy)
                         : fs::exists(path, ec) && check == DatabaseCheck::NotOurs ? 20001
                                                                                   : m_model->getStatus();
        platform::showMessage(dispatchDBErrorToString(code), platform::MessageIcon::Error);
        return false;
    }
    // Set only now, so the session never carries the name of a file that could not be connected.
    m_pathText = path;
    {
        // Measurements the program stored without their results (it ended between the two
        // commits) are calculated before anything is shown.
        BusyCursor busy(dialogs());
        (void)completeMissingResults(*ZynModelSessionHandler::getInstance(), path);
    }
    const DocumentShellHooks& hooks = shellHooks();
    if (hooks.takePendingAutoOpen && hooks.takePendingAutoOpen()) applyPendingStartMacro();
    m_parts->selection.loadSelectedData();
    // Results the program kept beside the database because it could not store them.
    tellRefused(RefusedResults::fileOf(path));
    return true;
}

void CZyntharDoc::importDeviceFile(platform::Document* target, const std::string& path) {
    // The file is only read, so a write-protected file is imported as it is.
    if (auto* doc = dynamic_cast<CZyntharDoc*>(target)) {
        // The cast also gives null for a null target, so having no document and having one of
        // another kind both end in the warning below.
        doc->parts().import.OnFileImportKvf({path});
        return;
    }
    ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnOpenDocument", "Gerätedatei wurde nicht importiert: " + path);
    platform::showMessage(doctext::format(StrNoDocumentForImport, path), platform::MessageIcon::Warning);
}

// Runs nothing itself: it hands name and unit type of the first start macro for the ini file's
// unit type to the hook. Without a match nothing is handed over.
void CZyntharDoc::applyPendingStartMacro() {
    const DocumentShellHooks& hooks = shellHooks();
    if (!m_model || !hasMainWindow() || !hooks.setPendingStartMakro) return;
    const std::string unitType = iniStore()->getParam("unittype").getAsString("null");
    ZynStdStringMacroManager* macros = ZynStdStringMacroManager::getInstance();
    for (MacroInterface* macro : macros->getMacrosOfUnitType(std::string())) {
        if (macro->isStartMakro() && macro->getUnitType() == unitType) {
            hooks.setPendingStartMakro(macro->getName(), macro->getUnitType());
            return;
        }
    }
}

// Keeps a copy of its own, which the session returns as its name, besides the one in the base
// class.
void CZyntharDoc::setPathName(const std::string& path) {
    m_pathText = path;
    platform::Document::setPathName(path);
}

void CZyntharDoc::setTitle(const std::string& title) {
    // The first title becomes the base and stays it; only setTitleText() and onNewDocument()
    // change it later. Without this the unit would be appended to a title that already names one.
    if (m_baseTitle.empty()) m_baseTitle = title;
    const std::string unit = m_model && m_unitInTitle ? m_model->getUnitName() : std::string();
    // With the base "A.qdb" and the unit "U1" the window shows "A.qdb [U1] "; the passed title is
    // used only while there is no unit to name.
    platform::Document::setTitle(unit.empty() ? title : m_baseTitle + " [" + unit + "] ");
    registerSession();
}

void CZyntharDoc::setTitleText(const std::string& title) {
    m_baseTitle = title;
    setTitle(title);
}

void CZyntharDoc::showUnitInTitle(bool shown) {
    m_unitInTitle = shown;
    // Rebuilds from the base title, so the unit can be taken out again; without any title yet
    // there is nothing to rebuild.
    if (!m_baseTitle.empty()) setTitle(m_baseTitle);
}

void CZyntharDoc::onModelChanged(bool unitTypeChanged) {
    m_unitInTitle = true;  // the model holds what it names now
    if (!m_baseTitle.empty()) setTitle(m_baseTitle);
    // Asked once per change: new data gives the views a NewData hint, and any other change gives
    // them none.
    if (m_parts->deviceSession.takeNewDataPending()) {
        CViewUpdateHint hint(CViewUpdateHint::NewData);
        updateAllViews(&hint);
    } else {
        updateAllViews(nullptr);
    }
    // A unit that no view shows yet gets its first view also when the type stayed (the type
    // may have been set before anything was loaded, e.g. the first import into an empty file).
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    // Requires a loaded model with a unit type, so an empty database does not open a view here.
    const bool unshown = m_model && m_model->isLoaded() && !m_model->getUnitType().empty() &&
                         windows->countViewsOfUnitType(this, m_model->getUnitType()) == 0;
    if (unitTypeChanged || unshown) windows->onDocumentActivated(this);
}

void CZyntharDoc::loadRefused() { platform::showMessage(doctext::text(StrBusy), platform::MessageIcon::Warning); }

// Decides whether a view's window may close; false keeps it open. The questions and hooks for the
// database concern only the last view, since the document stays open while others remain.
bool CZyntharDoc::canCloseFrame(int viewType, bool lastView) {
    const DocumentShellHooks& hooks = shellHooks();
    if (lastView && m_parts->deviceSession.isTransferRunning()) {
        std::string question = doctext::text(StrAskCloseDuringTransfer);
        // If results still wait to be stored, their text is added to the question, so the user
        // knows of them before agreeing.
        const std::string waiting = hooks.waitingResults ? hooks.waitingResults(getPathName()) : std::string();
        if (!waiting.empty()) question += "\n\n" + waiting;
        if (!yes(question)) return false;
        // The measurement stops first: the results that wait have the close's last try.
        if (hooks.closeDeviceSession) hooks.closeDeviceSession(getPathName());
        // Returns here, so the question for an online document and the databaseClosing hook below
        // are not reached on this way.
        return true;
    }
    // An unset hook does not hold the close; only a hook that answers false does.
    if (lastView && m_parts->deviceSession.isOnlineDocument() && hooks.canCloseOnlineDocument &&
        !hooks.canCloseOnlineDocument(getPathName())) {
        return false;
    }
    if (viewType == ViewKindSummary) m_summaryFlag = false;
    // The results that wait for this database stay with it.
    if (lastView && hooks.databaseClosing) hooks.databaseClosing(getPathName());
    return true;
}

// --- File, New: the user names a new database file, the program creates it from its script and
// the document opens on it; then where measurements go and whether it becomes the default
// database. ---------------------------------------------------------------------------------

bool CZyntharDoc::onNewDocument() {
    // Cleared so that the next setTitle() takes its title as the new base.
    m_baseTitle.clear();
    const std::string path = chooseNewDatabase();
    if (path.empty()) return false;
    // chooseNewDatabase() has already created the file and connected the model, so the path can be
    // stored now.
    setPathName(path);
    m_parts->comments.offerCommentTemplate();

    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    const DocumentShellHooks& hooks = shellHooks();
    ZynParameterPool* ini = iniStore();
    if (!ini->getParam("isViewerMode").getAsBool(false)) {
        ZynDocSessionInterface* online = windows->getOnlineDocument();
        // The tests run from left to right and the question comes last, so the user is asked only
        // when another document measures, may be closed and has no reserved path.
        if (online && online != getDocSession() && (!hooks.canCloseOnlineDocument || hooks.canCloseOnlineDocument({})) &&
            !isReserved(online->getSessionName()) && ask(StrMeasureIntoNew)) {
            windows->releaseOnlineDocument(online);
        }
    }
    if (ask(StrMakeDefault)) {
        // Changes the setting in memory first. If saving fails, only the log tells, and the new
        // document stays open.
        ini->setParam("defaultDB", Variant(m_pathText));
        if (!ini->save()) ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnNewDocument", "Qel++.ini konnte nicht gespeichert werden.");
    }
    registerSession();
    // Comes back as OnDocumentReady(), which has the windows manager activate this document.
    if (WindowsHostInterface* host = windows->host()) host->postCommand(DocumentReady);
    if (hooks.applyStartMakro) hooks.applyStartMakro(ini->getParam("unittype").getAsString("null"));
    return true;
}

// Asks for a file name until one can be used, creates the database and connects the model. A busy
// file or a declined overwrite leads back to the dialog; a cancelled dialog, a failed creation or
// a failed connection gives an empty path.
std::string CZyntharDoc::chooseNewDatabase() {
    DocumentDialogsInterface* dialogs = this->dialogs();
    if (!dialogs || !m_model) return {};
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    const DocumentShellHooks& hooks = shellHooks();
    for (;;) {
        const std::string path =
            dialogs->chooseFileToSave(doctext::text(StrNewTitle), doctext::text(StrNewFilter), "qdb");
        if (path.empty()) return {};
        ZynDocSessionInterface* online = windows->getOnlineDocument();
        const bool onlinePath = online && online->getSessionName() == path;
        // The refusal of the online document counts only when its own file was chosen, while a
        // reserved path is refused in any case.
        if ((onlinePath && hooks.canCloseOnlineDocument && !hooks.canCloseOnlineDocument({})) || isReserved(path)) {
            platform::showMessage(doctext::text(StrBusy), platform::MessageIcon::Warning);
            continue;
        }
        m_summaryFlag = false;
        std::error_code ec;
        if (std::filesystem::exists(path, ec) &&
            platform::showMessage(doctext::text(StrOverwrite), platform::MessageIcon::Warning,
                                  platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
            continue;
        }
        // Documents on the old file go first; the new file replaces it only once it is complete.
        windows->closeDocumentsWithPath(path, this);
        // The inner block ends the busy cursor before any error message opens.
        bool created = false;
        {
            BusyCursor busy(dialogs);
            created = ZynDBHandler::getInstance()->erzeugeSTDDatenbank(path);
        }
        if (!created) {
            platform::showMessage(dispatchDBErrorToString(ZynDBHandler::getInstance()->getLastError()),
                                  platform::MessageIcon::Error);
            return {};
        }
        if (!m_model->connect(path)) {
            platform::showMessage(dispatchDBErrorToString(m_model->getStatus()), platform::MessageIcon::Error);
            return {};
        }
        return path;
    }
}

// --- commands -----------------------------------------------------------------------------

void CZyntharDoc::registerCommands() {
    // Only the commands that the document handles itself; the parts add theirs in the call below.
    onCommand(DocumentReady, [this](CommandId) { OnDocumentReady(); });
    onCommand(SummaryView, [this](CommandId) { OnSummaryView(); });
    onCommand(RunSqlScript, [this](CommandId) { OnRunSqlScript(); });
    m_parts->registerCommands();
}

// A document of this class opens the parameters itself. With none active, or one of another kind,
// they are opened from the environment alone, without a database.
void CZyntharDoc::openOnlineParameters(platform::Document* active, const DocumentEnvironment& environment) {
    if (auto* doc = dynamic_cast<CZyntharDoc*>(active)) {
        (void)doc->parts().parameterManager.open(241);
        return;
    }
    DocumentParameterManager::openDeviceParameters(environment);
}

void CZyntharDoc::OnDocumentReady() { ZynWindowsManager::getInstance()->onDocumentActivated(this); }

void CZyntharDoc::OnSummaryView() {
    // Stays set until the summary view closes in canCloseFrame() or a new database is chosen.
    m_summaryFlag = true;
    ZynWindowsManager::getInstance()->ensureSummaryView(this);
}

void CZyntharDoc::OnRunSqlScript() {
    // The script runs on the model's own connection, so nothing is offered before a database is
    // open.
    if (!m_model || !m_model->getConnection()) return;
    DocumentDialogsInterface* dialogs = this->dialogs();
    if (!dialogs) return;
    std::vector<std::string> files =
        dialogs->chooseFilesToOpen(doctext::text(StrSqlTitle), doctext::text(StrSqlFilter), "sql", false);
    if (files.empty()) return;
    bool ok = false;
    // Filled inside the block below, because the watch exists only there, and shown after it, when
    // the busy cursor has ended.
    std::string failure;
    {
        BusyCursor busy(dialogs);
        std::string script;
        (void)readBinaryFile(files.front(), script);
        std::unique_ptr<DataPatch> patch = SQLiteDBFacade::getInstance()->getDataPatch("SimpleDataPatch");
        patch->setSkript(script);
        // Created before exec(), so that it covers the run and can tell afterwards whether the
        // database was busy.
        const SQLiteDBConnection::BusyWatch held(m_model->getConnection());
        ok = patch->exec(m_model->getConnection());
        // A busy database gets its own text; any other failure shows the patch's result with the
        // connection's last error in quotes.
        if (!ok && held.foundBusy()) {
            failure = failedActionText(held, {});
        } else if (!ok) {
            failure = dispatchDBErrorToString(patch->getResult()) + ": \"" + m_model->getConnection()->getLastError() +
                      "\"";
        }
    }
    if (ok) {
        platform::showMessage(doctext::text(StrSqlDone), platform::MessageIcon::Information);
    } else {
        platform::showMessage(failure, platform::MessageIcon::Error);
    }
}
