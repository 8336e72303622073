#include "tox/process/VeqtalerAblauf.h"

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceInfo.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/InstrumentIdentification.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

// The rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }
}  // namespace

using Ablauf = ZynVeqtalerProzessor::VeqtalerAblauf;
using FindDeviceType = ZynVeqtalerProzessor::VeqtalerAblaufFindDeviceType;
using StartMeasurement = ZynVeqtalerProzessor::VeqtalerAblaufStartMeasurement;

void Ablauf::read(std::uint32_t budget, const std::function<bool(const std::string&)>& take, bool stopAtEmpty) {
    m_p.readLines(budget, [&](std::string& line, std::uint32_t&) {
        if (line.empty()) return !stopAtEmpty;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        return !take(line);
    });
}

// --- identification ------------------------------------------------------------------------------

FindDeviceType::VeqtalerAblaufFindDeviceType(ZynVeqtalerProzessor& prozessor, CZynOnlineDeviceObserverInterface* observer,
                                             ParameterPoolInterface* ini)
    : VeqtalerAblauf(prozessor),
      m_observer(observer),
      m_ini(ini),
      m_table({[this](const std::string& line) { return m_p.sendCmd(line); },
               [this](std::uint32_t budget, const std::function<bool(const std::string&)>& take) {
                   read(budget, [&](const std::string& line) { return !take(line); });
               }},
              DialogueClock{.perStep = true}) {
    using identify::askParameter;
    // No answer to the first greeting: one more, with a countdown; an answer in the last tick
    // of a wait counts.
    DialogueRow hello = identify::hello(0, 20, 100, "capabilities", DialogueTable::kEnd);
    hello.enter = [this] { return searching() ? DialogueNext() : DialogueNext(DialogueTable::kEnd); };
    hello.onTimeout = [this] { return failed(30); };
    m_table.setRows({
        hello,
        {.name = "capabilities",
         .command = askParameter(instrcmd::param::Capabilities),
         .expect = [](const std::string& line) {
             return startsWith(line, vqcmd::unknownRequest) ||
                    vqcmd::unsignedParameterAnswer(line, instrcmd::param::Capabilities).has_value();
         },
         .onAnswer = [this](const std::string& line) { return capabilities(line); },
         .onTimeout = [this] { return failed(30); },
         .timeout = 20,
         .readMs = 100,
         .next = "9"},
        {.name = "9",
         .command = askParameter(instrcmd::param::Serial),
         .expect = identify::beginning(instrcmd::readParameter(instrcmd::param::Serial).answerPrefix),
         .onAnswer = [this](const std::string& line) { return serialNumber(line); },
         .onTimeout = [this] { return failed(30); },
         .timeout = 20,
         .readMs = 100},
    });
}

bool FindDeviceType::start(const ParamSet&) {
    if (!m_p.isReady()) {
        m_p.reportState(ProzessState::Failed, 20);
        return false;
    }
    const int c = m_p.getConState();
    if (c < CConnectionState::Connected) {
        if (m_p.m_link.connectionText().empty()) {
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::VeqtalerAblaufFindDeviceType::start",
                    "es ist kein Connectionstring vorgegeben");
            fail(10);
            return false;
        }
        go(Step::Hello);
        m_table.start(identify::kHello);
        return true;
    }
    if (c == CConnectionState::Connected) {
        go(Step::Ready);
        m_p.reportState(ProzessState::Finished, -1);
        return true;
    }
    if (c == CConnectionState::UnknownDevice) {
        m_p.m_link.setState(CConnectionState::Searching);
        if (m_observer) m_observer->onConnectionState(nullptr, 1, {}, {});
        go(Step::Hello);
        m_table.start(identify::kHello);
    }
    return true;
}

DialogueNext FindDeviceType::failed(int code) {
    fail(code);
    return DialogueTable::kEnd;
}

DialogueNext FindDeviceType::notMendalor() {
    m_p.m_link.setState(CConnectionState::UnknownDevice);
    if (m_observer) m_observer->onConnectionState(nullptr, 0, m_p.m_unitType, m_p.m_link.connectionText());
    m_p.m_stepCountdown = 30;
    return failed(300);
}

