/*
 * Carries the program from start to end: it sets up the process-wide services, the language, the
 * main frame and the documents, runs the event loop with an idle timer, and takes everything down
 * again. InitInstance, Run and ExitInstance belong in this order, and initSteps fixes the order
 * within the start, because later steps use the instance id, directories and services set by
 * earlier ones. wireDocumentsAndViews joins documents, views and device control through callbacks
 * that refer to the main frame. ExitInstance therefore empties the document hooks, the database
 * lookup and the windows host before it destroys the frame, and the services go last.
 */
#include "shell/ZyntharApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QSettings>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <functional>
#include <locale>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/Variant.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynBasisModel.h"
#include "model/ZynModelInterface.h"
#include "model/ZynDBHandler.h"
#include "model/ZynDBPatchReader.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "platform/TestPace.h"
#include "platform/ui/EndSignals.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/IniLoggerSettings.h"
#include "services/MfcParamSchemaLoader.h"
#include "services/SingleInstance.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynLogRotate.h"
#include "services/ZynMacroManager.h"
#include "services/ZynParameterPool.h"
#include "shell/AppVersion.h"
#include "comments/ZynKommentarParser.h"
#include "document/DocumentShell.h"
#include "document/KmzExport.h"
#include "document/ZyntharDoc.h"
#include "document/ui/DocumentDialogs.h"
#include "shell/DeviceControlFactory.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrame.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellController.h"
#include "shell/ShellIds.h"
#include "shell/StartupSettings.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"
#include "views/WindowsManager.h"
#include "views/graph/ui/XYDocumentView.h"
#include "views/ui/DocumentViews.h"

// False until loadLanguageLibrary has looked into the Chinese table.
bool chineseDialogsPresent = false;

namespace {

CZyntharApp* g_app = nullptr;
constexpr int kIdleMs = 250;
constexpr const char* kRecentFiles = "Recent File List";

// A text of the program's own (English) table, for the time before the formatter exists.
std::string builtinText(std::uint32_t id) {
    const auto& table = ZynLanguageFormatter::compiledTable("en");
    auto it = table.find(id);
    // An unknown id gives an empty text here, not "#id" as shellText does.
    return it == table.end() ? std::string() : it->second;
}

struct ShutdownStep {
    const char* service;
    std::function<void()> destroy;
};

// The process-wide services in the order they are destroyed, after the device families'. A
// step without a function belongs to a service that is not part of the program yet.
const std::vector<ShutdownStep>& shutdownOrder() {
    // The order matters: the database handler goes before the database facade, and the logger goes
    // last, so that the steps before it can still write to the log.
    static const std::vector<ShutdownStep> steps = {
        {"ZynKommentarParser", [] { ZynKommentarParser::destroyInstance(); }},
        {"ZynDeviceSetting mnd.xml", [] { ZynDeviceSetting::deleteInstance(); }},
        {"ZynDeviceSetting vq.xml", [] { ZynDeviceSetting::deleteVQInstance(); }},
        {"DllLoaderKMLExport", [] { DllLoaderKMLExport::destroyInstance(); }},
        {"CBlackListManager", [] { CBlackListManager::destroyInstance(); }},
        {"ZynModelSessionHandler", [] {
             // The calculators' factories go with the handler: a next start enters them again.
             ZynModelSessionHandler::destroyInstance();
             ZynModelSessionHandler::clearCalculatorFactories();
         }},
        {"ZynDBPatchReader", [] { ZynDBPatchReader::destroyInstance(); }},
        {"ZynDBSessionManager", [] { ZynDBSessionManager::destroyInstance(); }},
        {"ZynDBHandler", [] { ZynDBHandler::destroyInstance(); }},
        {"SQLiteDBFacade", [] { SQLiteDBFacade::deleteInstance(); }},
        {"ZynParameterPool", [] { ZynParameterPool::destroyInstance(); }},
        {"ZynLanguageFormatter", [] { ZynLanguageFormatter::destroyInstance(); }},
        {"MfcParamSchemaLoader", [] { MfcParamSchemaLoader::destroyInstance(); }},
        {"ZynStdStringMacroManager", [] { ZynStdStringMacroManager::deleteInstance(); }},
        {"ZynWindowsManager", [] { ZynWindowsManager::destroyInstance(); }},
        {"ZynAppControler", [] {
             ProgramViews::destroyInstance();
             ZynAppControler::destroyInstance();
         }},
        {"Logger", [] { LoggerInterface::destroyInstance(); }},
    };
    return steps;
}

}  // namespace

