/*
 * Runs the conversation with an idle probe as a polled state machine, where each step() does the
 * work of one state. Asking states send a command through ask() and move to a waiting state, whose
 * handler in the table of waitOf() turns a received line into the next state and often sends the
 * next command itself. The handlers fill m_status, which report() passes on at the end of a round.
 * All waits share m_countdown, which runs down only in countDown(), so that has to be called
 * alongside step(). The note is read once after Start; later rounds begin at ReadCount.
 */
#include "devices/probe/ProbeCycle.h"

#include <cmath>
#include <utility>

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/DeviceLink.h"
#include "devices/probe/InfoExtParams.h"
#include "devices/kit/InstrumentClock.h"
#include "devices/probe/ProbeCommands.h"
#include "platform/Tick.h"

using namespace probecmd;
using namespace instrumentclock;

ProbeCycle::ProbeCycle(DeviceLink& link, ProbeCycleOwner& owner, CZynOnlineDeviceObserverInterface* observer)
    : m_link(link), m_owner(owner), m_observer(observer), m_infoExt(std::make_unique<InfoExtParams>()) {}

ProbeCycle::~ProbeCycle() = default;

bool ProbeCycle::send(const std::string& line) { return m_link.send(line, 0); }

// The mark moves on by whole steps of 100 and not to `now`, so the remainder carries over: 250 ms
// after the mark give two ticks and leave 50 for the next call. The count stops at 0, which the
// waiting states take as time run out.
void ProbeCycle::countDown(std::uint32_t now) {
    while (platform::ticksSince(m_countdownMark, now) >= 100) {
        m_countdownMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

// A failed send is not handled here; it shows later as an answer that never came, once the
// countdown is at 0. A countdown of 10 is about one second.
void ProbeCycle::ask(const std::string& line, int countdown, State next) {
    (void)send(line);
    m_countdown = countdown;
    m_state = next;
}

void ProbeCycle::step() {
    using enum State;
    switch (m_state) {
        case Start:
            if (!m_link.isConnected()) return;
            // readSetNote() sends the first command only while the note object is in its own Start
            // state, so each new start needs a fresh object. This also drops the note read before.
            m_infoExt = std::make_unique<InfoExtParams>();
            m_state = ReadSetNote;
            return;
        case ReadSetNote: readSetNote(); return;
        case ReadCount: ask(readParameter(MemorySize).line, 10, WaitCount); return;
        case ReadBattery: ask(readSensor(BatteryVoltage).line, 10, WaitBattery); return;
        case ReadDatasets: ask(storedRecordCount().line, 10, WaitDatasets); return;
        case ReadDate: ask(readDate().line, 10, WaitDate); return;
        case SetClock: setClock(); return;
        // Neither sends nor reads, so the lines of a transfer are not taken away here; setState()
        // leads out again.
        case Transfer: return;
        case StartPending: m_owner.startPendingTick(); return;
        case Measuring: m_owner.measuringTick(); return;
        case DeleteKvf: ask(deleteKvfFiles().line, 20, WaitKvfDeleted); return;
        case WaitKvfDeleted: waitKvfDeleted(); return;
        default:
            if (waitOf(m_state)) {
                readCycleAnswer();
                return;
            }
            // A state with neither a case above nor a row in waitOf() begins again from Start.
            m_state = Start;
            m_countdown = 0;
    }
}

// The waits for the air-pressure flag and the two sensors go back to ReadCount, because their
// commands are sent by the handler before them and no state of their own asks them. A state that
// awaits nothing stays as it is.
void ProbeCycle::askAgain() {
    if (const Wait* wait = waitOf(m_state)) {
        m_state = wait->asks;
    } else if (m_state == State::WaitKvfDeleted) {
        m_state = State::DeleteKvf;
    }
}

// Keeps the moment in m_clockToSet, so that takeClockDate() sends the time that belongs to this
// date even if midnight passes between the two commands.
void ProbeCycle::setClock() {
    const std::tm t = localNow(1);
    m_clockToSet = oleOf(t);
    ask(setDate(t).line, 10, State::WaitClockDate);
}

// The note object leads this exchange: it supplies the commands and judges the lines, and a line
// it refuses ends the note. Running out of time also just moves on to ReadCount and does not count
// as a lost probe.
void ProbeCycle::readSetNote() {
    QELProtoProcessInterface& note = *m_infoExt;
    if (m_infoExt->getState() == InfoExtParams::Start) {
        std::string cmd = note.getNextCommand();
        if (!cmd.empty()) {
            (void)send(cmd);
            m_countdown = 10;
        }
    }
    State next = State::ReadSetNote;
    m_link.readLines(10, [&](std::string& line, std::uint32_t&) {
        // Once the note has ended, the lines left in this reading are dropped and not given to it.
        if (next != State::ReadSetNote) return true;
        if (note.processAnswer(line)) {
            std::string cmd = note.getNextCommand();
            if (!cmd.empty()) {
                (void)send(cmd);
                m_countdown = 10;
            }
        } else {
            next = State::ReadCount;
        }
        return true;
    });
    m_state = m_countdown == 0 ? State::ReadCount : next;
}

// The rows are static, so the returned pointer stays valid. WaitKvfDeleted has no row because
// waitKvfDeleted() does its own reading. Any other new waiting state needs a row, or step() sends
// it back to Start.
const ProbeCycle::Wait* ProbeCycle::waitOf(State state) {
    using enum State;
    static constexpr Wait waits[] = {
        {WaitCount, &ProbeCycle::takeCount, ReadCount},
        {WaitAirFlag, &ProbeCycle::takeAirFlag, ReadCount},
        {WaitSampleTemp, &ProbeCycle::takeSampleTemp, ReadCount},
        {WaitTransmission, &ProbeCycle::takeTransmission, ReadCount},
        {WaitBattery, &ProbeCycle::takeBattery, ReadBattery},
        {WaitDatasets, &ProbeCycle::takeDatasets, ReadDatasets},
        {WaitParam1011, &ProbeCycle::takeParam1011, ReadDatasets},
        {WaitDate, &ProbeCycle::takeDate, ReadDate},
        {WaitTime, &ProbeCycle::takeTime, ReadDate},
        {WaitClockDate, &ProbeCycle::takeClockDate, SetClock},
    };
    for (const Wait& wait : waits)
        if (wait.state == state) return &wait;
    return nullptr;
}

void ProbeCycle::readCycleAnswer() {
    const Answer answer = waitOf(m_state)->answer;
    std::optional<State> next;
    // One answer per tick: the reading ends at the first line the step takes.
    m_link.readLines(10, [&](std::string& line, std::uint32_t&) {
        next = (this->*answer)(line);
        return !next;
    });
    // An answer taken in the tick in which the countdown runs out counts as missed.
    if (m_countdown == 0) {
        answerMissed();
        return;
    }
    // Set after the handler has returned, so a state the owner sets during a callback such as
    // roundRead() is replaced by the handler's.
    if (next) m_state = *next;
}

// The round can do without the air-pressure flag and the set's name, so silence there only skips
// them. Any other missed answer goes to the owner, and m_state stays until the owner changes it.
void ProbeCycle::answerMissed() {
    switch (m_state) {
        case State::WaitAirFlag: ask(readParameter(SampleTempSensor).line, 10, State::WaitSampleTemp); return;
        case State::WaitParam1011: m_state = State::ReadDate; return;
        default: m_owner.cycleLost(); return;
    }
}

// A size of 464 leads through the air-pressure and sensor questions; 463 clears both sensor flags
// and goes straight to the battery.
std::optional<ProbeCycle::State> ProbeCycle::takeCount(const std::string& line) {
    const auto v = parameterAnswer(line, MemorySize);
    if (!v) return std::nullopt;
    m_status.paramCount = *v;
    if (*v >= 464) {
        (void)send(readParameter(AirPressureFromFirstData).line);
        m_countdown = 10;
        return State::WaitAirFlag;
    }
    m_status.sampleTempSensor = m_status.transmissionSensor = false;
    return State::ReadBattery;
}

// The owner is called only when a readable flag differs from its own. A bare answer code moves on
// without touching the flag, while an answer carrying other values is passed over and the wait
// continues.
std::optional<ProbeCycle::State> ProbeCycle::takeAirFlag(const std::string& line) {
    const Command air = readParameter(AirPressureFromFirstData);
    if (!isAnswerTo(line, anyAnswer(air))) return std::nullopt;
    if (isAnswerTo(line, air)) {
        const auto v = parameterAnswer(line, AirPressureFromFirstData);
        if (v && (*v != 0) != m_owner.airpressureFromFirstData()) m_owner.followAirpressureFlag();
    } else if (isAnswerWithValues(line, air) && !isBareAnswer(line, air)) {
        return std::nullopt;
    }
    (void)send(readParameter(SampleTempSensor).line);
    m_countdown = 10;
    return State::WaitSampleTemp;
}

std::optional<ProbeCycle::State> ProbeCycle::takeSampleTemp(const std::string& line) {
    const auto v = parameterAnswer(line, SampleTempSensor);
    if (!v) return std::nullopt;
    m_status.sampleTempSensor = *v != 0;
    m_status.transmissionSensor = false;
    (void)send(readParameter(TransmissionSensor).line);
    m_countdown = 10;
    return State::WaitTransmission;
}

std::optional<ProbeCycle::State> ProbeCycle::takeTransmission(const std::string& line) {
    const auto v = parameterAnswer(line, TransmissionSensor);
    if (!v) return std::nullopt;
    m_status.transmissionSensor = *v != 0;
    return State::ReadBattery;
}

std::optional<ProbeCycle::State> ProbeCycle::takeBattery(const std::string& line) {
    if (!isAnswerTo(line, readSensor(BatteryVoltage))) return std::nullopt;
    // A voltage that does not read keeps the former value, yet the answer still makes the device
    // ready.
    if (const auto volts = sensorAnswer(line, BatteryVoltage)) m_status.battery = *volts;
    m_status.deviceReady = true;
    return State::ReadDatasets;
}

std::optional<ProbeCycle::State> ProbeCycle::takeDatasets(const std::string& line) {
    // A result line that is still coming in restarts the wait, so it does not use up the time of
    // the count's answer.
    if (line.starts_with(ResultLine)) {
        m_countdown = 10;
        return std::nullopt;
    }
    if (!isAnswerWithValues(line, storedRecordCount())) return std::nullopt;
    unsigned v = 0;
    if (answerValue(line, v)) m_status.datasets = v;
    (void)send(readParameter(ParameterSetName).line);
    return State::WaitParam1011;
}

std::optional<ProbeCycle::State> ProbeCycle::takeParam1011(const std::string& line) {
    if (!isAnswerTo(line, anyAnswer(readParameter(ParameterSetName)))) return std::nullopt;
    m_status.param1011 = parameterSetNameAnswer(line);
    m_status.paramSetDate = m_infoExt->getDate();
    m_status.paramSetName = m_infoExt->getName();
    return State::ReadDate;
}

std::optional<ProbeCycle::State> ProbeCycle::takeDate(const std::string& line) {
    if (!isAnswerWithValues(line, readDate())) return std::nullopt;
    const auto d = dateAnswer(line);
    // A date that does not read becomes 0.0 and is then raised to kUnixEpoch, so takeTime() has a
    // valid day to add to.
    m_status.deviceClock =
        d ? oleDate(static_cast<int>((*d)[0]), static_cast<int>((*d)[1]), static_cast<int>((*d)[2])) : 0.0;
    if (m_status.deviceClock < kUnixEpoch) m_status.deviceClock = kUnixEpoch;
    (void)send(readTime().line);
    m_countdown = 10;
    return State::WaitTime;
}

std::optional<ProbeCycle::State> ProbeCycle::takeTime(const std::string& line) {
    if (!isAnswerWithValues(line, readTime())) return std::nullopt;
    // Adds the time as a fraction of a day: 06:00:00 is 21600 / 86400 = 0.25.
    if (const auto t = timeAnswer(line)) m_status.deviceClock += ((*t)[0] * 3600.0 + (*t)[1] * 60.0 + (*t)[2]) / 86400.0;
    report();
    return State::ReadCount;
}

std::optional<ProbeCycle::State> ProbeCycle::takeClockDate(const std::string& line) {
    if (!isAnswerWithValues(line, readDate())) return std::nullopt;
    // Rounding to whole seconds removes the floating-point error of the day fraction: 0.75 gives
    // 64800 s, hence 18:00:00. The answer to setTime() is not awaited; the round goes on at
    // ReadCount.
    const int secs = static_cast<int>(std::round((m_clockToSet - std::floor(m_clockToSet)) * 86400.0));
    std::tm t{};
    t.tm_hour = secs / 3600;
    t.tm_min = (secs / 60) % 60;
    t.tm_sec = secs % 60;
    (void)send(setTime(t).line);
    return State::ReadCount;
}

void ProbeCycle::report() {
    ProbeStatus& s = m_status;
    if (m_observer) {
        const bool withNote = s.paramSetDate != 0.0 && !s.paramSetName.empty();
        // The counter moves only when a note is there: two reports carry battery and clock, the
        // third carries the note instead.
        if (withNote && ++m_infoReports >= 3) {
            m_infoReports = 0;
            DeviceInfo info(s.paramSetDate, &s.paramSetName);
            m_observer->onDeviceInfo(&info);
        } else {
            DeviceInfo info(s.battery, s.deviceClock, &s.param1011);
            m_observer->onDeviceInfo(&info);
        }
    }
    const double difference = oleOf(localNow(0)) - std::round(s.deviceClock * 86400.0) / 86400.0;
    // The difference is in days, so it is turned into minutes. The small margin keeps exactly five
    // minutes from counting: 300 s apart is no deviation, 301 s is, whether the probe is ahead or
    // behind.
    s.clockDeviates = std::fabs(difference) * 24.0 * 60.0 > 5.0 + 1e-6;
    m_owner.roundRead();
}

void ProbeCycle::waitKvfDeleted() {
    bool done = false;
    m_link.readLines(10, [&](std::string& line, std::uint32_t&) {
        if (isAnswerWithValues(line, deleteKvfFiles())) {
            // Position 4 skips the three-digit code and the blank, as in "311 no file". Other text
            // is only logged; the files still count as deleted.
            if (line.compare(4, 7, "no file") != 0) {
                ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnDelKVF",
                        "Unexpected answer to delete command: " + line.substr(4));
            }
            m_owner.kvfFilesDeleted(true);
        } else if (hasCodeAndValues(line, UnknownCommand)) {
            ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnDelKVF", "Device does not support KVF file deletion");
            m_owner.kvfFilesDeleted(false);
        } else {
            return true;
        }
        done = true;
        return false;
    });
    if (done) {
        m_state = State::ReadCount;
    } else if (m_countdown == 0) {
        m_owner.cycleLost();
    }
}
