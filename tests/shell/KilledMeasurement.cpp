// The program measuring with the simulated instrument of its configured unit type, killed
// (SIGKILL) the moment the calculators commit the results of its first measurement: the
// measurement's raw data are stored, their commit came first, its results are not. The crash
// the next open of the database has to mend.
//
// With QELPP_KILL_BETWEEN_CALCULATORS=n it is killed instead between two calculators: the n-th
// time a calculator that follows another on an event's rows writes its first row. The calculators
// of an event write its rows in the order of time, each starting over at the event's first row,
// so that is a write of a result row that does not lie after the one written before it.
//
// Runs in the caller's environment (XDG folders, "Qel++.ini" naming the unit type and the
// database opened at start). Exits 2 when it was not killed within the bound, 3 when the
// program did not start.

#include <signal.h>
#include <sqlite3.h>

#include <QDialog>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/ui/Guard.h"
#include "platform/ui/ModalDialog.h"
#include "OftenPolled.h"
#include "devices/online/YXOControl.h"
#include "devices/probe/KavrelscopeControl.h"
#include "shell/MainFrame.h"
#include "shell/ZyntharApp.h"
#include "shell/ui/ShellWindows.h"
#include "support/FastTiming.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"

namespace {

constexpr int kShowDemo = 33478;  // "DEMO mode" of the device menu

// The connections whose open transaction has written result rows.
std::set<sqlite3*>& writingResults() {
    static std::set<sqlite3*> s;
    return s;
}

// The calculator start to be killed at (0: the first commit that holds result rows instead).
long killAtCalculator() {
    static const long n = [] {
        const char* text = std::getenv("QELPP_KILL_BETWEEN_CALCULATORS");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    return n;
}

void onUpdate(void* db, int operation, const char*, const char* table, sqlite3_int64 row) {
    static sqlite3_int64 lastRow = 0;
    static long starts = 0;
    if (std::strncmp(table, "T_Result_", 9) != 0) return;
    if (operation == SQLITE_INSERT || operation == SQLITE_UPDATE) {
        if (row <= lastRow && ++starts == killAtCalculator()) raise(SIGKILL);
        lastRow = row;
    }
    if (operation == SQLITE_INSERT) writingResults().insert(static_cast<sqlite3*>(db));
}

// Called as a transaction begins to commit, before anything of it reaches the file.
int onCommit(void* db) {
    if (killAtCalculator() == 0 && writingResults().count(static_cast<sqlite3*>(db))) raise(SIGKILL);
    return 0;
}

void onRollback(void* db) { writingResults().erase(static_cast<sqlite3*>(db)); }

// Watches every connection the program opens.
int watch(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_update_hook(db, onUpdate, db);
    sqlite3_commit_hook(db, onCommit, db);
    sqlite3_rollback_hook(db, onRollback, db);
    return SQLITE_OK;
}

// Every dialog a start shows is confirmed.
class Confirm : public platform::ModalAnswererInterface {
public:
    Confirm() { m_previous = platform::setModalAnswerer(this); }
    ~Confirm() override { platform::setModalAnswerer(m_previous); }
    int answer(QDialog&) override { return static_cast<int>(QDialog::Accepted); }

private:
    platform::ModalAnswererInterface* m_previous = nullptr;
};

}  // namespace

int main() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch));
    testsupport::ensureQtApp<platform::GuardedApplication>("shell_killed_measurement");
    Confirm dialogs;
    testsupport::ScriptedMessageBox boxes;
    CZyntharApp app({}, makeShellDialogs());
    if (!app.InitInstance()) return 3;
    CMainFrame* frame = CZyntharApp::mainFrame();
    // No search tries the machine's own ports; the simulated instrument runs eight times as fast,
    // and the control polls it ten times as often.
    frame->device().setDevicePorts([](bool) { return std::vector<std::string>{}; });
    frame->device().setDeviceClock(&testsupport::fasterClock<8>);
    frame->device().setDeviceTimerInterval(10);
    auto until = [](const std::function<bool()>& condition, int boundMs = testsupport::kEventBoundMs) {
        return testsupport::spinUntil(condition, boundMs);
    };
    if (!until([&] { return frame->getActiveDocument() && frame->device().deviceControl(); })) return 3;
    CZynMFCOnlineDeviceInterface& control = *frame->device().deviceControl();
    // The simulated online analyser paces its answer lines on the same clock.
    if (auto* online = dynamic_cast<YXOControl*>(&control)) {
        online->setDemoPaceClock(&testsupport::fasterClock<8>);
        // Its pumps draw the sample for a second rather than ten: the kill comes after the cycle.
        ParamSet pumping;
        pumping.set("pump_startup", Variant(1));
        pumping.set("pump_fillsensor", Variant(1));
        if (!online->page().completeExternalParameters(pumping, true) || !online->page().readExternalParameters()) return 3;
    }
    // The simulated probe measures on a clock a hundred times as fast.
    if (auto* probe = dynamic_cast<CKavrelscopeControl*>(&control)) probe->setSimulatorClock(&testsupport::fasterClock<100>);
    testsupport::pollOften(control);
    if (!control.performDeviceAction(kShowDemo)) return 3;
    if (!until([&] { return control.isConnected(-1) && !control.isBusy(); })) return 3;
    control.startMeasurement(2);
    (void)until([] { return false; }, 120000);
    return 2;
}