CZyntharApp::CZyntharApp(std::vector<std::string> args, std::unique_ptr<ShellDialogs> dialogs)
    : m_args(std::move(args)), m_shellDialogs(std::move(dialogs)) {
    g_app = this;
}

CZyntharApp::~CZyntharApp() {
    // An application that goes clears the pointer only if it is still its own; a newer one that
    // has taken it over stays reachable.
    if (g_app == this) g_app = nullptr;
}

CZyntharApp* CZyntharApp::instance() { return g_app; }

// Null before createMainFrame, after a failed LoadFrame and once ExitInstance has destroyed the
// frame, so callers check it.
CMainFrame* CZyntharApp::mainFrame() { return g_app ? g_app->m_mainFrame.get() : nullptr; }

std::unique_ptr<platform::Document> CZyntharApp::makeDocument() {
    // The environment gets its hooks and dialogs in wireDocumentsAndViews, which therefore has to
    // run before the template makes its first document.
    auto document = std::make_unique<CZyntharDoc>(m_documentEnvironment);
    m_families.enterDocumentCommands(*document, document->familyFace());
    return document;
}

// The one place the program is wired: the view classes, the windows manager's host, the
// database handler's active document, and what each document is handed.
void CZyntharApp::wireDocumentsAndViews() {
    CMainFrame& frame = *m_mainFrame;
    CZyntharMultiDocTemplate& documents = *m_template;
    for (ViewType type : {ViewList, ViewSummary, ViewFullscreen}) {
        // The view type is captured by value, since the loop variable is gone by the time a view
        // is made.
        registerViewClass(type, [type](platform::Document& doc) {
            ViewParts parts;
            parts.widget = createDocumentView(type, doc, parts.target);
            return parts;
        });
    }
    for (const DeviceControlMakers::View& view : m_families.views()) {
        registerViewClass(static_cast<ViewType>(view.viewType),
                          [make = view.make](platform::Document& doc) { return ViewParts{make(doc), nullptr}; });
    }
    registerViewClass(ViewXY, [](platform::Document& doc) {
        ViewParts parts;
        parts.widget = graph::createXYDocumentView(doc, parts.target);
        return parts;
    });
    ZynWindowsManager::getInstance()->setHost(makeMdiWindowsHost(
        documents, frame, [&documents](int viewType) { documents.setNextViewType(viewType); },
        [&frame] { return frame.getOpeningPath(); }));
    // "The current connection" of the program is the active document's database.
    ZynDBHandler::getInstance()->setActiveDocumentLookup([&frame] {
        // The result stays empty when there is no active document or it lacks the interface:
        // dynamic_cast gives null for a null pointer as well. The connection alone is null when
        // the model is no ZynBasisModelInterface.
        ZynDBHandler::ActiveDocument active;
        if (auto* doc = dynamic_cast<CZynMFCDocInterface*>(frame.getActiveDocument())) {
            active.model = doc->getModel();
            active.connection = dynamic_cast<ZynBasisModelInterface*>(active.model);
        }
        return active;
    });
    // A device data file goes into the active document's import, or the user is told to open
    // a database first.
    documents.setDeviceFileImport(
        [&frame](const std::string& path) { CZyntharDoc::importDeviceFile(frame.getActiveDocument(), path); });
    // The hooks let documents reach the main frame and its device control without holding them.
    // They refer to the frame itself, so none of them may be called once the frame is destroyed.
    DocumentShellHooks& hooks = m_documentEnvironment.shell;
    hooks.activeDocument = [&frame] { return frame.getActiveDocument(); };
    hooks.takePendingAutoOpen = [&frame] { return frame.takePendingAutoOpen(); };
    hooks.setPendingStartMakro = [&frame](const std::string& name, const std::string& unitType) {
        frame.macros().setPendingStartMakro(name, unitType);
    };
    hooks.canCloseOnlineDocument = [&frame](const std::string& closing) {
        return frame.device().canCloseOnlineDocument(closing);
    };
    hooks.closeDeviceSession = [&frame](const std::string& path) { frame.device().closeDeviceSession(path); };
    hooks.waitingResults = [&frame](const std::string& path) { return frame.device().waitingResultsText(path); };
    hooks.databaseClosing = [&frame](const std::string& path) { frame.device().databaseClosing(path); };
    hooks.openDocumentFile = [this](const std::string& path) { OpenDocumentFile(path); };
    hooks.canStartMeasurement = [&frame] { return frame.measurement().canStartMeasurement(); };
    hooks.canStopMeasurement = [&frame] { return frame.measurement().canStopMeasurement(); };
    hooks.sendStopMeasurement = [&frame] { frame.measurement().sendStopMeasurement(); };
    hooks.activeDevice = [&frame]() -> CZynMFCOnlineDeviceInterface* { return frame.device().getActiveDevice(); };
    // The parameter manager's "Online" page, also the probe toolbars' "Edit device parameters".
    for (platform::CommandId id : {33465u, 33430u, 33433u}) {
        frame.onCommand(id, [this, &frame](platform::CommandId) {
            CZyntharDoc::openOnlineParameters(frame.getActiveDocument(), m_documentEnvironment);
        });
        frame.onUpdate(id, [&frame](platform::CommandState& s) {
            // An active device is enough to enable the command, so openOnlineParameters can be
            // called with a null document.
            s.enable(frame.getActiveDocument() != nullptr || frame.device().getActiveDevice() != nullptr);
        });
    }
    // The application owns the dialogs; the environment holds only the bare pointer.
    m_documentDialogs = std::make_unique<QtDocumentDialogs>(&frame);
    m_documentEnvironment.dialogs = m_documentDialogs.get();
}

