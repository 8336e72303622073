#include "devices/probe/ProbeCycle.h"

#include <cmath>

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

void ProbeCycle::countDown(std::uint32_t now) {
    while (platform::ticksSince(m_countdownMark, now) >= 100) {
        m_countdownMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

void ProbeCycle::step() {
    switch (m_state) {
        case Start:
            if (!m_link.isConnected()) break;
            m_infoExt = std::make_unique<InfoExtParams>();
            m_state = ReadSetNote;
            break;
        case ReadSetNote: readSetNote(); break;
        case ReadCount:
            (void)send(readParameter(MemorySize).line);
            m_countdown = 10;
            m_state = WaitCount;
            break;
        case WaitCount:
        case WaitAirFlag:
        case WaitSampleTemp:
        case WaitTransmission:
        case WaitBattery:
        case WaitDatasets:
        case WaitParam1011:
        case WaitDate:
        case WaitTime:
        case WaitClockDate: readCycleAnswer(); break;
        case ReadBattery:
            (void)send(readSensor(BatteryVoltage).line);
            m_countdown = 10;
            m_state = WaitBattery;
            break;
        case ReadDatasets:
            (void)send(storedRecordCount().line);
            m_countdown = 10;
            m_state = WaitDatasets;
            break;
        case ReadDate:
            (void)send(readDate().line);
            m_countdown = 10;
            m_state = WaitDate;
            break;
        case SetClock: {
            const std::tm t = localNow(1);
            m_clockToSet = oleOf(t);
            (void)send(setDate(t).line);
            m_countdown = 10;
            m_state = WaitClockDate;
            break;
        }
        case Transfer: break;
        case StartPending: m_owner.startPendingTick(); break;
        case Measuring: m_owner.measuringTick(); break;
        case DeleteKvf:
            (void)send(deleteKvfFiles().line);
            m_countdown = 20;
            m_state = WaitKvfDeleted;
            break;
        case WaitKvfDeleted: waitKvfDeleted(); break;
        default:
            m_state = Start;
            m_countdown = 0;
            break;
    }
}

void ProbeCycle::readSetNote() {
    QELProtoProcessInterface& note = *m_infoExt;
    if (m_infoExt->getState() == InfoExtParams::Start) {
        std::string cmd = note.getNextCommand();
        if (!cmd.empty()) {
            (void)send(cmd);
            m_countdown = 10;
        }
    }
    int next = ReadSetNote;
    m_link.readLines(10, [&](std::string& line, std::uint32_t&) {
        if (next != ReadSetNote) return true;
        if (note.processAnswer(line)) {
            std::string cmd = note.getNextCommand();
            if (!cmd.empty()) {
                (void)send(cmd);
                m_countdown = 10;
            }
        } else {
            next = ReadCount;
        }
        return true;
    });
    m_state = m_countdown == 0 ? ReadCount : next;
}

void ProbeCycle::readCycleAnswer() {
    int next = m_state;
    ProbeStatus& s = m_status;
    m_link.readLines(10, [&](std::string& line, std::uint32_t&) {
        switch (next) {
            case WaitCount: {
                const auto v = parameterAnswer(line, MemorySize);
                if (!v) return true;
                s.paramCount = *v;
                if (*v >= 464) {
                    (void)send(readParameter(AirPressureFromFirstData).line);
                    m_countdown = 10;
                    next = WaitAirFlag;
                } else {
                    s.sampleTempSensor = s.transmissionSensor = false;
                    next = ReadBattery;
                }
                return false;
            }
            case WaitAirFlag:
                if (!line.starts_with("135")) return true;
                if (isAnswerTo(line, readParameter(AirPressureFromFirstData))) {
                    const auto v = parameterAnswer(line, AirPressureFromFirstData);
                    if (v && (*v != 0) != m_owner.airpressureFromFirstData()) m_owner.followAirpressureFlag();
                } else if (line.starts_with("135 ")) {
                    return true;
                }
                (void)send(readParameter(SampleTempSensor).line);
                m_countdown = 10;
                next = WaitSampleTemp;
                return false;
            case WaitSampleTemp: {
                const auto v = parameterAnswer(line, SampleTempSensor);
                if (!v) return true;
                s.sampleTempSensor = *v != 0;
                s.transmissionSensor = false;
                (void)send(readParameter(TransmissionSensor).line);
                m_countdown = 10;
                next = WaitTransmission;
                return false;
            }
            case WaitTransmission: {
                const auto v = parameterAnswer(line, TransmissionSensor);
                if (!v) return true;
                s.transmissionSensor = *v != 0;
                next = ReadBattery;
                return false;
            }
            case WaitBattery:
                if (!isAnswerTo(line, readSensor(BatteryVoltage))) return true;
                if (const auto volts = sensorAnswer(line, BatteryVoltage)) s.battery = *volts;
                s.deviceReady = true;
                next = ReadDatasets;
                return false;
            case WaitDatasets: {
                if (line.starts_with(ResultLine)) {
                    m_countdown = 10;
                    return true;
                }
                if (!line.starts_with("301 ")) return true;
                unsigned v = 0;
                if (answerValue(line, v)) s.datasets = v;
                (void)send(readParameter(ParameterSetName).line);
                next = WaitParam1011;
                return false;
            }
            case WaitParam1011:
                if (!line.starts_with("135")) return true;
                s.param1011 = parameterSetNameAnswer(line);
                s.paramSetDate = m_infoExt->getDate();
                s.paramSetName = m_infoExt->getName();
                next = ReadDate;
                return false;
            case WaitDate: {
                if (!line.starts_with("101 ")) return true;
                const auto d = dateAnswer(line);
                s.deviceClock = d ? oleDate(static_cast<int>((*d)[0]), static_cast<int>((*d)[1]), static_cast<int>((*d)[2]))
                                  : 0.0;
                if (s.deviceClock < kUnixEpoch) s.deviceClock = kUnixEpoch;
                (void)send(readTime().line);
                m_countdown = 10;
                next = WaitTime;
                return false;
            }
            case WaitTime: {
                if (!line.starts_with("103 ")) return true;
                if (const auto t = timeAnswer(line)) s.deviceClock += ((*t)[0] * 3600.0 + (*t)[1] * 60.0 + (*t)[2]) / 86400.0;
                report();
                next = ReadCount;
                return false;
            }
            case WaitClockDate: {
                if (!line.starts_with("101 ")) return true;
                const int secs = static_cast<int>(std::round((m_clockToSet - std::floor(m_clockToSet)) * 86400.0));
                std::tm t{};
                t.tm_hour = secs / 3600;
                t.tm_min = (secs / 60) % 60;
                t.tm_sec = secs % 60;
                (void)send(setTime(t).line);
                next = ReadCount;
                return false;
            }
            default: return false;
        }
    });
    if (m_countdown == 0) {
        switch (m_state) {
            case WaitAirFlag:
                (void)send(readParameter(SampleTempSensor).line);
                m_countdown = 10;
                next = WaitSampleTemp;
                break;
            case WaitParam1011: next = ReadDate; break;
            default: m_owner.cycleLost(); return;
        }
    }
    m_state = next;
}

void ProbeCycle::report() {
    ProbeStatus& s = m_status;
    if (m_observer) {
        const bool withNote = s.paramSetDate != 0.0 && !s.paramSetName.empty();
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
    s.clockDeviates = std::fabs(difference) * 24.0 * 60.0 > 5.0 + 1e-6;
    m_owner.roundRead();
}

void ProbeCycle::waitKvfDeleted() {
    bool done = false;
    m_link.readLines(10, [&](std::string& line, std::uint32_t&) {
        if (isAnswerTo(line, deleteKvfFiles()) && line.starts_with("311 ")) {
            if (line.compare(4, 7, "no file") != 0) {
                ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnDelKVF",
                        "Unexpected answer to delete command: " + line.substr(4));
            }
            m_owner.kvfFilesDeleted(true);
        } else if (isUnknownCommand(line) && line.starts_with("801 ")) {
            ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnDelKVF", "Device does not support KVF file deletion");
            m_owner.kvfFilesDeleted(false);
        } else {
            return true;
        }
        done = true;
        return false;
    });
    if (done) {
        m_state = ReadCount;
    } else if (m_countdown == 0) {
        m_owner.cycleLost();
    }
}
