/*
 * Links the device control to the computer's power state and session. The power service reports
 * through one handler, which sends the session's end to OnEndSession() and other events to
 * OnPowerBroadcast(), while the idle step renews the keep-awake request, checks the log and passes
 * idle time to the control. Dialogs come from the host on first need and are kept as plain
 * pointers that this class does not delete.
 */
#include "shell/MainFramePower.h"

#include <QDialog>

#include "DBCommon/Logger.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MdiFrame.h"
#include "shell/DeviceConnection.h"
#include "shell/MainFrameHost.h"
#include "shell/PowerManagement.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"

MainFramePower::MainFramePower(MainFrameHost& host) : m_host(host) {}

MainFramePower::~MainFramePower() = default;

// Leaves m_keepAwake as it was; keepAwake() copes with a null service.
void MainFramePower::releasePowerManagement() { m_power.reset(); }

void MainFramePower::setPowerManagement(std::unique_ptr<CPowerManagementInterface> power) {
    // The old service loses its handler and its keep-awake request before it is destroyed.
    if (m_power) {
        m_power->setEventHandler(nullptr);
        if (m_keepAwake) m_power->setSystemRequired(false);
    }
    m_power = std::move(power);
    // Cleared so that the next keepAwake() with a busy device asks the new service afresh.
    m_keepAwake = false;
    if (m_power) {
        m_power->setEventHandler([this](int event) {
            platform::guarded([&] {
                if (event == CPowerManagementInterface::SessionEnd) {
                    OnEndSession(true);
                } else {
                    OnPowerBroadcast(event);
                }
            });
        });
    }
}

void MainFramePower::OnPowerBroadcast(int event) {
    DeviceConnection& device = m_host.device();
    // Applies to both events: after the stop on suspend, the resume warning appears only if the
    // control still counts as busy.
    if (!device.isDeviceControlBusy()) return;
    if (event == CPowerManagementInterface::Suspend) {
        showSuspendWarning(false);
        device.deviceControl()->stopMeasurement();
    } else if (event == CPowerManagementInterface::Resume) {
        showSuspendWarning(true);
    }
}

void MainFramePower::showSuspendWarning(bool resuming) {
    if (!m_suspendAlerter) m_suspendAlerter = m_host.dialogs().makeAlertLog(&m_host.frameWindow(), ids::StrWarning, ids::DlgAlerter);
    std::string text = shellText(resuming ? ids::StrResumeWarning : ids::StrSuspendWarning);
    ZYN_LOG(LoggerInterface::WARN, "CMainFrame::showSuspendWarning", text);
    m_suspendAlerter->addMessage(text);
}

void MainFramePower::OnEndSession(bool ending) {
    if (!ending) return;
    // A busy device is only logged; the control is destroyed either way.
    if (m_host.device().isDeviceControlBusy()) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::OnEndSession", "Session ending while device busy");
    }
    (void)m_host.device().destroyDeviceControl(LastTryOccasion::End);
}

bool MainFramePower::onIdle(int) {
    bool full = isLogFull();
    // Acts on a change only, so a notice the user has closed stays closed until the log was
    // writable again in between.
    if (full != m_logFullWarned) {
        m_logFullWarned = full;
        if (full) {
            if (!m_logFullWarning) m_logFullWarning = m_host.dialogs().makeLogFullWarning(&m_host.frameWindow());
            m_logFullWarning->show();
        } else if (m_logFullWarning) {
            m_logFullWarning->hide();
        }
    }
    keepAwake();
    CZynMFCOnlineDeviceInterface* control = m_host.device().deviceControl();
    return control ? control->doIdleProcessing() : false;
}

// Finds out by trial: a logger that stays inactive after being enabled counts as full, one that
// was merely switched off becomes active and does not. The earlier state is then put back. Without
// a logger the answer is false.
bool MainFramePower::isLogFull() {
    LoggerInterface* logger = LoggerInterface::getInstance();
    if (!logger) return false;
    bool wasActive = logger->isActive();
    logger->setEnabled(true);
    bool active = logger->isActive();
    logger->setEnabled(wasActive);
    return !active;
}

void MainFramePower::keepAwake() {
    bool busy = m_host.device().isDeviceControlBusy();
    if (m_keepAwake) {
        if (busy) {
            // Repeated at each call while busy, whereas the release below is sent once.
            if (m_power) m_power->setSystemRequired(true);
        } else {
            if (m_power) m_power->setSystemRequired(false);
            m_keepAwake = false;
        }
    } else if (busy) {
        if (m_power) m_power->setSystemRequired(true);
        m_keepAwake = true;
    }
}

void MainFramePower::OnAutostartMeasurement() {
    if (m_autostart) {
        if (!m_autostartDelay) {
            platform::MdiFrameWindow& window = m_host.frameWindow();
            m_autostartDelay = m_host.dialogs().makeAutostartDelay(&window, [&window] { window.postCommand(ids::AccF5); });
        } else {
            m_autostartDelay->show();
        }
    }
    // One arming gives one countdown: later device reports do nothing until armAutostart(true) is
    // called again.
    m_autostart = false;
}