std::string CZyntharApp::getInstanceId() const {
    MyCommandLineInfo info;
    info.parse(m_args);
    return info.getInstanceId();
}

std::string CZyntharApp::getDataDirectory(const std::string& instanceId) const { return locateUserDataDir(instanceId); }

void CZyntharApp::readProgramVersion() { m_version = versionTextFromFileVersion(programFileVersion()); }

bool CZyntharApp::loadLanguageLibrary(const std::string& language) {
    // The program carries its Chinese dialogs when the Chinese table holds the About dialog.
    chineseDialogsPresent = ZynLanguageFormatter::compiledTable("zh").count(ids::dialogText(ids::DlgAbout, 0)) > 0;
    // The name has to match exactly, so "english" is unknown. An unknown name never reaches the
    // formatter and leaves the active language as it was; an empty one, when no language has been
    // stored, does so without a warning.
    bool known = language == "English" || language == "Deutsch" || (language == "Chinese" && chineseDialogsPresent);
    if (known && ZynLanguageFormatter::getInstance(&m_nls)->setActiveLanguage(language)) return true;
    if (!language.empty()) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharApp::loadLanguageLibrary", "unbekannte Sprache: " + language);
    }
    return false;
}

QSettings& CZyntharApp::profile() {
    // Created at the first use because the instance id is part of the name: id "2" gives "Qel++2".
    // A call before claimSingleInstance has set m_instanceId would open the settings of the
    // instance without an id.
    if (!m_profile) {
        m_profile = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Qel Tennholt",
                                                QString::fromStdString("Qel++" + m_instanceId));
    }
    return *m_profile;
}

bool CZyntharApp::InitInstance() {
    // Exceptions of the start end here: they are logged, the crash dialog is shown and the start
    // counts as failed. When initSteps itself returns false, as for a second start of the same
    // instance, no crash dialog appears.
    try {
        return initSteps();
    } catch (const std::exception& e) {
        YXO_DUMP_EXCEPTION(e, "CZyntharApp::InitInstance");
    } catch (...) {
        ZYN_LOG(LoggerInterface::ERR, "CZyntharApp::InitInstance", "Unbekannte Ausnahme beim Programmstart");
    }
    showCrashDialog();
    return false;
}