DialogueNext FindDeviceType::serialNumber(const std::string& line) {
    const auto serial = vqcmd::unsignedParameterAnswer(line, instrcmd::param::Serial);
    if (!serial) return failed(30);
    m_p.m_analyserName = vqcmd::analyserName(*serial);
    m_p.m_link.setState(CConnectionState::Connected);
    m_p.m_link.setUnitType("mnd");
    m_p.m_link.setUnitName(m_p.m_analyserName);
    if (m_observer) m_observer->onConnectionState(nullptr, 2, {}, {});
    ParameterPoolInterface* ini = m_ini ? m_ini : iniStore();
    const std::string unitType = ini->getParam("unittype").getAsString("null");
    if (unitType != "vq") {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::nextStep",
                "Gerätetypesteuerung nicht konsistent. Aktueller Gerätetype : " + unitType + "anstelle von : vq");
        return failed(30);
    }
    ini->setParam("unitname", Variant(vqcmd::veqtalUnitName(*serial)));
    ini->save();
    if (m_observer) m_observer->onDeviceMessage(0, unitType, m_p.m_analyserName);
    m_p.m_state.addValue("unitname", Variant(m_p.m_analyserName));
    m_p.m_state.addValue("unittype", Variant(std::string("vq")));
    m_p.m_lastError = 0;
    go(Step::Ready);
    m_p.reportState(ProzessState::Finished, -1);
    return DialogueTable::kEnd;
}

bool FindDeviceType::searching() {
    if (m_p.m_link.connectionText().empty()) {
        fail(200);
        return false;
    }
    m_p.m_link.setState(CConnectionState::Searching);
    if (m_observer) m_observer->onConnectionState(nullptr, 1, {}, {});
    return true;
}

DialogueNext FindDeviceType::capabilities(const std::string& line) {
    if (startsWith(line, vqcmd::unknownRequest)) return notMendalor();
    const std::uint32_t v = *vqcmd::unsignedParameterAnswer(line, instrcmd::param::Capabilities);
    m_p.m_capabilities = static_cast<int>(v);
    m_p.m_unitType = instrcmd::unitTypeOf(v);
    return m_p.m_unitType == "mnd" ? DialogueNext() : notMendalor();
}

ZynVeqtalerProzessor::Step FindDeviceType::tableStep() const {
    const std::string& row = m_table.row();
    if (row == identify::kHello)
        return !m_table.waiting() ? Step::Hello : m_table.repeats() == 0 ? Step::AwaitHello : Step::AwaitHelloAgain;
    if (row == "capabilities") return m_table.waiting() ? Step::AwaitCapabilities : Step::ReadCapabilities;
    return m_table.waiting() ? Step::AwaitSerial : Step::ReadSerial;
}

bool FindDeviceType::next() {
    if (m_p.isReady()) return false;
    countDown();
    if (step() == Step::Import) return true;  // an import holds the identification
    if (!m_table.running()) {
        m_p.m_stepCountdown = 0;
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::VeqtalerAblaufFindDeviceType::next",
                "Unbekannter State:" + std::to_string(static_cast<int>(step())));
        fail(1);
        return true;
    }
    m_table.step();
    if (!m_p.isReady() && m_table.running()) {
        go(tableStep());
        m_p.m_stepCountdown = m_table.countdown();
    }
    return true;
}

// --- measurement run ----------------------------------------------------------------------------

using instrcmd::FmDataEnd;
using instrcmd::FmDataLine;
using instrcmd::MeasurementEnd;
using instrcmd::Phase;
using instrcmd::ResultLine;

bool StartMeasurement::start(const ParamSet& params) {
    m_params = params;
    if (!m_p.isReady()) {
        m_p.reportState(ProzessState::Failed, 20);
        return false;
    }
    if (m_p.getConState() != CConnectionState::Connected) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::VeqtalerAblaufStartMeasurement::start",
                "Es wurde keinen Verbindung zum Gerät hergestellt - Messung kann nicht hergestellt werden.");
        fail(10);
        return false;
    }
    go(Step::Begin);
    return true;
}

