#pragma once
// What the main frame hands a device control, as recorders for the tests of every family: the
// document that follows the device, the observer of its reports and the active-device service;
// and the event loop the recorder's and the polls' timers run on.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/DeviceInfo.h"
#include "devices/frame/ResultRecorder.h"
#include "support/EventBound.h"

namespace framefakes {

// The binary's Qt application: a core one, unless a test of the binary made another first.
inline QCoreApplication& coreApp() {
    if (QCoreApplication* running = QCoreApplication::instance()) return *running;
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until `done` or the bound (ms) passes; whether it is done.
inline bool loopUntil(const std::function<bool()>& done, int boundMs = testsupport::kEventBoundMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < boundMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The document of a database file: counts what it is told.
class FakeDocument : public COnlineDocumentInterface {
public:
    explicit FakeDocument(std::string path) : m_path(std::move(path)) {}
    std::string getOnlineDatabasePath() override { return m_path; }
    // The document follows another database.
    void setPath(std::string path) { m_path = std::move(path); }
    void setAutoUpdate(bool on) override { autoUpdate = on; }
    void onDataWritten() override { ++writes; }
    // "document error <code>" when `namesErrors`, else the interface's empty text.
    std::string errorText(int code) override {
        return namesErrors ? "document error " + std::to_string(code) : COnlineDocumentInterface::errorText(code);
    }
    bool autoUpdate = false;
    bool namesErrors = false;
    int writes = 0;

private:
    std::string m_path;
};

struct Report {
    int state;
    std::string unitType;
    std::string unitText;
};

// The main frame's observer: every message, device info and connection state reported.
class FakeObserver : public CZynOnlineDeviceObserverInterface {
public:
    void onDeviceMessage(int, const std::string& unitType, const std::string& text) override {
        messages.push_back(unitType + " " + text);
    }
    void onDeviceInfo(DeviceInfo* info) override {
        if (!info) return;
        voltages.push_back(info->getVoltage());
        infos.push_back(info->render(*info));  // as the status bar shows it after the unit
    }
    void onConnectionState(CZynMFCOnlineDeviceInterface*, int state, const std::string& unitType,
                           const std::string& unitText) override {
        reports.push_back({state, unitType, unitText});
    }
    bool reported(int state, const std::string& unitType = {}) const {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const Report& r) { return r.state == state && r.unitType == unitType; });
    }
    std::vector<int> states() const {
        std::vector<int> all;
        for (const Report& r : reports) all.push_back(r.state);
        return all;
    }
    // The reports that name a unit: state and "<type> <text>".
    std::vector<std::pair<int, std::string>> unitReports() const {
        std::vector<std::pair<int, std::string>> named;
        for (const Report& r : reports)
            if (!r.unitType.empty()) named.push_back({r.state, r.unitType + " " + r.unitText});
        return named;
    }
    std::vector<Report> reports;
    std::vector<std::string> messages;
    std::vector<std::string> infos;
    std::vector<double> voltages;
};

// The main frame's active-device service: its observers told on a change, the active device
// and unit type, the IO manager, log port and progress display the test sets.
class FakeActiveDevice : public CActiveDeviceInterface {
public:
    void addActiveDeviceObserver(CActiveDeviceObserverInterface* o) override { observers.push_back(o); }
    void removeActiveDeviceObserver(CActiveDeviceObserverInterface* o) override {
        observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
    }
    void notifyActiveDeviceObservers() override {
        ++notifications;
        for (CActiveDeviceObserverInterface* o : observers) o->activeDeviceChanged();
    }
    CZynMFCOnlineDeviceInterface* getActiveDevice() override { return device; }
    CZynSearchDeviceInterface* getSearchDevice() override { return nullptr; }
    std::string getActiveUnitType() override { return unitType; }
    std::string searchComPort() override {
        ++searches;
        return {};
    }
    CIOManagerInterface* getIOManager() override { return io; }
    CSerCheckInterface* getLogPort() override { return logPort; }
    FortschrittsanzeigeInterface* getProgressDisplay() override { return progress; }

    std::vector<CActiveDeviceObserverInterface*> observers;
    CZynMFCOnlineDeviceInterface* device = nullptr;
    std::string unitType;
    CIOManagerInterface* io = nullptr;
    CSerCheckInterface* logPort = nullptr;
    FortschrittsanzeigeInterface* progress = nullptr;
    int notifications = 0;
    int searches = 0;
};

}  // namespace framefakes