bool CZyntharApp::initSteps() {
    // This comes first so that a second start ends before it opens services, writes ini defaults
    // or rotates the log.
    if (!claimSingleInstance()) return false;
    readProgramVersion();
    const bool userLocale = prepareEnvironment();
    startServices();
    ZYN_LOG(LoggerInterface::STD, "Main::InitInstance", "Version " + m_version);
    // This waits for startServices because refused options and unusual paces are written to the
    // log.
    takeTestPaces();
    if (!userLocale) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharApp::InitInstance", "Es konnte keine UserDefaultLocale ermittelt werden.");
    }
    loadSettingsAndLanguage();
    if (!createMainFrame()) return false;
    // Shown first: what opens meanwhile (while the user reads a question about the file) gets
    // its room in the window.
    m_mainFrame->show();

    // A file on the command line is opened; a plain start opens no empty document. A device
    // data file waits for the default database and is imported once the start is done. A file
    // that does not open (another program holds it, it is no database of the program) has been
    // told, and the program runs on with what it has open.
    MyCommandLineInfo info;
    info.parse(m_args);
    const std::string file = info.getFileName();
    if (!file.empty() && CShellController::fileKind(file) == FileKind::DeviceData) {
        m_mainFrame->setPendingImport(file);
    } else if (!file.empty()) {
        (void)OpenDocumentFile(file);
    }
    return true;
}

bool CZyntharApp::claimSingleInstance() {
    m_instanceId = getInstanceId();
    // A result of 0 lets the start go on and 1 ends it without a message. Other results end it
    // with a message from the built-in English table, as no language has been chosen yet.
    switch (SingleInstance::getInstance("Qel++_instance" + m_instanceId)->activateRunningInstance()) {
        case 0: return true;
        case 1: return false;
        default:
            platform::showMessage(builtinText(ids::StrAnotherInstance), platform::MessageIcon::Error);
            return false;
    }
}

bool CZyntharApp::prepareEnvironment() {
    // Number locale of the database library, once; the warning waits until the log runs.
    bool userLocale = true;
    try {
        // std::locale("") throws when the user's environment names a locale the system does not
        // have. The classic locale then takes its place, and numbers are written with a decimal
        // point.
        NumberFormats::setUserLocale(std::locale(""));
    } catch (const std::exception&) {
        userLocale = false;
        NumberFormats::setUserLocale(std::locale::classic());
    }

    setProgramDir(executableDir());
    QCoreApplication::setOrganizationName("Qel Tennholt");
    QCoreApplication::setApplicationName(QString::fromStdString("Qel++" + m_instanceId));

    m_dataDirectory = getDataDirectory(m_instanceId);
    // startServices builds the paths of "bl.lst" and "Error.log" from this directory, so it has to
    // be set before. An empty result sets nothing.
    if (!m_dataDirectory.empty()) setUserDataDir(m_dataDirectory);
    installIniLoggerSettings();
    return userLocale;
}

void CZyntharApp::startServices() {
    ZynLanguageFormatter::getInstance(&m_nls);
    AppControlerWiring wiring;
    wiring.createDatabaseHandler = [](CNLSHelperInterface* nls) { ZynDBHandler::getInstance(nls); };
    wiring.setFacadeLanguage = [](const std::string& language) { SQLiteDBFacade::getInstance()->setLanguage(language); };
    ZynAppControler::getInstance(&m_nls, std::move(wiring));
    // The descriptor path comes from the controller, which therefore has to be created first.
    ProgramViews::getInstance(ZynAppControler::getInstance()->getViewDescriptorPath(), &m_nls);
    CBlackListManager::getInstance()->loadFile(resolveUserFile(getUserDataDir() + "bl.lst"));
    // What the device families keep while the program runs (the analysers' eternal fingerprints).
    registerDeviceFamilies(m_families);
    // The families have to be registered before this loop, which runs over what they entered. A
    // service may come without a start function.
    for (const DeviceControlMakers::Service& service : m_families.services()) {
        if (service.start) service.start();
    }
    // This call names the log file, while OnIdle later asks for the instance without a path, so it
    // has to come before the event loop.
    CZynLogRotate::getInstance(getUserDataDir() + "Error.log")->rotate(true);
}

