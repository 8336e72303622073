#pragma once
// The IO output manager: finds the ADAM-4000 modules on the IO port and the MCU port, drives
// their 4-20 mA outputs and relays, keeps the watchdog and sample-channel relays, and keeps
// the configuration of every output channel per unit type in "io.xml".
//
// "io.xml": an "IOConfigs" root with one "IOConfig" element per unit type ("unittype"
// attribute) holding "AOut" and "DOut" lists of "Channel" elements. A store replaces only the
// element of the current unit type, byte for byte leaving the rest of the file; attribute
// values are escaped; the new text goes to "io.xml.bak", which then replaces "io.xml". A file
// that does not parse is never rewritten: the store fails and the file stays as it is.
//
// The port "COM99" is the network serial port: a TCP connection to the "host:port" that the
// manager is given (ini key "portnexa"); without one it is not available and `connect` fails
// with a log line saying so.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceSearch.h"
#include "devices/kit/io/ADAM4000.h"
#include "platform/Tick.h"
#include "services/Timer.h"

class CConnectionInterface;
class CConnectionState;
class CIOModuleInterface;
class RS232Connection;

constexpr std::uint32_t kNoIOChannel = 0xFFFFFFFFu;

struct AOutChannelConfig {
    std::uint32_t id = kNoIOChannel;
    std::string src;
    std::string datafilter;
    double lowerbound = 0.0;
    double upperbound = 1.0;
};

struct DOutChannelConfig {
    std::uint32_t id = kNoIOChannel;
    std::string src;
    std::string datafilter;
    bool onMcuPort = false;  // filled when handed out, never stored
};

class CIOManagerInterface {
public:
    virtual ~CIOManagerInterface() = default;
    virtual bool connect(const std::string& port, bool mcuOnly) = 0;
    virtual void resetOutputs() = 0;
    virtual bool setUnitType(const std::string& unitType) = 0;
    virtual unsigned getAOutCount() = 0;
    virtual unsigned getDOutCount() = 0;
    virtual AOutChannelConfig getAOutChannel(std::uint32_t id) = 0;
    virtual bool setAOutChannel(std::uint32_t id, const AOutChannelConfig& config) = 0;
    virtual DOutChannelConfig getDOutChannel(std::uint32_t id) = 0;
    virtual bool setDOutChannel(std::uint32_t id, const DOutChannelConfig& config) = 0;
    virtual void updateWatchdog(bool stopped) = 0;
    virtual bool selectSampleChannel(unsigned key) = 0;
    virtual bool setAOut(unsigned channel, double milliAmps) = 0;
    virtual bool setDOut(unsigned channel, bool on, int tries) = 0;
    virtual bool trimAOut(unsigned channel, int counts) = 0;
    virtual bool storeAOutTrim(unsigned channel) = 0;
};

class CIOManager : public CIOManagerInterface, public CZynSearchDeviceInterface {
public:
    // Nothing is read or opened. `networkPort` is the "host:port" of "COM99" (may be empty).
    explicit CIOManager(std::string configPath, std::string networkPort = {});
    ~CIOManager() override;
    CIOManager(const CIOManager&) = delete;
    CIOManager& operator=(const CIOManager&) = delete;

    // Timing of the modules found by the next connect.
    void setModuleTiming(const CADAM4000::Timing& timing) { m_moduleTiming = timing; }
    // The pause after each transfer on the serial lines opened from now on (null: the line's
    // own; tests shorten it).
    void setLinePause(void (*pause)()) { m_linePause = pause; }
    // The clock of the lost line's retries and the watchdog's period (null: the real one).
    void setClock(TickSource tick) { m_tick = tick ? tick : &platform::tickCount; }

    bool connect(const std::string& port, bool mcuOnly) override;
    void resetOutputs() override;
    bool setUnitType(const std::string& unitType) override;
    unsigned getAOutCount() override { return static_cast<unsigned>(m_aoutTable.size()); }
    unsigned getDOutCount() override { return static_cast<unsigned>(m_doutTable.size()); }
    AOutChannelConfig getAOutChannel(std::uint32_t id) override;
    bool setAOutChannel(std::uint32_t id, const AOutChannelConfig& config) override;
    DOutChannelConfig getDOutChannel(std::uint32_t id) override;
    bool setDOutChannel(std::uint32_t id, const DOutChannelConfig& config) override;
    void updateWatchdog(bool stopped) override;
    bool selectSampleChannel(unsigned key) override;
    bool setAOut(unsigned channel, double milliAmps) override;
    bool setDOut(unsigned channel, bool on, int tries) override;
    bool trimAOut(unsigned channel, int counts) override;
    bool storeAOutTrim(unsigned channel) override;

