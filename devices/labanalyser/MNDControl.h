#pragma once
// The device control of the laboratory analysers Mendalor ("mnd") and Nequira ("nqu"), built on
// the device-control frame: the control owns the link (a serial line with five CR before every
// line, or the simulated analyser for "DEMO"), the result recorder and the start request; its
// identification runs on the link's polls; its measurement page (MNDMainPage) runs the
// sequence and stores the records. The window shows the page.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ConnectionDecorators.h"
#include "devices/frame/DeviceControlCore.h"
#include "devices/frame/Polling.h"
#include "devices/labanalyser/MNDControlCalib.h"
#include "services/UnitCatalogue.h"
#include "services/Timer.h"

class AnalyserIdentification;
class MNDMainPage;
class MNDMainPageClientInterface;

class MNDControl : public DeviceControlCore {
public:
    static constexpr unsigned kCaptionId = 40143;
    static constexpr const char* kDemoConnection = units::kDemo.data();

    // The control's window: the widget the main frame shows and the client that answers the
    // main page's dialogs (one object). The analyser's ui library makes it
    // (makeMNDControlWindow); whoever builds the control hands the maker in.
    struct Window {
        std::unique_ptr<CDeviceWindowInterface> window;
        MNDMainPageClientInterface* client = nullptr;
        MNDControlCalib::Client* calibration = nullptr;  // the calibration page's dialogs
    };
    using WindowFactory = std::function<Window(QWidget* parent, unsigned captionId, MNDControl& control)>;

    // The context's unit type ("mnd" or "nqu") chooses the simulated analyser of "DEMO".
    MNDControl(const DeviceControlContext& context, const WindowFactory& makeWindow);
    ~MNDControl() override;
    MNDControl(const MNDControl&) = delete;
    MNDControl& operator=(const MNDControl&) = delete;

    // --- the core contract ---------------------------------------------------------------------
    bool isBusy() override;
    bool isConnected(int connect) override;
    void stopMeasurement() override;
    void startMeasurement(int mode) override;
    bool doIdleProcessing() override;
    bool closeConnection() override;
    bool hasFeature(int feature) override;
    // "DEMO mode" while no analyser is connected, else the options of the measurement page.
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // --- the device search ----------------------------------------------------------------------
    // The port the user chose ("DEMO" the simulated analyser); one that cannot be opened is
    // reported with a message.
    bool choosePort(const std::string& port);
    std::string getComPort() override;
    void setComPort(const std::string& port) override;

    // --- the parts ------------------------------------------------------------------------------
    MNDMainPage* getMainPage() const { return m_mainPage.get(); }
    MNDControlCalib* getCalibrationPage() const { return m_calibPage.get(); }
    // The shown page: 0 measurement, 1 calibrations.
    void setActivePage(int page);
    int activePage() const { return m_activePage; }
    // The period of both pages' timers (tests shorten it; the waits count milliseconds).
    void setTimerInterval(int ms);
    // The pause after each transfer on a serial line, from its next opening on (null: the
    // line's own 3 ms; tests shorten it).
    void setLinePause(RS485Connection::Pause pause) { m_linePause = pause; }
    // The control's window is the active window but hidden: the main window becomes active.
    void keepMainWindowActive();
    AnalyserIdentification& identification() { return *m_identification; }
    // Device information for the main frame's status bar (the active parameter set's name).
    void sendDeviceInfo(const std::string& text);

private:
    bool isMeasuring() override;
    void endMeasurementForSearch() override;
    void onLineLost() override;
    void onOpened(const std::string& settings, bool opened) override;
    void identified(unsigned serial);
    void showPhaseProgress();

    std::string m_demoUnitType;  // the unit type the simulated analyser ("DEMO") plays
    RS485Connection::Pause m_linePause = nullptr;
    unsigned m_serial = 0;
    std::string m_deviceInfoText;  // referred to by the device information sent
    AnalyserIdentification* m_identification = nullptr;

    std::unique_ptr<MNDMainPage> m_mainPage;
    std::unique_ptr<MNDControlCalib> m_calibPage;
    int m_activePage = 0;
    Polling m_calibPolling;
};