void CZyntharApp::takeTestPaces() {
    MyCommandLineInfo info;
    info.parse(m_args);
    // A refused option does not stop the start; it is told on the error stream and in the log.
    for (const std::string& refused : info.getRefusedOptions()) {
        std::fprintf(stderr, "qelpp: %s\n", refused.c_str());
        ZYN_LOG(LoggerInterface::WARN, "CZyntharApp::InitInstance", refused);
    }
    // Without the option the pace stays as it is: 1 in the shipped program, a test's own in-process.
    if (info.namesTestPace()) platform::setTestPace(info.getTestPace());
    if (info.namesHeldFilePace()) platform::setHeldFilePace(info.getHeldFilePace());
    if (info.getTestPace() != 1) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharApp::InitInstance",
                "test pace " + std::to_string(info.getTestPace()) +
                    ": the simulated probe and the automatic start's countdown run that many times as fast");
    }
    if (info.getHeldFilePace() != 1) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharApp::InitInstance",
                "held-file pace " + std::to_string(info.getHeldFilePace()) +
                    ": the waits for a database file another program holds run that many times shorter");
    }
}

void CZyntharApp::loadSettingsAndLanguage() {
    double expectedVersion = ZynDBHandler::getInstance(&m_nls)->getDefaultDBBasisVersion();
    // The expected version comes from the database handler, and a difference from the stored one
    // makes writeIniDefaults save the store.
    writeIniDefaults(*iniStore(), expectedVersion);
    // The result is not needed: with an unknown or empty name the start goes on in the language
    // that is already active.
    loadLanguageLibrary(iniStore()->getParam("language").getAsString(std::string()));
    // Qt's own dialogs (file choice, colours) speak the program's language.
    if (ZynLanguageFormatter::getInstance()->getActiveLanguage() == "Deutsch") {
        // The translator is a child of the application object and lives as long as it does,
        // because installTranslator takes no ownership. One that fails to load is deleted at once,
        // and Qt's dialogs then keep their English texts.
        auto* qtTexts = new QTranslator(QCoreApplication::instance());
        if (qtTexts->load("qtbase_de", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qtTexts);
        } else {
            delete qtTexts;
        }
    }

    // The C library follows the user for everything but numbers, which stay in the C form.
    std::setlocale(LC_ALL, "");
    // This has to follow the LC_ALL call, which sets the number format too. Under a German format
    // strtod would stop at the point and read "1.5" as 1.
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> recent;
    for (const QString& f : profile().value(kRecentFiles).toStringList()) recent.push_back(f.toStdString());
    m_recentFiles.assign(recent);
}

bool CZyntharApp::createMainFrame() {
    m_template = std::make_unique<CZyntharMultiDocTemplate>([this] { return makeDocument(); });
    m_template->setRecentFileHook([this](const std::string& p) { AddToRecentFileList(p); });
    m_template->setRecentFileRemover([this](const std::string& p) { removeFromRecentFileList(p); });

    m_mainFrame = std::make_unique<CMainFrame>(*m_shellDialogs);
    if (!m_mainFrame->LoadFrame()) {
        // Without the reset mainFrame() would hand out a frame that failed to load.
        m_mainFrame.reset();
        return false;
    }
    m_template->setMainFrame(m_mainFrame.get());
    // The wiring dereferences both the frame and the template, so it comes after both exist.
    wireDocumentsAndViews();
    // The handler asks for the frame at each call instead of keeping a pointer, because the frame
    // can be gone by then. With no frame, or a hidden one as after a crash, it answers false.
    SingleInstance::getInstance("")->setActivationHandler([] {
        CMainFrame* frame = mainFrame();
        if (!frame || !frame->isVisible()) return false;
        if (frame->isMinimized()) frame->showNormal();
        frame->raise();
        frame->activateWindow();
        return true;
    });
    return true;
}

int CZyntharApp::Run() {
    // The timer is made once and belongs to the application object; a further Run starts the same
    // one again.
    if (!m_idleTimer) {
        m_idleTimer = new QTimer(QCoreApplication::instance());
        // Idle work is done every 250 ms from this timer, not when the event queue runs empty.
        // OnIdle gets 0 each time and its result is dropped.
        QObject::connect(m_idleTimer, &QTimer::timeout, [this] { platform::guarded([this] { OnIdle(0); }); });
    }
    m_idleTimer->start(kIdleMs);
    int rc = QCoreApplication::exec();
    m_idleTimer->stop();
    // An exception kept while the loop ran is dealt with only after the loop has ended. The crash
    // dialog then replaces the loop's exit code, and 0 is returned.
    if (platform::hasUnhandledException()) {
        showCrashDialog();
        return 0;
    }
    return rc;
}

