#pragma once
// What the probe page's window shows: the ports offered and the one chosen, the status line,
// battery, probe clock, data sets, air pressure, the title and which controls are enabled.

#include <optional>
#include <string>
#include <vector>

class DeviceLink;
class ProbeImportModels;
class ProbeMeasurementRun;
class ProbePageState;
class ProbeSettings;
class ResultRecorder;
struct ProbeStatus;

// What the view reads: the page's state, its line, recorder, import models, measurement,
// settings and what the probe reported.
struct ProbePageViewParts {
    const ProbePageState& page;
    DeviceLink& link;
    const ResultRecorder& recorder;
    const ProbeImportModels& models;
    const ProbeMeasurementRun& run;
    const ProbeSettings& settings;
    const ProbeStatus& status;
};

class ProbePageView {
public:
    explicit ProbePageView(ProbePageViewParts parts);

    // The drop-down opens: the list is filled again.
    void refreshPortList();
    // The ports offered, with the one in use among them ("DEMO" for the simulated probe).
    std::vector<std::string> portList() const;
    // The port of the open line, else the one chosen.
    std::string selectedPort() const;
    // The port the user chose or the search found.
    const std::string& chosenPort() const { return m_chosenPort; }
    void setChosenPort(const std::string& port) { m_chosenPort = port; }

    bool isControlEnabled(int id) const;
    std::string statusText() const;
    // Battery (volts), clock and data-set count; empty while not connected or before the first
    // cycle. The window shows the numbers in its language.
    std::optional<double> battery() const;
    std::string clockText() const;
    std::string datasetsText() const;
    // The air pressure shown, in mbar: the one given in its dialog, else 1000.
    double airpressure() const;
    // "Kavrelscope", followed by " [unit name]" while a unit is known.
    std::string title() const;

private:
    bool isConnected() const;
    // Connected and past the first cycle.
    bool showsDevice() const;

    ProbePageViewParts m_parts;
    std::vector<std::string> m_ports;
    std::string m_chosenPort;
};
