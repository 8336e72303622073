#include "devices/labanalyser/AnalyserSequence.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "DBCommon/Logger.h"
#include "DBCommon/SaturatingCast.h"
#include "devices/frame/DeviceLink.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/InstrumentTexts.h"
#include "platform/Tick.h"

using namespace mndcmd;

namespace {
constexpr int kLongWait = 3000;     // ticks: LED tuning and the analyser's preparation
constexpr int kConfirmWait = 20;    // ticks: a measuring time confirmed
constexpr int kResultMargin = 100;  // ticks beyond the measuring time for its result
constexpr std::uint32_t kReadMs = 10;
}  // namespace

AnalyserSequence::AnalyserSequence(DeviceLink& link, TickSource tick, Events events)
    : m_link(link), m_tick(tick ? tick : &platform::tickCount), m_events(std::move(events)) {
    m_clockMark = m_tick();
    for (double& t : m_transmission) t = std::numeric_limits<double>::quiet_NaN();
}

AnalyserSequence::~AnalyserSequence() = default;

int AnalyserSequence::waitTicks(int tenths) { return std::max(tenths, 0) + kResultMargin; }

std::string AnalyserSequence::phaseText(int phase, int* progress) {
    struct Row {
        int code;
        std::uint32_t textId;
        int progress;
    };
    static constexpr Row rows[] = {{1, 40165, 0},  {0, 33140, 0},  {23, 40166, 10}, {29, 40167, 20},
                                   {31, 40168, 40}, {38, 40169, 60}, {41, 40170, 80}, {20, 40171, 100}};
    for (const Row& r : rows) {
        if (r.code != phase) continue;
        if (progress) *progress = r.progress;
        return instrumentText(r.textId);
    }
    return {};
}

std::uint32_t AnalyserSequence::msUntilNext() const {
    const std::uint32_t passed = platform::ticksSince(m_lastStartTick, m_tick());
    return passed >= m_intervalMs ? 0 : m_intervalMs - passed;
}

void AnalyserSequence::countDown() {
    const std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_timeoutTicks > 0) --m_timeoutTicks;
    }
}

void AnalyserSequence::send(const std::string& line) {
    m_lastActivityTick = m_tick();
    (void)m_link.send(line);
}

std::uint32_t AnalyserSequence::silentMs() const { return platform::ticksSince(m_lastActivityTick, m_tick()); }

int AnalyserSequence::awaitLine(std::uint32_t budgetMs, const std::vector<std::string>& prefixes, std::string& line) {
    int found = -1;
    m_link.readLines(budgetMs, [&](std::string& answer, std::uint32_t&) {
        if (!answer.empty()) m_lastActivityTick = m_tick();
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            if (startsWith(answer, prefixes[i])) {
                found = static_cast<int>(i);
                line = answer;
                return false;
            }
        }
        return true;
    });
    return found;
}

void AnalyserSequence::start(const Settings& s) {
    m_settings = s;
    m_timeF0 = tenthsOf(s.timeF0);
    m_timeFm = tenthsOf(s.timeFm);
    m_timeF = tenthsOf(s.timeF);
    m_timeTrans = tenthsOf(s.timeTrans);
    m_trimCount = trimCountFor(s.fRepeatCount);
    // An interval beyond the tick counter's range waits as long as the counter can tell.
    m_intervalMs = saturatingCast<std::uint32_t>(s.intervalMinutes * 60000.0);
    m_resultFlags = 0;
    m_measurementCount = 0;
    m_noActivity = !s.activity;
    m_fmData.clear();
    m_resultParts.clear();
    m_phase = Begin;
}

void AnalyserSequence::stop(const std::string& why) {
    if (!isMeasuring()) return;
    try {
        send(startSession(false));
    } catch (...) {
        // The line is gone; the measurement ends all the same.
    }
    m_phase = Idle;
    m_resultParts.clear();
    (void)m_repetitions.medium({}, 0);
    if (!why.empty()) ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnStopMeasurement", why);
    if (m_events.stopped) m_events.stopped(why);
}