bool CZyntharApp::OnIdle(int count) {
    // The log is rotated before the frame is checked, so this goes on even when there is no main
    // frame.
    CZynLogRotate::getInstance()->rotate(false);
    if (!m_mainFrame) return false;
    m_mainFrame->updateToolBars();
    return m_mainFrame->power().onIdle(count);
}

void CZyntharApp::showCrashDialog() {
    m_crashed = true;
    // InitInstance logs the exceptions it catches itself, so this part is for one the platform
    // layer has kept. It is rethrown only to tell a std::exception, which can be dumped, from
    // anything else.
    if (std::exception_ptr e = platform::takeUnhandledException()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            YXO_DUMP_EXCEPTION(ex, "CZyntharApp::Run");
        } catch (...) {
            ZYN_LOG(LoggerInterface::ERR, "CZyntharApp::Run", "Unbekannte Ausnahme in der Nachrichtenschleife");
        }
    }
    // After a start that failed early there is no frame to hide, yet the dialog is still shown.
    if (m_mainFrame) m_mainFrame->hide();
    m_shellDialogs->crash(m_dataDirectory);
}

int CZyntharApp::ExitInstance() {
    // The results that wait get their last try while the documents are open (ended by a signal:
    // the control is still there), and the exit code tells those only the log holds.
    if (m_mainFrame) {
        (void)m_mainFrame->device().destroyDeviceControl(LastTryOccasion::End);
        // Kept in a member because the device control goes with the frame below.
        m_resultsOnlyInLog = m_mainFrame->device().resultsOnlyInLog();
    }
    // The documents close while the hooks, dialogs and frame still exist. Only then is the
    // environment emptied, and the dialogs it points to are released after it.
    if (m_template) m_template->closeAllDocuments();
    m_documentEnvironment = {};
    m_documentDialogs.reset();
    // peekInstance can give null, for example when the start ended before the services were
    // created. Both the lookup and the host refer to the frame and so are taken away before it is
    // destroyed.
    if (ZynDBHandler* handler = ZynDBHandler::peekInstance()) handler->setActiveDocumentLookup(nullptr);
    if (ZynWindowsManager* windows = ZynWindowsManager::peekInstance()) windows->setHost(nullptr);
    m_mainFrame.reset();
    // What waited is stored or set aside: an end signal from now on ends the program at once.
    platform::EndSignals::endAtOnce();
    m_template.reset();
    const std::vector<DeviceControlMakers::Service>& families = m_families.services();
    // The family services stop in the reverse of their starting order, while the process-wide
    // services are still there. With A and B started in that order, B stops first.
    for (auto service = families.rbegin(); service != families.rend(); ++service) {
        if (service->stop) service->stop();
    }
    // The newest range a measurement followed, when its save was put off.
    if (ZynParameterPool* ini = ZynParameterPool::peekInstance(); ini && !ini->savePending())
        ZYN_LOG(LoggerInterface::WARN, "CZyntharApp::ExitInstance", "Qel++.ini konnte nicht gespeichert werden.");
    // This comes after the save above, since the steps destroy the parameter pool that does the
    // saving and the logger that would report its failure.
    for (const ShutdownStep& step : shutdownOrder()) {
        if (step.destroy) step.destroy();
    }
    return 0;
}

void CZyntharApp::AddToRecentFileList(const std::string& path) {
    m_recentFiles.add(path);
    // The list is written at each change, so it does not depend on an orderly end of the program.
    saveRecentFiles();
}

void CZyntharApp::removeFromRecentFileList(const std::string& path) {
    // A path that was not in the list causes no write.
    if (m_recentFiles.remove(path)) saveRecentFiles();
}

void CZyntharApp::saveRecentFiles() {
    QStringList files;
    for (const std::string& f : m_recentFiles.entries()) files << QString::fromStdString(f);
    profile().setValue(kRecentFiles, files);
    // QSettings may hold changes back for a while; sync writes them to the file at once.
    profile().sync();
}

platform::Document* CZyntharApp::OpenDocumentFile(const std::string& path) {
    // Null before createMainFrame has made the template and after ExitInstance has released it.
    return m_template ? m_template->openDocumentFile(path, true, true) : nullptr;
}

void CZyntharApp::OnAppAbout() {
    // The version text is filled by readProgramVersion during the start and is empty before that.
    m_shellDialogs->about(m_version, m_mainFrame.get());
}
