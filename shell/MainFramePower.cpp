// The main frame against the computer: keeping it awake while the device is busy, the
// suspend and resume events, the end of the session, the idle step and the automatic start.

#include <QDialog>

#include "DBCommon/Logger.h"
#include "platform/ui/Guard.h"
#include "shell/MainFrame.h"
#include "shell/PowerManagement.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"

void CMainFrame::setPowerManagement(std::unique_ptr<CPowerManagementInterface> power) {
    if (m_power) {
        m_power->setEventHandler(nullptr);
        if (m_keepAwake) m_power->setSystemRequired(false);
    }
    m_power = std::move(power);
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

void CMainFrame::OnPowerBroadcast(int event) {
    if (!isDeviceControlBusy()) return;
    if (event == CPowerManagementInterface::Suspend) {
        showSuspendWarning(false);
        m_deviceControl->stopMeasurement();
    } else if (event == CPowerManagementInterface::Resume) {
        showSuspendWarning(true);
    }
}

void CMainFrame::showSuspendWarning(bool resuming) {
    if (!m_suspendAlerter) m_suspendAlerter = m_dialogs.makeAlertLog(this, ids::StrWarning, ids::DlgAlerter);
    std::string text = shellText(resuming ? ids::StrResumeWarning : ids::StrSuspendWarning);
    ZYN_LOG(LoggerInterface::WARN, "CMainFrame::showSuspendWarning", text);
    m_suspendAlerter->addMessage(text);
}

void CMainFrame::OnEndSession(bool ending) {
    if (!ending) return;
    if (isDeviceControlBusy()) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::OnEndSession", "Session ending while device busy");
    }
    destroyDeviceControl();
}

bool CMainFrame::onIdle(int) {
    bool full = isLogFull();
    if (full != m_logFullWarned) {
        m_logFullWarned = full;
        if (full) {
            if (!m_logFullWarning) m_logFullWarning = m_dialogs.makeLogFullWarning(this);
            m_logFullWarning->show();
        } else if (m_logFullWarning) {
            m_logFullWarning->hide();
        }
    }
    keepAwake();
    return m_deviceControl ? m_deviceControl->doIdleProcessing() : false;
}

bool CMainFrame::isLogFull() {
    LoggerInterface* logger = LoggerInterface::getInstance();
    if (!logger) return false;
    bool wasActive = logger->isActive();
    logger->setEnabled(true);
    bool active = logger->isActive();
    logger->setEnabled(wasActive);
    return !active;
}

void CMainFrame::keepAwake() {
    bool busy = isDeviceControlBusy();
    if (m_keepAwake) {
        if (busy) {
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

void CMainFrame::OnAutostartMeasurement() {
    if (m_autostart) {
        if (!m_autostartDelay) {
            m_autostartDelay = m_dialogs.makeAutostartDelay(this, [this] { postCommand(ids::AccF5); });
        } else {
            m_autostartDelay->show();
        }
    }
    m_autostart = false;
}
