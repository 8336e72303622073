#include "document/ZyntharDoc.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "DBCommon/DBJobs.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "calc/MissingResults.h"
#include "document/DBErrorText.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "model/DataEvent.h"
#include "model/ZynDBHandler.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "services/MacroManagerInterface.h"
#include "services/SettingsFile.h"
#include "services/UnitCatalogue.h"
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

bool readableAndWritable(const fs::path& file) { return ::access(file.c_str(), R_OK | W_OK) == 0; }

// Lets the user write the file (its owner's write and read permission); false, with the file's
// permissions as they were, when that does not make the file writable (a file of another user,
// a file system that keeps it read-only).
bool makeWritable(const fs::path& file) {
    std::error_code ec;
    const fs::perms before = fs::status(file, ec).permissions();
    if (ec) return false;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    if (ec) return false;
    if (readableAndWritable(file)) return true;
    fs::permissions(file, before, fs::perm_options::replace, ec);
    return false;
}

bool yes(const std::string& question) {
    return platform::showMessage(question, platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
           platform::MessageAnswer::Yes;
}

}  // namespace

// The document's face towards the session handler and the main frame.
class CZyntharDoc::Session : public ZynDocSessionInterface {
public:
    explicit Session(CZyntharDoc& doc) : m_doc(doc) {}
    std::string getSessionName() override { return m_doc.m_pathText; }
    void reload(DataEvent* event) override { m_doc.reload(event); }
    ZynDocSessionInterface* getDocSession() override { return this; }
    void setTitle(const std::string& title) override { m_doc.setTitleText(title); }
    std::string getTitle() override { return m_doc.getTitleText(); }
    bool getAutoUpdate() override { return m_doc.getAutoUpdate(); }
    void setAutoUpdate(bool on) override { m_doc.setAutoUpdate(on); }
    bool isTransferRunning() override { return m_doc.isTransferRunning(); }
    bool ensureDataLoaded() override { return m_doc.ensureDataLoaded(); }
    void updateViews(bool measurementStarts) override {
        CViewUpdateHint hint(measurementStarts ? CViewUpdateHint::MeasurementStarted
                                               : CViewUpdateHint::MeasurementStopped);
        m_doc.updateAllViews(&hint);
    }

private:
    CZyntharDoc& m_doc;
};

namespace {

const DocumentEnvironment& noEnvironment() {
    static const DocumentEnvironment none;
    return none;
}

}  // namespace

CZyntharDoc::CZyntharDoc() : CZyntharDoc(noEnvironment()) {}

CZyntharDoc::CZyntharDoc(const DocumentEnvironment& environment)
    : m_environment(&environment), m_session(std::make_unique<Session>(*this)) {
    resetModel();
    registerCommands();
    ZynWindowsManager::getInstance()->prepareFirstView(this, "");
}

CZyntharDoc::~CZyntharDoc() {
    m_controller.reset();
    if (ZynWindowsManager* wm = ZynWindowsManager::peekInstance()) wm->releaseOnlineDocument(m_session.get());
    if (ZynModelSessionHandler* handler = ZynModelSessionHandler::peekInstance()) {
        handler->unregisterSession(m_session.get());
    }
    if (m_model) {
        m_model->setDataFilter(nullptr);
        m_model->removeObserver(this);
        m_model.reset();
    }
    m_activeFilter = nullptr;
}

void CZyntharDoc::resetModel() {
    (void)programViewDescriptor();
    m_controller.reset();
    m_model.reset();
    m_model = std::make_unique<CZynModel>();
    m_controller = std::make_unique<CZynController>(m_model.get());
    m_model->addObserver(this, false);
    if (m_activeFilter) m_model->setDataFilter(m_activeFilter);
}

CZynModelInterface* CZyntharDoc::getModel() { return m_model.get(); }

CZynControllerInterface* CZyntharDoc::getController() { return m_controller.get(); }

ZynDocSessionInterface* CZyntharDoc::getDocSession() { return m_session.get(); }

bool CZyntharDoc::hasMainWindow() const {
    ZynWindowsManager* wm = ZynWindowsManager::peekInstance();
    return wm && wm->host();
}

