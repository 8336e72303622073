#pragma once
// The application object: start-up of the process-wide services in their order, the main
// window, the event loop with the crash dialog as the last resort, idle work and the
// shut-down of the services in their order.

#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlMakers.h"
#include "document/DocumentShell.h"
#include "platform/RecentFileList.h"
#include "services/NLSHelper.h"

class CMainFrame;
class CZyntharMultiDocTemplate;
class QtDocumentDialogs;
class QSettings;
class QTimer;
class ShellDialogs;

namespace platform {
class Document;
}

// True when the program carries its Chinese dialogs; set while the language is loaded.
extern bool chineseDialogsPresent;

class CZyntharApp {
public:
    // `args`: the command line without the program name; `dialogs`: the shell's own dialogs
    // and windows (makeShellDialogs of the shell's ui library).
    CZyntharApp(std::vector<std::string> args, std::unique_ptr<ShellDialogs> dialogs);
    ~CZyntharApp();
    CZyntharApp(const CZyntharApp&) = delete;
    CZyntharApp& operator=(const CZyntharApp&) = delete;

    // The one application object; null while none exists.
    static CZyntharApp* instance();
    static CMainFrame* mainFrame();

    // True when the event loop is to run, false when the program is to end.
    bool InitInstance();
    // The event loop; 0 after the crash dialog.
    int Run();
    // Idle work: the log rotation at the change of day and the frame's idle step.
    bool OnIdle(int count);
    // Deletes the main window and destroys the process-wide services in their order.
    int ExitInstance();

    std::string getInstanceId() const;
    std::string getDataDirectory(const std::string& instanceId) const;
    void readProgramVersion();
    std::string getVersion() const { return m_version; }
    bool loadLanguageLibrary(const std::string& language);

    void AddToRecentFileList(const std::string& path);
    void removeFromRecentFileList(const std::string& path);
    const platform::RecentFileList& recentFiles() const { return m_recentFiles; }

    // Opens a file through the document template.
    platform::Document* OpenDocumentFile(const std::string& path);
    CZyntharMultiDocTemplate* docTemplate() const { return m_template.get(); }

    CNLSHelperInterface* nlsHelper() { return &m_nls; }
    // The framework profile of this instance (application look, recent files).
    QSettings& profile();
    // The data directory found at start-up, with a trailing "/"; "" when none was found.
    const std::string& dataDirectoryText() const { return m_dataDirectory; }
    bool useHighColourIcons() const { return m_useHighColourIcons; }
    bool crashed() const { return m_crashed; }
    // Results that neither their database nor their refused-lines file took since the program
    // started (known after ExitInstance): only the log holds them.
    std::size_t resultsOnlyInLog() const { return m_resultsOnlyInLog; }

    void OnAppAbout();

private:
    bool initSteps();
    // The steps of the start, in order: one instance per instance id; the number locale and
    // the folders (false when the user's locale could not be had); the program's services;
    // the ini defaults, language and recent files; the document template and main frame.
    bool claimSingleInstance();
    bool prepareEnvironment();
    void startServices();
    // The paces the tests of the running program give on the command line, set and logged.
    void takeTestPaces();
    void loadSettingsAndLanguage();
    bool createMainFrame();
    void wireDocumentsAndViews();
    std::unique_ptr<platform::Document> makeDocument();
    void showCrashDialog();
    void saveRecentFiles();

    std::vector<std::string> m_args;
    std::unique_ptr<ShellDialogs> m_shellDialogs;
    std::string m_version;
    std::string m_dataDirectory;
    std::string m_instanceId;
    bool m_useHighColourIcons = true;
    bool m_crashed = false;
    std::size_t m_resultsOnlyInLog = 0;
    CWinNLSHelper m_nls;
    platform::RecentFileList m_recentFiles{8};
    std::unique_ptr<QSettings> m_profile;
    // What each document is handed; it outlives the documents (closed before it goes).
    DocumentEnvironment m_documentEnvironment;
    std::unique_ptr<QtDocumentDialogs> m_documentDialogs;
    std::unique_ptr<CZyntharMultiDocTemplate> m_template;
    std::unique_ptr<CMainFrame> m_mainFrame;
    // What the device families bring besides their controls: views and services.
    DeviceControlMakers m_families;
    QTimer* m_idleTimer = nullptr;
    int m_idleCount = 0;
};
