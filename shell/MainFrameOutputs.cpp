/*
 * Builds the serial log port and the IO output manager when a caller first asks for them, and
 * keeps them in step with the device control and its unit type. Only the two getters create
 * anything; the follow, reopen and serve calls skip an output that does not exist yet. A control
 * reaches the log port through one private method, which keeps the failure of its text-result view
 * from reaching the caller.
 */
#include "shell/MainFrameOutputs.h"

#include "DBCommon/Logger.h"
#include "services/AppDirs.h"
#include "shell/DeviceConnection.h"
#include "shell/MainFrameHost.h"
#include "shell/StartupSettings.h"
#include "shell/ZyntharApp.h"

CSerCheck* MainFrameOutputs::getLogPort() {
    if (!m_logPort) {
        CNLSHelperInterface* nls = CZyntharApp::instance() ? CZyntharApp::instance()->nlsHelper() : nullptr;
        m_textViews = std::make_unique<CTextResultViewSource>(nls);
        // The port works with a raw pointer to the view source, so the source is made first; being
        // declared before the port, it is also destroyed after it.
        m_logPort = std::make_unique<CSerCheck>(m_textViews.get());
        m_logPort->open(iniText("logport", ""), iniText("logportdcb", ""));
        m_logPort->setUnitType(m_host.device().deviceUnitType());
        attachLogPortDevice(m_host.device().deviceControl());
    }
    return m_logPort.get();
}

// Uses m_logPort unchecked, so callers test or create it first.
void MainFrameOutputs::attachLogPortDevice(CZynMFCOnlineDeviceInterface* device) {
    try {
        m_logPort->setDevice(device);
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::attachLogPortDevice",
                std::string("log port: no text-result view: ") + e.what());
    }
}

void MainFrameOutputs::setLogPortDevice(CZynMFCOnlineDeviceInterface* device) {
    if (m_logPort) attachLogPortDevice(device);
}

void MainFrameOutputs::followDevice(const std::string& unitType, CZynMFCOnlineDeviceInterface* device) {
    if (!m_logPort) return;
    m_logPort->setUnitType(unitType);
    attachLogPortDevice(device);
}

void MainFrameOutputs::followUnitType(const std::string& unitType) {
    if (m_ioManager) m_ioManager->setUnitType(unitType);
}

void MainFrameOutputs::reopenLogPort(CZynMFCOnlineDeviceInterface* device) {
    if (!m_logPort) return;
    m_logPort->open(iniText("logport", ""), iniText("logportdcb", ""));
    attachLogPortDevice(device);
}

CIOManagerInterface* MainFrameOutputs::getIOManager() {
    if (!m_ioManager) {
        m_ioManager = std::make_unique<CIOManager>(resolveUserFile(getUserDataDir() + "io.xml"), iniText("portnexa", ""));
        m_ioManager->setUnitType(iniText("unittype", "null"));
        m_ioManager->connect(iniText("ioport", ""), false);
        const std::string mcuPort = iniText("mcuport", "");
        // An empty "mcuport" means no second connection, whereas "ioport" is passed on even when
        // empty.
        if (!mcuPort.empty()) m_ioManager->connect(mcuPort, true);
    }
    return m_ioManager.get();
}

void MainFrameOutputs::serve() {
    if (m_logPort) m_logPort->processRequests();
    if (m_ioManager) m_ioManager->checkLines();
}

void MainFrameOutputs::close() {
    // Both pointers are null afterwards: serve() then does nothing, but a getter called later
    // would create its output again.
    m_ioManager.reset();
    m_logPort.reset();
}