const StartMeasurement::Exchange* StartMeasurement::exchangeOf(Step step) {
    using M = Measurement;
    using namespace instrcmd;
    static const std::string tuned = tuneLeds().answerPrefix, confirmed = confirmLeds().answerPrefix;
    static const std::string ready = prepareLeds().answerPrefix, timeSet = setMeasurementTime(0).answerPrefix;
    static const Exchange rows[] = {
        {Step::AwaitTuned, tuned, [](const M&) { return confirmLeds().line; }, 3000, Step::AwaitTuneConfirmed},
        {Step::AwaitTuneConfirmed, confirmed, [](const M&) { return readParameter(LedDacs).line; }, 3000,
         Step::AwaitLedValues},
        {Step::AwaitTimeF0, timeSet, [](const M&) { return measure(Phase::F0).line; }, 3000, Step::AwaitF0},
        {Step::AwaitTimeFm, timeSet, [](const M&) { return prepareLeds().line; }, 3000, Step::AwaitReadyFm},
        {Step::AwaitReadyFm, ready, [](const M&) { return measure(Phase::Fm).line; }, 3000, Step::AwaitFm},
        {Step::AwaitReadyF, ready, [](const M& m) { return setMeasurementTime(m.mtimeF).line; }, 20, Step::AwaitTimeF},
        {Step::AwaitTimeF, timeSet, [](const M&) { return measure(Phase::F).line; }, 3000, Step::AwaitF},
        {Step::AwaitReadyTransmission, ready, [](const M& m) { return setMeasurementTime(m.mtimeTrans).line; }, 20,
         Step::AwaitTimeTransmission},
        {Step::AwaitTimeTransmission, timeSet, [](const M&) { return measure(Phase::Transmission).line; }, 3000,
         Step::AwaitTransmission},
    };
    for (const Exchange& row : rows)
        if (row.step == step) return &row;
    return nullptr;
}

StartMeasurement::Read StartMeasurement::awaitOrStop(std::uint32_t budget,
                                                      const std::function<Read(const std::string&)>& take,
                                                      bool stopAtEmpty) {
    Read outcome = Read::None;
    read(
        budget,
        [&](const std::string& line) {
            outcome = take(line);
            return outcome != Read::None;
        },
        stopAtEmpty);
    if (outcome == Read::Ended || (outcome == Read::None && timedOut())) m_p.stopMeasurement();
    return outcome;
}

void StartMeasurement::exchange(const Exchange& row) {
    const auto take = [&](const std::string& line) { return startsWith(line, row.awaited) ? Read::Taken : Read::None; };
    if (awaitOrStop(10, take) != Read::Taken) return;
    m_p.sendCmd(row.command(m_p.m_measurement));
    m_p.m_stepCountdown = row.countdown;
    go(row.next);
}

void StartMeasurement::cycleStart() {
    if (m_p.needsParamImport()) {
        // The process imports the parameters; the measurement goes on whatever the outcome.
        m_p.m_busy = false;
        if (m_p.doMNDParamImport() == 0) m_p.clearParamImportFlag();
        m_p.setBusy(true);
    }
    m_p.sendCmd(vqcmd::session(true));
    m_p.m_fReadings = vqcmd::FReadings();
    m_p.followNewData();
    Measurement& m = m_p.m_measurement;
    // The LED tuning runs in every tuneLedCount-th measurement (every one for 0 and 1).
    ++m.tuneCycleCounter;
    if (m.tuneCycleCounter < m.tuneLedCount) {
        go(Step::ReadBrightness);
    } else {
        m.tuneCycleCounter = 0;
        m_p.sendCmd(instrcmd::tuneLeds().line);
        m_p.m_stepCountdown = 3000;
        go(Step::AwaitTuned);
    }
}

void StartMeasurement::afterTuning() {
    m_p.sendCmd(vqcmd::readParameter(477));
    m_p.m_stepCountdown = 20;
    go(Step::AwaitBrightness);
}

void StartMeasurement::awaitLedValues() {
    Measurement& m = m_p.m_measurement;
    const Read got = awaitOrStop(10, [&](const std::string& line) {
        if (!startsWith(line, instrcmd::readParameter(instrcmd::LedDacs).answerPrefix)) return Read::None;
        if (const auto over = vqcmd::ledOverdriven(line, m.firmwareVersion)) {
            m.measurementFlags &= ~1;
            if (*over) {
                m.measurementFlags |= 1;
                ZYN_LOG(LoggerInterface::WARN, "FlowControl", "At least one LED overdriven: " + line);
            }
        }
        return Read::Taken;
    });
    if (got != Read::Taken) return;
    m_p.sendCmd(instrcmd::prepareLeds().line);
    m_p.m_stepCountdown = 3000;
    go(Step::AwaitPrepared);
}

