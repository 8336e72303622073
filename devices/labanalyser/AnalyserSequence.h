#pragma once
// The measurement sequence of a laboratory analyser on the 100 ms timer: while idle it pings
// the analyser and reads the name of its active parameter set; a measurement runs the LED
// tuning, the F0, Fm (with its data block), F (repeated) and transmission phases, one command
// per tick and a countdown per awaited answer, and hands the record text of the measurement to
// the control at its end. A continuous series starts the next measurement after the interval.
//
// Every phase that waits on the analyser has a time-out (its measuring time plus a margin);
// an expired one stops the measurement.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/kit/AnalyserFit.h"
#include "devices/kit/AnalyserRecord.h"
#include "services/Timer.h"

class CFMReceiver;
class DeviceLink;

class AnalyserSequence {
public:
    // The steps by their numbers. The idle steps ping the analyser and read its parameter set;
    // a transfer holds step 15; a measurement runs from 21 to 44 and a series waits in 20.
    enum class Step : int {
        Import = 0,  // shown by the page while it imports; the sequence never runs it
        Idle = 1,
        IdleWaitPing = 3,
        IdleWaitName = 5,
        ParameterTransfer = 15,
        WaitNext = 20,
        Begin = 21,
        TuneLeds = 22,
        AwaitTuned = 23,
        AwaitTuneConfirmed = 24,
        AwaitLedValues = 25,
        AwaitPrepared = 26,
        SetTimeF0 = 27,
        AwaitTimeF0 = 29,
        AwaitF0 = 30,
        SetTimeFm = 31,
        AwaitTimeFm = 32,
        AwaitReadyFm = 33,
        AwaitFm = 34,
        ReadFmData = 35,
        PrepareF = 36,
        PrepareFOnly = 37,  // without the activity phases
        AwaitReadyF = 38,
        AwaitTimeF = 39,
        AwaitF = 40,
        PrepareTransmission = 41,
        AwaitReadyTransmission = 42,
        AwaitTimeTransmission = 43,
        AwaitTransmission = 44,
    };

    // What a measurement reads at its start ("ExternalMNDParameters").
    struct Settings {
        int tuneLedCount = 1;
        double timeF0 = 6, timeFm = 1, timeF = 5, timeTrans = 5;  // seconds
        int fRepeatCount = 1;
        double intervalMinutes = 0;
        bool activity = true;
        bool transmission = true;  // the analyser measures transmission (feature 1)
        int softwareVersion = 0;
    };

    struct Events {
        // The record text of a finished measurement.
        std::function<void(const std::string& record)> record;
        // The measurement or series ended (also after a stop); the text says why ("" done).
        std::function<void(const std::string& why)> stopped;
        // The idle ping found no analyser.
        std::function<void()> lost;
        // A new name of the analyser's active parameter set.
        std::function<void(const std::string& name)> parameterSet;
        // The Fm calculation at the end of a measurement: its "C18" part ("" none).
        std::function<std::string(AnalyserFit::Measurement& m)> calcFm;
    };

    AnalyserSequence(DeviceLink& link, TickSource tick, Events events);
    ~AnalyserSequence();
    AnalyserSequence(const AnalyserSequence&) = delete;
    AnalyserSequence& operator=(const AnalyserSequence&) = delete;

    void setNequira(bool nequira) { m_nequira = nequira; }
    void setContinuous(bool on) { m_continuous = on; }
    bool isContinuous() const { return m_continuous; }

    // Enters the first phase of a measurement with these settings.
    void start(const Settings& settings);
    // One step of the current phase (the timer's tick).
    void step();
    // Ends a running measurement or series ("500 0"); the phase becomes idle.
    void stop(const std::string& why = {});
    // A parameter transfer holds the sequence in its step until it ends (idle).
    void setParameterTransfer(bool on) { m_step = on ? Step::ParameterTransfer : Step::Idle; }

    Step phase() const { return m_step; }
    bool isIdle() const { return m_step == Step::Idle || m_step == Step::IdleWaitPing || m_step == Step::IdleWaitName; }
    bool isMeasuring() const { return m_step >= Step::WaitNext && m_step <= Step::AwaitTransmission; }
    // The display of a step in the active language ("" when it has none) and its progress.
    static std::string phaseText(Step step, int* progress = nullptr);
    const std::string& parameterSetName() const { return m_parameterSetName; }
    // Milliseconds until the next measurement of a series (step 20).
    std::uint32_t msUntilNext() const;
    // The F signals (16) and transmissions (8) of the last measurement, the Fm block.
    const double* fSignals() const { return m_signals; }
    const double* transmission() const { return m_transmission; }
    const std::vector<unsigned char>& fmData() const { return m_fmData; }
    double fmHeaderValue() const { return m_fmHeaderValue; }
    // Milliseconds since the last line sent to or read from the analyser.
    std::uint32_t silentMs() const;

private:
    // After a step: wait for the next tick, or go on with the next step at once.
    enum class Flow { Wait, GoOn };
    // A step that sends a command, or that awaits an answer and then sends one.
    struct Exchange;
    static const Exchange* exchangeOf(Step step);
    Flow exchange(const Exchange& row);
    Flow runStep();

    Flow idle();
    Flow idleWaitPing();
    Flow idleWaitName();
    Flow waitNext();
    Flow begin();
    Flow awaitLedValues();
    Flow awaitPrepared();
    Flow setTimeF0();
    Flow awaitF0();
    Flow awaitFm();
    Flow receiveFmData();
    Flow prepareF();
    Flow awaitF();
    Flow awaitTransmission();
    // Reads the last F repetition's rest; false when the measurement ended without a result.
    bool repeatF(const std::string& line);
    void addPart(std::string text);
    bool expired() const { return m_timeoutTicks == 0; }

    void countDown();
    // Reads lines within `budgetMs`; the first that begins with one of `prefixes` (its index).
    int awaitLine(std::uint32_t budgetMs, const std::vector<std::string>& prefixes, std::string& line);
    void send(const std::string& line);
    void finishMeasurement();
    // Ticks a phase waits for an answer of a measurement of `tenths`.
    static int waitTicks(int tenths);

    DeviceLink& m_link;
    TickSource m_tick;
    Events m_events;
    std::unique_ptr<CFMReceiver> m_fmReceiver;

    Step m_step = Step::Idle;
    int m_timeoutTicks = 0;
    std::uint32_t m_clockMark = 0;
    bool m_nequira = false;
    bool m_continuous = false;
    bool m_noActivity = false;
    Settings m_settings;
    int m_timeF0 = 0, m_timeFm = 0, m_timeF = 0, m_timeTrans = 0;
    int m_trimCount = 0;
    std::uint32_t m_intervalMs = 0;
    int m_measurementCount = 0;
    int m_fRepeatDone = 0;
    std::uint32_t m_lastStartTick = 0;
    std::uint32_t m_lastActivityTick = 0;
    int m_resultFlags = 0;
    std::string m_parameterSetName;
    std::vector<mndrecord::ResultPart> m_resultParts;
    mndrecord::FRepetitions m_repetitions;
    double m_signals[16] = {};
    double m_transmission[8] = {};
    std::vector<unsigned char> m_fmData;
    double m_fmHeaderValue = 0;
};
