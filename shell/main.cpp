#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DBCommon/Logger.h"
#include "platform/ui/EndSignals.h"
#include "platform/ui/Guard.h"
#include "platform/ui/QtMessageBox.h"
#include "shell/MainFrame.h"
#include "shell/ZyntharApp.h"
#include "shell/ui/ShellWindows.h"

namespace {
// The exit code of an end whose waiting results went into the log only.
constexpr int kExitResultsOnlyInLog = 3;
}  // namespace

int main(int argc, char** argv) {
    platform::GuardedApplication qtApp(argc, argv);
    QApplication::setWindowIcon(QIcon(":/qelpp/qelpp.png"));
    QGuiApplication::setDesktopFileName("qelpp");
    platform::QtMessageBoxAnswerer answerer("Qel++", [] { return static_cast<QWidget*>(CZyntharApp::mainFrame()); });
    platform::setMessageBoxAnswerer(&answerer);

    // Ended by a signal, the program ends as after File > Exit: the results that wait get their
    // last try and what still waits is set aside beside the database.
    platform::EndSignals endSignals([](int signal) {
        ZYN_LOG(LoggerInterface::WARN, "main", "signal " + std::to_string(signal) + " received, the program ends");
        platform::endEventLoops();
    });

    std::vector<std::string> args(argv + 1, argv + argc);
    CZyntharApp app(std::move(args), makeShellDialogs());
    int rc = 0;
    if (app.InitInstance()) rc = app.Run();
    if (app.crashed()) {
        // After the crash dialog the program ends at once, without its shut-down.
        std::fflush(stdout);
        std::_Exit(rc);
    }
    int exitRc = app.ExitInstance();
    platform::setMessageBoxAnswerer(nullptr);
    if (rc == 0 && exitRc == 0 && app.resultsOnlyInLog() > 0) {
        // Results that neither their database nor their refused-lines file took: only the log
        // holds them.
        return kExitResultsOnlyInLog;
    }
    return rc != 0 ? rc : exitRc;
}
