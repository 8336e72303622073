#include "devices/probe/ProbeCommands.h"

#include "comm/Connection.h"

namespace probecmd {

namespace {

Command cmd(std::string line, std::string prefix) { return Command{std::move(line), std::move(prefix)}; }

}  // namespace

Command selectParameterSet(const std::string& name) { return instrcmd::selectParameterSet(toDeviceText(name)); }

Command setAirPressure(double bar) { return cmd("116 1 " + number(bar), ""); }

Command deleteKvfFiles() { return cmd("310 1", "311"); }


bool supportsKvfFileDelete(std::int64_t level) { return level >= 262; }
bool supportsParameterSetList(std::int64_t level) { return level >= 265; }
bool parameterExists(int n, std::int64_t memorySize) {
    // The sample-temperature sensor flag is asked from a memory size of 463 on.
    if (n == SampleTempSensor) return memorySize >= TransmissionSensor;
    return n >= 0 && n <= memorySize;
}

std::string parameterSetNameAnswer(std::string_view line) {
    constexpr std::string_view prefix = "135 1011 ";
    return line.starts_with(prefix) && line.size() > prefix.size() ? std::string(line.substr(prefix.size())) : std::string();
}

std::string connectionText(std::string& port) {
    if (const std::size_t at = port.find("name:"); at != std::string::npos) {
        // A whole connection text: used as it stands, its name is the port.
        const std::string text = port;
        port = port.substr(at + 5);
        port = port.substr(0, port.find(';'));
        return text;
    }
    return makeConnectionText(port, 19200);
}

}  // namespace probecmd