void StartMeasurement::awaitPrepared() {
    const auto ready = [](const std::string& line) {
        return instrcmd::isAnswerTo(line, instrcmd::prepareLeds()) ? Read::Taken : Read::None;
    };
    if (awaitOrStop(10, ready) == Read::Taken) afterTuning();
}

void StartMeasurement::awaitBrightness() {
    read(100, [&](const std::string& line) {
        const auto text = vqcmd::parameterAnswer(line, 477);
        if (!text) return false;
        char* end = nullptr;
        const double v = std::strtod(text->c_str(), &end);
        if (end != text->c_str() && m_p.m_mndSettings) {
            if (v >= 0.0 && v < 100.0) {
                m_p.m_mndSettings->setSingleParameter("LastKnownF0Brightness_" + m_p.m_analyserName, Variant(v));
                m_p.m_mndSettings->save();
            }
            m_lastF0Brightness = v;
        }
        go(Step::SetTimeF0);
        return false;  // the reading goes on
    });
    if (timedOut()) go(Step::SetTimeF0);
}

void StartMeasurement::setTimeF0() {
    m_p.sendCmd(vqcmd::writeParameter(477, vqcmd::brightnessText(100.0)));
    m_p.sendCmd(instrcmd::setMeasurementTime(m_p.m_measurement.mtimeF0).line);
    m_p.m_stepCountdown = 20;
    go(Step::AwaitTimeF0);
}

void StartMeasurement::awaitF0() {
    (void)awaitOrStop(10, [&](const std::string& line) {
        if (startsWith(line, ResultLine)) {
            m_p.record(vqcmd::buildC3Group(7, line));
            go(Step::SetTimeFm);
            return Read::Taken;
        }
        return startsWith(line, MeasurementEnd) ? Read::Ended : Read::None;
    });
}

void StartMeasurement::setTimeFm() {
    if (m_lastF0Brightness > 0.0 && m_lastF0Brightness < 100.0) {
        m_p.sendCmd(vqcmd::writeParameter(477, vqcmd::brightnessText(m_lastF0Brightness)));
        if (m_p.m_mndSettings) {
            m_p.m_mndSettings->delSingleParameter("LastKnownF0Brightness_" + m_p.m_analyserName);
            m_p.m_mndSettings->save();
        }
    }
    m_p.sendCmd(instrcmd::setMeasurementTime(m_p.m_measurement.mtimeFm).line);
    m_p.m_stepCountdown = 20;
    go(Step::AwaitTimeFm);
}

void StartMeasurement::awaitFm() {
    const auto announced = [&](const std::string& line) {
        if (!startsWith(line, ResultLine) || line.find(" C8 ") == std::string::npos) return Read::None;
        m_p.record(vqcmd::buildC3Group(8, line));
        m_p.startFmBlock(line);
        m_fmBlockRunning = true;
        m_p.sendCmd(instrcmd::readFmBlock().line);
        m_p.m_stepCountdown = 20;
        go(Step::ReadFmData);
        return Read::Taken;
    };
    (void)awaitOrStop(100, announced, true);
}

void StartMeasurement::readFmData() {
    const auto block = [&](const std::string& line) {
        if (startsWith(line, FmDataLine)) {
            m_p.m_stepCountdown = 20;  // each block line renews the wait
            m_p.addFmLine(line);
            return Read::None;
        }
        if (!startsWith(line, FmDataEnd)) return Read::None;
        m_p.m_stepCountdown = 20;
        m_p.endFmBlock();
        m_fmBlockRunning = false;
        go(Step::PrepareF);
        return Read::Taken;
    };
    (void)awaitOrStop(100, block, true);
}

void StartMeasurement::prepareF() {
    m_p.sendCmd(instrcmd::prepareLeds().line);
    m_p.m_stepCountdown = 3000;
    m_p.m_measurement.fRepetition = 0;
    go(Step::AwaitReadyF);
}

void StartMeasurement::awaitF() {
    std::string result;
    const Read got = awaitOrStop(10, [&](const std::string& line) {
        if (startsWith(line, ResultLine)) {
            result = line;
            return Read::Taken;
        }
        return startsWith(line, MeasurementEnd) ? Read::Ended : Read::None;
    });
    if (got == Read::Taken) fReading(result);
}

