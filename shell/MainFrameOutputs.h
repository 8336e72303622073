#pragma once
// The main frame's outputs: the serial log port with the text results of the device control,
// and the IO output manager with its analogue and relay modules. Both are made on first use;
// the frame's timer serves them.

#include <memory>
#include <string>

#include "comm/SerCheck.h"
#include "devices/kit/io/IOManager.h"
#include "shell/TextResultViewSource.h"

class CZynMFCOnlineDeviceInterface;
class MainFrameHost;

class MainFrameOutputs {
public:
    explicit MainFrameOutputs(MainFrameHost& host) : m_host(host) {}
    MainFrameOutputs(const MainFrameOutputs&) = delete;
    MainFrameOutputs& operator=(const MainFrameOutputs&) = delete;

    // The serial log port, created and opened with "logport" and "logportdcb" on first use.
    CSerCheck* getLogPort();
    // The IO output manager, created on first use with "io.xml" and connected to the ports of
    // "ioport" and "mcuport" ("portnexa" is the address of the network port "COM99").
    CIOManagerInterface* getIOManager();
    // The manager when it was made, else null.
    CIOManager* ioManager() const { return m_ioManager.get(); }

    // Hands the device control to the log port (when it is open), which rebuilds its header and
    // units lines from the control's text-result view; a view that cannot be read is logged.
    void setLogPortDevice(CZynMFCOnlineDeviceInterface* device);
    // A new control of the unit type: the log port (when it is open) follows it.
    void followDevice(const std::string& unitType, CZynMFCOnlineDeviceInterface* device);
    // The IO outputs (when made) follow the unit type.
    void followUnitType(const std::string& unitType);
    // The log port opens anew with the settings, with the control.
    void reopenLogPort(CZynMFCOnlineDeviceInterface* device);
    // The log port's requests; a lost IO line shows at once and is opened again when it is back.
    void serve();
    // The IO output manager goes first (every output to 4 mA, every relay off), then the log port.
    void close();

private:
    void attachLogPortDevice(CZynMFCOnlineDeviceInterface* device);

    MainFrameHost& m_host;
    std::unique_ptr<CIOManager> m_ioManager;
    std::unique_ptr<CTextResultViewSource> m_textViews;
    std::unique_ptr<CSerCheck> m_logPort;
};