bool CZyntharDoc::isOnlineDocument() { return ZynWindowsManager::getInstance()->isOnlineDocument(m_session.get()); }

void CZyntharDoc::registerSession() { ZynModelSessionHandler::getInstance()->registerSession(m_session.get()); }

// --- views --------------------------------------------------------------------------------

void CZyntharDoc::addView(CZynDocViewInterface* view) {
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CZyntharDoc::removeView(CZynDocViewInterface* view) { std::erase(m_views, view); }

void CZyntharDoc::updateAllViews(const CViewUpdateHint* hint) {
    // A copy: a view may close itself while it is told.
    const std::vector<CZynDocViewInterface*> views = m_views;
    for (CZynDocViewInterface* v : views) {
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
    resetModel();

    std::error_code ec;
    if (fs::exists(path, ec)) {
        // SQLite writes its journal beside the file a link names: a folder that refuses it makes
        // every write fail, and no change of the file helps. It is named, and nothing changes.
        fs::path file = fs::canonical(path, ec);
        if (ec) file = fs::absolute(path, ec);
        const fs::path folder = file.parent_path();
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
    if (offerSchemaUpgrade(*handler, path, doctext::text(StrAskSchemaUpdate)) == SchemaUpgrade::Failed) {
        platform::showMessage(doctext::text(StrSchemaUpdateFailed) + "\n" + dispatchDBErrorToString(handler->getLastError()),
                              platform::MessageIcon::Error);
    }
    if (!m_model->connect(path)) {
        // An existing file that is no database of the program says so.
        const int code = fs::exists(path, ec) && !handler->isQelDatabase(path) ? 20001 : m_model->getStatus();
        platform::showMessage(dispatchDBErrorToString(code), platform::MessageIcon::Error);
        return false;
    }
    m_pathText = path;
    {
        // Measurements the program stored without their results (it ended between the two
        // commits) are calculated before anything is shown.
        BusyCursor busy(documentDialogs());
        (void)completeMissingResults(*ZynModelSessionHandler::getInstance(), path);
    }
    const DocumentShellHooks& hooks = documentShellHooks();
    if (hooks.takePendingAutoOpen && hooks.takePendingAutoOpen()) applyPendingStartMacro();
    loadSelectedData();
    return true;
}

void CZyntharDoc::importDeviceFile(platform::Document* target, const std::string& path) {
    // The file is only read, so a write-protected file is imported as it is.
    if (auto* doc = dynamic_cast<CZyntharDoc*>(target)) {
        doc->OnFileImportKvf({path});
        return;
    }
    ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnOpenDocument", "Gerätedatei wurde nicht importiert: " + path);
    platform::showMessage(doctext::format(StrNoDocumentForImport, path), platform::MessageIcon::Warning);
}

void CZyntharDoc::applyPendingStartMacro() {
    const DocumentShellHooks& hooks = documentShellHooks();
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

void CZyntharDoc::setPathName(const std::string& path) {
    m_pathText = path;
    platform::Document::setPathName(path);
}

void CZyntharDoc::setTitle(const std::string& title) {
    if (m_baseTitle.empty()) m_baseTitle = title;
    const std::string unit = m_model && m_unitInTitle ? m_model->getUnitName() : std::string();
    platform::Document::setTitle(unit.empty() ? title : m_baseTitle + " [" + unit + "] ");
    registerSession();
}

void CZyntharDoc::setTitleText(const std::string& title) {
    m_baseTitle = title;
    setTitle(title);
}

void CZyntharDoc::showUnitInTitle(bool shown) {
    m_unitInTitle = shown;
    if (!m_baseTitle.empty()) setTitle(m_baseTitle);
}

void CZyntharDoc::onModelChanged(bool unitTypeChanged) {
    m_unitInTitle = true;  // the model holds what it names now
    if (!m_baseTitle.empty()) setTitle(m_baseTitle);
    if (m_newDataPending) {
        m_newDataPending = false;
        CViewUpdateHint hint(CViewUpdateHint::NewData);
        updateAllViews(&hint);
    } else {
        updateAllViews(nullptr);
    }
    // A unit that no view shows yet gets its first view also when the type stayed (the type
    // may have been set before anything was loaded, e.g. the first import into an empty file).
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    const bool unshown = m_model && m_model->isLoaded() && !m_model->getUnitType().empty() &&
                         windows->countViewsOfUnitType(this, m_model->getUnitType()) == 0;
    if (unitTypeChanged || unshown) windows->onDocumentActivated(this);
}

bool CZyntharDoc::canCloseFrame(int viewType, bool lastView) {
    const DocumentShellHooks& hooks = documentShellHooks();
    if (lastView && isTransferRunning()) {
        if (!yes(doctext::text(StrAskCloseDuringTransfer))) return false;
        if (hooks.closeDeviceSession) hooks.closeDeviceSession();
        return true;
    }
    if (lastView && isOnlineDocument() && hooks.canCloseOnlineDocument && !hooks.canCloseOnlineDocument()) {
        return false;
    }
    if (viewType == ViewKindSummary) m_summaryFlag = false;
    return true;
}

// --- commands -----------------------------------------------------------------------------

void CZyntharDoc::registerCommands() {
    onCommand(SelectData, [this](CommandId) { OnSelectData(); });
    onUpdate(SelectData, [](CommandState&) {});
    onCommand(ImportKvfFile, [this](CommandId) { OnImportKvfFile(); });
    onUpdate(ImportKvfFile, [](CommandState& s) {
        // Only the probes import kvf files.
        const units::UnitType* unit = units::find(iniStore()->getParam("unittype").getAsString("null"));
        s.show(unit && unit->kvfFiles);
    });
    onCommand(ImportWdFile, [this](CommandId) { OnFileImportWd(); });
    onUpdate(ImportWdFile, [](CommandState& s) {
        s.show(iniStore()->getParam("unittype").getAsString("null") == "wd");
    });
    onCommand(DocumentReady, [this](CommandId) { OnDocumentReady(); });
    onCommand(SummaryView, [this](CommandId) { OnSummaryView(); });
    onCommandRange(SelectAllData, SelectLastYear,
                   [this](CommandId id) { OnSelectPeriod(static_cast<int>(id - SelectAllData)); });
    onCommand(RunSqlScript, [this](CommandId) { OnRunSqlScript(); });
    onCommand(AutoUpdate, [this](CommandId) { OnAutoUpdate(); });
    onCommand(CommentFields, [this](CommandId) { OnCommentFields(); });
    onUpdate(CommentFields, [](CommandState&) {});
    registerRecalcCommands();
    registerParameterManagerCommands();
    registerExportCommands();
    registerNavigationCommands();
    registerDeleteCommand();
    registerFishTankCommands();
    registerMeasurementCommands();
    onCommand(ExportKml, [this](CommandId) { OnExportKml(); });
    onUpdate(ExportKml, [this](CommandState& s) { s.enable(canExportKml()); });
    onCommand(ExportVqProtocol, [this](CommandId) { OnExportVqProtocol(); });
    onUpdate(ExportVqProtocol, [this](CommandState& s) { s.enable(canExportVqProtocol()); });
    onUpdate(AutoUpdate, [this](CommandState& s) {
        const bool online = isOnlineDocument();
        s.enable(online);
        s.setCheck(online && m_autoUpdate);
    });
}

void CZyntharDoc::OnDocumentReady() { ZynWindowsManager::getInstance()->onDocumentActivated(this); }

void CZyntharDoc::OnSummaryView() {
    m_summaryFlag = true;
    ZynWindowsManager::getInstance()->ensureSummaryView(this);
}

void CZyntharDoc::OnRunSqlScript() {
    if (!m_model || !m_model->getConnection()) return;
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs) return;
    std::vector<std::string> files =
        dialogs->chooseFilesToOpen(doctext::text(StrSqlTitle), doctext::text(StrSqlFilter), "sql", false);
    if (files.empty()) return;
    bool ok = false;
    std::string failure;
    {
        BusyCursor busy(documentDialogs());
        std::string script;
        (void)readBinaryFile(files.front(), script);
        std::unique_ptr<DataPatch> patch = SQLiteDBFacade::getInstance()->getDataPatch("SimpleDataPatch");
        patch->setSkript(script);
        ok = patch->exec(m_model->getConnection());
        if (!ok) {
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