void AnalyserSequence::finishMeasurement() {
    if (m_events.calcFm && !m_fmData.empty()) {
        AnalyserFit::Measurement m;
        std::copy(std::begin(m_signals), std::end(m_signals), m.fSignals);
        std::copy(std::begin(m_transmission), std::end(m_transmission), m.transmission);
        m.fmData = std::move(m_fmData);
        m.fmHeaderValue = m_fmHeaderValue;
        std::string part = m_events.calcFm(m);
        std::copy(std::begin(m.fSignals), std::end(m.fSignals), m_signals);
        std::copy(std::begin(m.transmission), std::end(m.transmission), m_transmission);
        if (!part.empty()) m_resultParts.push_back({mndrecord::localOleNow(), std::move(part)});
    }
    m_fmData.clear();
    if (m_events.record && !m_resultParts.empty()) m_events.record(mndrecord::joinRecord(m_resultParts, m_resultFlags));
    m_resultParts.clear();
    if (m_continuous) {
        m_phase = WaitNext;
    } else {
        stop();
    }
}

void AnalyserSequence::step() {
    countDown();
    std::string line;
    const auto expired = [&] { return m_timeoutTicks == 0; };
    const auto part = [&](std::string text) {
        m_resultParts.push_back({mndrecord::localOleNow(), std::move(text)});
    };
    // Several phases go on with the next one in the same step.
    for (;;) {
        switch (m_phase) {
            case Idle:
                send(std::string(Hello));
                m_timeoutTicks = 15;
                m_phase = IdleWaitPing;
                return;
            case IdleWaitPing: {
                bool answered = false;
                m_link.readLines(50, [&](std::string& answer, std::uint32_t&) {
                    if (startsWith(answer, HelloAnswer)) answered = true;
                    return true;
                });
                if (answered) {
                    send(readParameter(ParameterSetName));
                    m_phase = IdleWaitName;
                } else if (expired()) {
                    m_phase = Idle;
                    if (m_events.lost) m_events.lost();
                }
                return;
            }
            case IdleWaitName:
                if (awaitLine(kReadMs, {"135"}, line) == 0) {
                    const std::string old = m_parameterSetName;
                    m_parameterSetName.clear();
                    if (startsWith(line, "135 1011 ")) {
                        m_parameterSetName = line.substr(9);
                        if (m_parameterSetName != old && m_events.parameterSet) m_events.parameterSet(m_parameterSetName);
                    }
                    m_phase = Idle;
                } else if (expired()) {
                    m_phase = Idle;
                }
                return;
            case WaitNext:
                if (m_continuous && platform::ticksSince(m_lastStartTick, m_tick()) < m_intervalMs) return;
                m_phase = Begin;
                continue;
            case Begin:
                m_lastStartTick = m_tick();
                send(startSession(true));
                (void)m_repetitions.medium({}, 0);
                if (++m_measurementCount < m_settings.tuneLedCount) {
                    m_phase = 27;
                    return;
                }
                m_measurementCount = 0;
                m_phase = 22;
                continue;
            case 22:
                send(tuneLeds());
                m_phase = 23;
                m_timeoutTicks = kLongWait;
                return;
            case 23:
                if (awaitLine(kReadMs, {"129"}, line) == 0) {
                    send(tuneLedsConfirm());
                    m_phase = 24;
                    m_timeoutTicks = kLongWait;
                } else if (expired()) {
                    stop("Zeitüberschreitung beim Abgleich der LEDs");
                }
                return;
            case 24:
                if (awaitLine(kReadMs, {"139"}, line) == 0) {
                    send(readParameter(LedValues));
                    m_phase = 25;
                    m_timeoutTicks = kLongWait;
                } else if (expired()) {
                    stop("Zeitüberschreitung beim Abgleich der LEDs");
                }
                return;
            case 25:
                if (awaitLine(kReadMs, {"135 13 "}, line) == 0) {
                    if (const auto over = ledOverdriven(line, m_settings.softwareVersion)) {
                        m_resultFlags &= ~1;
                        if (*over) {
                            m_resultFlags |= 1;
                            ZYN_LOG(LoggerInterface::WARN, "FlowControl", "At least one LED overdriven: " + line);
                        }
                    }
                    send(prepare());
                    m_phase = 26;
                    m_timeoutTicks = kLongWait;
                } else if (expired()) {
                    stop("Zeitüberschreitung beim Lesen der LED-Werte");
                }
                return;
            case 26:
                if (awaitLine(kReadMs, {std::string(Ready)}, line) == 0) {
                    m_phase = 27;
                    continue;
                }
                if (expired()) stop("Zeitüberschreitung: Gerät nicht bereit");
                return;
            case 27:
                if (m_noActivity) {
                    m_phase = 37;
                    continue;
                }
                send(setMeasurementTime(m_timeF0));
                m_phase = 29;
                m_timeoutTicks = kConfirmWait;
                return;
            case 29:
                if (awaitLine(kReadMs, {"135 39 "}, line) == 0) {
                    send(measure(Phase::F0));
                    m_phase = 30;
                    m_timeoutTicks = waitTicks(m_timeF0);
                } else if (expired()) {
                    stop("Zeitüberschreitung: Messzeit F0 nicht bestätigt");
                }
                return;
            case 30: {
                const int which = awaitLine(kReadMs, {std::string(ResultLine), std::string(MeasurementEnd)}, line);
                if (which == 0) {
                    part(mndrecord::composePhaseRecord(7, line, m_nequira));
                    m_phase = 31;
                    continue;
                }
                if (which == 1) stop("F0-Messung ohne Ergebnis beendet");
                else if (expired()) stop("Zeitüberschreitung der F0-Messung");
                return;
            }
            case 31:
                send(setMeasurementTime(m_timeFm));
                m_phase = 32;
                m_timeoutTicks = kConfirmWait;
                return;
            case 32:
                if (awaitLine(kReadMs, {"135 39 "}, line) == 0) {
                    send(prepare());
                    m_phase = 33;
                    m_timeoutTicks = kLongWait;
                } else if (expired()) {
                    stop("Zeitüberschreitung: Messzeit Fm nicht bestätigt");
                }
                return;
            case 33:
                if (awaitLine(kReadMs, {std::string(Ready)}, line) == 0) {
                    send(measure(Phase::Fm));
                    m_phase = 34;
                    m_timeoutTicks = waitTicks(m_timeFm);
                } else if (expired()) {
                    stop("Zeitüberschreitung: Gerät nicht bereit");
                }
                return;
            case 34: {
                bool announced = false;
                m_link.readLines(100, [&](std::string& answer, std::uint32_t&) {
                    if (answer.empty()) return false;
                    if (startsWith(answer, ResultLine) && answer.find(" C8 ") != std::string::npos) {
                        announced = true;
                        line = answer;
                        return false;
                    }
                    return true;
                });
                if (announced) {
                    part(mndrecord::composePhaseRecord(8, line, m_nequira));
                    m_timeoutTicks = kConfirmWait;
                    if (!m_fmReceiver) m_fmReceiver = std::make_unique<CFMReceiver>();
                    m_fmReceiver->startReceive(line, m_nequira ? 64 : 32);
                    send(readFmData());
                    m_phase = 35;
                } else if (expired()) {
                    stop("Zeitüberschreitung der Fm-Messung");
                }
                return;
            }
            case 35: {
                // The data lines of this tick: reading ends at "307" or at the first empty read
                // (nothing within the budget, or a damaged line).
                bool end = false;
                for (std::uint32_t budget = 100; budget > 0 && !end;) {
                    std::string answer;
                    m_link.getAnswer(answer, budget);
                    if (answer.empty()) break;
                    m_lastActivityTick = m_tick();
                    if (startsWith(answer, FmDataLine)) {
                        m_timeoutTicks = kConfirmWait;
                        m_fmReceiver->addLine(answer);
                    } else if (startsWith(answer, FmDataEnd)) {
                        m_timeoutTicks = kConfirmWait;
                        end = true;
                    }
                }
                if (end) {
                    m_fmData = m_fmReceiver->takeData();
                    m_fmHeaderValue = m_fmReceiver->getHeaderValue();
                    m_phase = 36;
                    continue;
                }
                if (expired()) stop("Zeitüberschreitung beim Lesen der Fm-Daten");
                return;
            }
            case 36:
            case 37:
                send(prepare());
                m_timeoutTicks = kLongWait;
                m_phase = 38;
                return;
            case 38:
                if (awaitLine(kReadMs, {std::string(Ready)}, line) == 0) {
                    send(setMeasurementTime(m_timeF));
                    m_phase = 39;
                    m_timeoutTicks = kConfirmWait;
                } else if (expired()) {
                    stop("Zeitüberschreitung: Gerät nicht bereit");
                }
                return;
            case 39:
                if (awaitLine(kReadMs, {"135 39 "}, line) == 0) {
                    m_fRepeatDone = 0;
                    send(measure(Phase::F));
                    m_phase = 40;
                    m_timeoutTicks = waitTicks(m_timeF);
                } else if (expired()) {
                    stop("Zeitüberschreitung: Messzeit F nicht bestätigt");
                }
                return;
            case 40: {
                const int which = awaitLine(kReadMs, {std::string(ResultLine), std::string(MeasurementEnd)}, line);
                if (which == 1) {
                    stop("F-Messung ohne Ergebnis beendet");
                    return;
                }
                if (which != 0) {
                    if (expired()) stop("Zeitüberschreitung der F-Messung");
                    return;
                }
                m_repetitions.collect(line);
                bool ended = false;
                m_link.readLines(100, [&](std::string& answer, std::uint32_t& budget) {
                    if (answer.empty()) return true;
                    budget = 100;
                    ended = startsWith(answer, MeasurementEnd);
                    return !ended;
                });
                if (++m_fRepeatDone < m_settings.fRepeatCount) {
                    if (!ended) {
                        std::string ignored;
                        (void)awaitLine(1000, {std::string(MeasurementEnd)}, ignored);
                    }
                    send(measure(Phase::F));
                    m_timeoutTicks = waitTicks(m_timeF);
                    return;
                }
                part(m_repetitions.medium(line, m_trimCount));
                (void)mndrecord::readBlockNegated(line, " C4 ", m_signals);
                (void)mndrecord::readBlockNegated(line, " C104 ", m_signals + 8);
                if (m_settings.transmission && m_timeTrans > 0) {
                    m_phase = 41;
                    return;
                }
                for (double& t : m_transmission) t = std::numeric_limits<double>::quiet_NaN();
                finishMeasurement();
                return;
            }
            case 41:
                send(prepare());
                m_timeoutTicks = kLongWait;
                m_phase = 42;
                continue;
            case 42:
                if (awaitLine(kReadMs, {std::string(Ready)}, line) == 0) {
                    send(setMeasurementTime(m_timeTrans));
                    m_phase = 43;
                    m_timeoutTicks = kConfirmWait;
                } else if (expired()) {
                    stop("Zeitüberschreitung: Gerät nicht bereit");
                }
                return;
            case 43:
                if (awaitLine(kReadMs, {"135 39 "}, line) == 0) {
                    send(measure(Phase::Transmission));
                    m_phase = 44;
                    m_timeoutTicks = waitTicks(m_timeTrans);
                } else if (expired()) {
                    stop("Zeitüberschreitung: Messzeit Transmission nicht bestätigt");
                }
                return;
            case 44: {
                const int which = awaitLine(kReadMs, {std::string(ResultLine), std::string(MeasurementEnd)}, line);
                if (which == 0) {
                    part(mndrecord::composePhaseRecord(9, line, m_nequira));
                    (void)mndrecord::readBlockNegated(line, " C9 ", m_transmission);
                    finishMeasurement();
                } else if (which == 1) {
                    stop("Transmissionsmessung ohne Ergebnis beendet");
                } else if (expired()) {
                    stop("Zeitüberschreitung der Transmissionsmessung");
                }
                return;
            }
            default:
                return;
        }
    }
}
