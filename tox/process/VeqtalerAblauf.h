#pragma once
// The steps of the tox-test process: small state machines the process advances once per
// 100 ms tick. The identification carries out "Connect", the measurement run
// "StartMeasurement". A step reads the answers of its tick within a time budget; a wait that
// gets its answer in the tick in which its countdown runs out is answered, not timed out.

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
    // One countdown call: lowers the countdown unless it has run out.
    void countDown() {
        if (m_p.m_stepCountdown != 0) --m_p.m_stepCountdown;
    }
    bool timedOut() const { return m_p.m_stepCountdown == 0; }
    Step step() const { return m_p.m_stepState; }
    void go(Step step) { m_p.m_stepState = step; }
    // Fails the instruction with `code`; the process is ready again.
    void fail(int code) {
        go(Step::Ready);
        m_p.reportState(ProzessState::Failed, code);
    }
    // Reads lines for up to `budget` ms; `take` returns true when the line ends the reading.
    void read(std::uint32_t budget, const std::function<bool(const std::string&)>& take, bool stopAtEmpty = false);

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

class ZynVeqtalerProzessor::VeqtalerAblaufStartMeasurement : public VeqtalerAblauf {
public:
    explicit VeqtalerAblaufStartMeasurement(ZynVeqtalerProzessor& prozessor) : VeqtalerAblauf(prozessor) {}
    bool next() override;
    bool start(const ParamSet& params) override;
    void stop() override;

private:
    // A step that awaits an answer and then sends the next command.
    struct Exchange {
        Step step;
        std::string awaited;
        std::string (*command)(const Measurement& m);
        int countdown;  // ticks for the answer to the command
        Step next;
    };
    static const Exchange* exchangeOf(Step step);
    // Waits for the row's answer: sends its command and moves to its next step.
    void exchange(const Exchange& row);
    // The step's reading: the first line `take` accepts, or the measurement stops when its
    // countdown runs out (or at once when `take` tells of an end without result).
    enum class Read { None, Taken, Ended };
    Read awaitOrStop(std::uint32_t budget, const std::function<Read(const std::string&)>& take, bool stopAtEmpty = false);

    void cycleStart();
    void afterTuning();
    void awaitLedValues();
    void awaitPrepared();
    void awaitBrightness();
    void setTimeF0();
    void awaitF0();
    void setTimeFm();
    void awaitFm();
    void readFmData();
    void prepareF();
    void awaitF();
    void prepareTransmission();
    void awaitTransmission();
    void fReading(const std::string& line);
    void cycleEnd(bool ok);
    void transmissionResult(std::string line);

    double m_lastF0Brightness = -1.0;
    bool m_fmBlockRunning = false;
};
