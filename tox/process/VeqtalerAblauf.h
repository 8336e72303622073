#pragma once
// The steps of the tox-test process: tables of the kit's dialogue rows the process advances once
// per 100 ms tick, their time-outs counted in ticks. The identification carries out "Connect",
// the measurement run "StartMeasurement". A step reads the answers of its tick within a time
// budget; a wait that gets its answer in the tick in which its countdown runs out is answered,
// not timed out.

#include "DBCommon/Variant.h"
#include "devices/kit/DialogueTable.h"
#include "tox/process/ZynVeqtalerProzessor.h"

class ZynVeqtalerProzessor::VeqtalerAblauf {
public:
    explicit VeqtalerAblauf(ZynVeqtalerProzessor& prozessor) : m_p(prozessor) {}
    virtual ~VeqtalerAblauf() = default;
    virtual bool next() = 0;
    virtual bool start(const ParamSet& params) = 0;
    virtual void stop() = 0;

protected:
    Step step() const { return m_p.m_stepState; }
    void go(Step step) { m_p.m_stepState = step; }
    // Fails the instruction with `code`; the process is ready again.
    void fail(int code) {
        go(Step::Ready);
        m_p.reportState(ProzessState::Failed, code);
    }
    // Reads lines for up to `budget` ms; `take` returns true when the line ends the reading.
    void read(std::uint32_t budget, const std::function<bool(const std::string&)>& take);
    // The link as the line of a dialogue table.
    DialogueLine dialogueLine();

    ZynVeqtalerProzessor& m_p;
    ParamSet m_params;
};

// The identification ("Connect") as the kit's table of rows on the link, stepped once per tick:
// the hello, the capabilities (476) that must tell a Mendalor, and the serial number that names
// the analyser and its tox-test unit. Each failure ends the instruction with its code.
class ZynVeqtalerProzessor::VeqtalerAblaufFindDeviceType : public VeqtalerAblauf {
public:
    VeqtalerAblaufFindDeviceType(ZynVeqtalerProzessor& prozessor, CZynOnlineDeviceObserverInterface* observer,
                                 ParameterPoolInterface* ini);
    bool next() override;
    bool start(const ParamSet& params) override;
    void stop() override {}

private:
    // The search begins (false: no line to search on, the instruction failed).
    bool searching();
    DialogueNext capabilities(const std::string& line);
    DialogueNext notMendalor();
    DialogueNext serialNumber(const std::string& line);
    DialogueNext failed(int code);
    // The process's step of the table's row.
    Step tableStep() const;

    CZynOnlineDeviceObserverInterface* m_observer;
    ParameterPoolInterface* m_ini;
    DialogueTable m_table;
};

// The measurement run ("StartMeasurement") as the kit's table of rows on the link, stepped once
// per tick: the session on, the LED tuning in every tuneLedCount-th run, the F0 brightness, the
// F0, Fm (with its data block), F (repeated and averaged) and transmission measurements, the
// result imported and the session off. A row waits for its answer, the next command goes out in
// the tick of the answer; a wait that runs out stops the measurement.
class ZynVeqtalerProzessor::VeqtalerAblaufStartMeasurement : public VeqtalerAblauf {
public:
    explicit VeqtalerAblaufStartMeasurement(ZynVeqtalerProzessor& prozessor);
    bool next() override;
    bool start(const ParamSet& params) override;
    void stop() override;

private:
    // The rows: commands, answers awaited, time-outs and what follows; then what the rows
    // take of their answers, do on entering, and which follow at the next tick (false: a row
    // patched is missing).
    std::vector<DialogueRow> rows();
    bool takeAnswers(std::vector<DialogueRow>& rows);
    // The process's step of the table's row.
    Step tableStep() const;

    DialogueNext cycleStart();
    DialogueNext ledValues(const std::string& line);
    DialogueNext brightness(const std::string& line);
    DialogueNext restoreBrightness();
    DialogueNext fmAnnounced(const std::string& line);
    void fmBlockLine(const std::string& line);
    // A result line or the end of a measurement: kept for the row that takes it.
    DialogueNext taken(const std::string& line, const std::string& row);
    DialogueNext fReading();
    DialogueNext transmissionResult();
    DialogueNext stopped();
    // The measurement ends with its result stored, or not (the report's code says why).
    DialogueNext cycleEnd(vqimport::Stored stored);

    DialogueTable m_table;
    std::string m_answer;
    double m_lastF0Brightness = -1.0;
};
