#pragma once
// The steps of the tox-test process: small state machines the process advances once per
// 100 ms tick. The identification carries out "Connect", the measurement run
// "StartMeasurement". A step reads the answers of its tick within a time budget; a wait that
// gets its answer in the tick in which its countdown runs out is answered, not timed out.

#include "DBCommon/Variant.h"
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
    int& state() { return m_p.m_stepState; }
    // Reads lines for up to `budget` ms; `take` returns true when the line ends the reading.
    void read(std::uint32_t budget, const std::function<bool(const std::string&)>& take, bool stopAtEmpty = false);

    ZynVeqtalerProzessor& m_p;
    ParamSet m_params;
};

class ZynVeqtalerProzessor::VeqtalerAblaufFindDeviceType : public VeqtalerAblauf {
public:
    VeqtalerAblaufFindDeviceType(ZynVeqtalerProzessor& prozessor, CZynOnlineDeviceObserverInterface* observer,
                                 ParameterPoolInterface* ini)
        : VeqtalerAblauf(prozessor), m_observer(observer), m_ini(ini) {}
    bool next() override;
    bool start(const ParamSet& params) override;
    void stop() override {}

private:
    void notMendalor();
    void serialNumber(const std::string& line);

    CZynOnlineDeviceObserverInterface* m_observer;
    ParameterPoolInterface* m_ini;
};

class ZynVeqtalerProzessor::VeqtalerAblaufStartMeasurement : public VeqtalerAblauf {
public:
    explicit VeqtalerAblaufStartMeasurement(ZynVeqtalerProzessor& prozessor) : VeqtalerAblauf(prozessor) {}
    bool next() override;
    bool start(const ParamSet& params) override;
    void stop() override;

private:
    void cycleStart();
    void afterTuning();
    void fReading(const std::string& line);
    void cycleEnd(bool ok);
    void finishWithoutTransmission();
    void transmissionResult(std::string line);
    // Waits for `answer`: sends `command` with `countdown` and moves to `nextState`.
    bool await(const char* answer, const std::string& command, int countdown, int nextState);

    double m_lastF0Brightness = -1.0;
    bool m_fmBlockRunning = false;
};
