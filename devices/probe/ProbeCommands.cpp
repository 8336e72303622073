#include "devices/probe/ProbeCommands.h"

#include <locale>
#include <sstream>

#include "comm/Connection.h"

namespace probecmd {

namespace {

Command cmd(std::string line, std::string prefix) { return Command{std::move(line), std::move(prefix)}; }

}  // namespace

Command selectParameterSet(const std::string& name) { return cmd("134 1011 " + toDeviceText(name), ""); }
Command restart() { return cmd("134 0 0", ""); }

Command measure(Measurement kind) {
    switch (kind) {
        case Measurement::Normal: return cmd("140", "555 ");
        case Measurement::RawSignals: return cmd("140 0 0 1", "555 ");
        case Measurement::CorrectedSignals: return cmd("140 0 0 1 0 1", "555 ");
        case Measurement::F0: return cmd("140 0 0 1 0 2", "555 ");
        case Measurement::Transmission: return cmd("140 0 0 1 0 4", "555 ");
        case Measurement::Continuous: return cmd("140 1 1", "");
        case Measurement::Fm: return cmd("140 1 0 1 0 3", "555 ");
    }
    return cmd("140", "555 ");
}
Command readFmBlock() { return cmd("306", "557 "); }
Command fmPhase(bool on) { return cmd(on ? "150 1" : "150 0", "151"); }
Command prepareCalibration(int step) {
    switch (step) {
        case 0: return cmd("128", "129");
        case 1: return cmd("138 1", "139");
        default: return cmd("148", "149");
    }
}
Command sensorCalibrationMode(bool on) { return cmd(on ? "142 1" : "142 0", "143"); }
Command transmissionOffsetMode() { return cmd("208 1", "209"); }
Command setAirPressure(double bar) { return cmd("116 1 " + number(bar), ""); }

Command readSensor(Sensor s) { return cmd("146 " + std::to_string(s), "147 " + std::to_string(s) + " "); }
Command calibrateSensor(Sensor s, double required) {
    return cmd("146 " + std::to_string(s) + " " + number(required, 3), "147 " + std::to_string(s));
}

Command deleteKvfFiles() { return cmd("310 1", "311"); }

bool isResultLine(std::string_view line) { return line.substr(0, 4) == ResultLine || (!line.empty() && line[0] == ';'); }

bool supportsKvfFileDelete(std::int64_t level) { return level >= 262; }
bool supportsParameterSetList(std::int64_t level) { return level >= 265; }
bool parameterExists(int n, std::int64_t memorySize) {
    // The sample-temperature sensor flag is asked from a memory size of 463 on.
    if (n == SampleTempSensor) return memorySize >= TransmissionSensor;
    return n >= 0 && n <= memorySize;
}

std::optional<double> sensorAnswer(std::string_view line, Sensor sensor) {
    if (!isAnswerTo(line, readSensor(sensor))) return std::nullopt;
    std::istringstream in{std::string(line)};
    in.imbue(std::locale::classic());
    unsigned code = 0, which = 0;
    double value = 0.0;
    if (!(in >> code >> which >> value)) return std::nullopt;
    return value;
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