    // The device search, as the options page of the IO modules uses it.
    const std::vector<std::string>* getPortList(bool rescan) override;
    // "name:<port>;...[;mcuonly:true]"; false when the text does not fit or the port does
    // not open. The baud rate is ignored: the modules answer at 9600.
    bool open(const std::string& settings) override;
    bool pollConnection(CZynSearchDeviceClientInterface*) override { return false; }
    bool addConnectionClient(CZynSearchDeviceClientInterface*) override { return false; }
    void removeConnectionClient(CZynSearchDeviceClientInterface*) override {}
    // The last scan found channels.
    bool isDeviceFound() override;
    std::string getSearchStatusText() override;
    // The connection state becomes unconnected.
    void closeSearchConnection() override;
    std::string getComPort() override { return m_portNames.empty() ? std::string() : m_portNames.back(); }
    void setComPort(const std::string& port) override {
        if (!m_portNames.empty()) m_portNames.back() = port;
    }

    // Watches the lines (the main frame calls it on its timer): a line that went away sets
    // the state to unconnected at once and is opened again, with its modules, when it is back.
    // True while every port connected is in order.
    bool checkLines();
    int getConnectionState() const;
    const std::string& getUnitType() const { return m_unitType; }

    // The element of one unit type as it is written into "io.xml" (without line break after).
    static std::string buildConfigElement(const std::string& unitType, const std::vector<AOutChannelConfig>& aout,
                                          const std::vector<DOutChannelConfig>& dout);
    static const char* baseText();

private:
    struct Port {
        std::unique_ptr<CConnectionInterface> connection;
        RS232Connection* line = nullptr;  // the serial line inside, when it is one
    };

    void disconnect();
    void scanModules(Port& port);
    std::unique_ptr<CConnectionInterface> makeConnection(const std::string& port, RS232Connection*& line);
    bool readConfigFile();
    bool writeConfigFile();
    void removeDuplicateSampleSource(std::uint32_t id, const DOutChannelConfig& config);
    void buildSampleChannelMap();
    void buildWatchdogList();
    void switchWatchdog(std::uint32_t now);
    // Runs a module command; a lost line is noted and gives false.
    template <typename F>
    bool guarded(F&& command);
    void lineLost();

    std::string m_unitType;
    std::string m_configPath;
    std::string m_networkPort;
    std::vector<AOutChannelConfig> m_aoutConfigs;
    std::vector<DOutChannelConfig> m_doutConfigs;
    std::vector<Port> m_ports;
    std::unique_ptr<CConnectionState> m_state;
    std::vector<std::unique_ptr<CIOModuleInterface>> m_modules;
    std::vector<CIOModuleInterface*> m_aoutTable;
    std::vector<CIOModuleInterface*> m_doutTable;
    std::vector<bool> m_doutOnMcu;
    std::map<unsigned, std::uint32_t> m_sampleChannels;
    std::vector<std::uint32_t> m_watchdogs;
    int m_selectedSampleOutput = -1;
    bool m_watchdogState = false;
    bool m_lastWatchdogFlag = false;
    std::uint32_t m_lastWatchdogSwitch = 0;
    std::vector<std::string> m_portNames;
    int m_channelAt4mA = -1;
    int m_channelAt20mA = -1;
    unsigned m_countBeforeScan = 0;
    bool m_mcuFlag = false;
    CADAM4000::Timing m_moduleTiming;
    void (*m_linePause)() = nullptr;
    // The ports asked for last (IO port, MCU port), reopened after a lost line.
    std::string m_ioPort;
    std::string m_mcuPort;
    bool m_lineLost = false;
    std::uint32_t m_lastRetry = 0;
    TickSource m_tick = &platform::tickCount;
};
