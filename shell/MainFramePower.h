#pragma once
// The main frame against the computer: keeping it awake while the device is busy, the
// suspend and resume events, the end of the session, the idle step with the log-full notice
// and the automatic start of a measurement.

#include <memory>

class CPowerManagementInterface;
class MainFrameHost;
class QDialog;
class ShellAlertLog;

class MainFramePower {
public:
    explicit MainFramePower(MainFrameHost& host);
    ~MainFramePower();
    MainFramePower(const MainFramePower&) = delete;
    MainFramePower& operator=(const MainFramePower&) = delete;

    // Keep-awake and the suspend and resume events go through this service.
    void setPowerManagement(std::unique_ptr<CPowerManagementInterface> power);
    bool hasPowerManagement() const { return m_power != nullptr; }
    // The service goes as it is, at the frame's end.
    void releasePowerManagement();
    // A power event (4 suspend, 7 resume).
    void OnPowerBroadcast(int event);
    void OnEndSession(bool ending);
    // Idle work of the frame; true while more is wanted.
    bool onIdle(int count);
    bool isLogFull();
    void keepAwake();
    bool isKeptAwake() const { return m_keepAwake; }

    // The automatic start: armed at start-up from the settings, it counts down once the
    // device reports with an online document open.
    void armAutostart(bool on) { m_autostart = on; }
    void cancelAutostart() { m_autostart = false; }
    void OnAutostartMeasurement();
    bool isAutostartPending() const { return m_autostart; }

    QDialog* autostartDelay() const { return m_autostartDelay; }
    ShellAlertLog* suspendAlerter() const { return m_suspendAlerter; }
    QDialog* logFullWarning() const { return m_logFullWarning; }

private:
    void showSuspendWarning(bool resuming);

    MainFrameHost& m_host;
    std::unique_ptr<CPowerManagementInterface> m_power;
    bool m_keepAwake = false;
    ShellAlertLog* m_suspendAlerter = nullptr;
    QDialog* m_logFullWarning = nullptr;
    bool m_logFullWarned = false;
    bool m_autostart = false;
    QDialog* m_autostartDelay = nullptr;
};