void StartMeasurement::prepareTransmission() {
    m_p.sendCmd(instrcmd::prepareLeds().line);
    m_p.m_stepCountdown = 3000;
    go(Step::AwaitReadyTransmission);
    exchange(*exchangeOf(Step::AwaitReadyTransmission));
}

void StartMeasurement::awaitTransmission() {
    std::string result;
    const Read got = awaitOrStop(10, [&](const std::string& line) {
        if (!startsWith(line, ResultLine) && !startsWith(line, MeasurementEnd)) return Read::None;
        result = line;
        return Read::Taken;
    });
    if (got == Read::Taken) transmissionResult(result);
}

void StartMeasurement::fReading(const std::string& line) {
    Measurement& m = m_p.m_measurement;
    m_p.m_fReadings.add(line);
    ++m.fRepetition;
    if (m.fRepetition < m.fCount) {
        read(1000, [](const std::string& l) { return startsWith(l, MeasurementEnd); });
        m_p.sendCmd(instrcmd::measure(Phase::F).line);
        m_p.m_stepCountdown = 3000;
        return;
    }
    const std::string averaged = m_p.m_fReadings.mean(line, m.trimClass);
    m_p.record(averaged);
    vqcmd::readNegatedGroup(averaged, " C4 ", m.fValues);
    if (m_p.isDeviceFlag5Set() && m.mtimeTrans >= 0) {
        go(Step::PrepareTransmission);
    } else {
        m_p.clearTransmissionValues();
        m_p.calcFM();
        cycleEnd(m_p.calcResults(m_params));
    }
}

void StartMeasurement::transmissionResult(std::string line) {
    Measurement& m = m_p.m_measurement;
    if (startsWith(line, MeasurementEnd) && m.mtimeTrans <= 0) {
        m_p.clearTransmissionValues();
        line = ResultLine;
    }
    if (startsWith(line, ResultLine)) {
        m_p.record(vqcmd::buildC3Group(9, line));
        vqcmd::readNegatedGroup(line, " C9 ", m.transmissionValues);
        m_p.calcFM();
        cycleEnd(m_p.calcResults(m_params));
    } else if (startsWith(line, MeasurementEnd)) {
        m_p.stopMeasurement();
    }
}

void StartMeasurement::cycleEnd(bool ok) {
    m_p.sendCmd(vqcmd::session(false));
    go(Step::Ready);
    m_p.setBusy(false);
    m_p.m_state.addValues(m_params);
    if (ok)
        m_p.reportState(ProzessState::Finished, -1);
    else
        m_p.reportState(ProzessState::Failed, 50);
}

void StartMeasurement::stop() {
    m_p.m_state.setName("StopMeasurement");
    m_p.sendCmd(vqcmd::session(false));
    go(Step::Ready);
    m_p.setBusy(false);
    m_p.reportState(ProzessState::Finished, -1);
}

bool StartMeasurement::next() {
    if (m_p.isReady()) return false;
    if (!m_p.isConnected()) {
        m_p.reportState(ProzessState::Failed, 10);
        return false;
    }
    if (m_p.getSessionName().empty()) return false;
    countDown();
    m_p.showStepProgress(static_cast<int>(step()));
    if (const Exchange* row = exchangeOf(step())) {
        exchange(*row);
        return true;
    }
    switch (step()) {
        case Step::Begin: cycleStart(); break;
        case Step::ReadBrightness: afterTuning(); break;
        case Step::AwaitLedValues: awaitLedValues(); break;
        case Step::AwaitPrepared: awaitPrepared(); break;
        case Step::AwaitBrightness: awaitBrightness(); break;
        case Step::SetTimeF0: setTimeF0(); break;
        case Step::AwaitF0: awaitF0(); break;
        case Step::SetTimeFm: setTimeFm(); break;
        case Step::AwaitFm: awaitFm(); break;
        case Step::ReadFmData: readFmData(); break;
        case Step::PrepareF: prepareF(); break;
        case Step::AwaitF: awaitF(); break;
        case Step::PrepareTransmission: prepareTransmission(); break;
        case Step::AwaitTransmission: awaitTransmission(); break;
        default: break;  // an import holds the run
    }
    return true;
}
