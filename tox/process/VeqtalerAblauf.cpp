#include "tox/process/VeqtalerAblauf.h"

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceInfo.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

namespace {
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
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
            state() = 0;
            m_p.reportState(ProzessState::Failed, 10);
            return false;
        }
        state() = 1;
        return true;
    }
    if (c == CConnectionState::Connected) {
        state() = 0;
        m_p.reportState(ProzessState::Finished, -1);
        return true;
    }
    if (c == CConnectionState::UnknownDevice) {
        m_p.m_link.setState(CConnectionState::Searching);
        if (m_observer) m_observer->onConnectionState(nullptr, 1, {}, {});
        state() = 1;
    }
    return true;
}

void FindDeviceType::notMendalor() {
    m_p.m_link.setState(CConnectionState::UnknownDevice);
    if (m_observer) m_observer->onConnectionState(nullptr, 0, m_p.m_unitType, m_p.m_link.connectionText());
    state() = 0;
    m_p.m_stepCountdown = 30;
    m_p.reportState(ProzessState::Failed, 300);
}

void FindDeviceType::serialNumber(const std::string& line) {
    const auto serial = vqcmd::unsignedParameterAnswer(line, 9);
    if (!serial) {
        state() = 0;
        m_p.reportState(ProzessState::Failed, 30);
        return;
    }
    m_p.m_analyserName = vqcmd::analyserName(*serial);
    m_p.m_link.setState(CConnectionState::Connected);
    m_p.m_link.setUnitType("mnd");
    m_p.m_link.setUnitName(m_p.m_analyserName);
    if (m_observer) m_observer->onConnectionState(nullptr, 2, {}, {});
    ParameterPoolInterface* ini = m_ini ? m_ini : iniStore();
    const std::string unitType = ini->getParam("unittype").getAsString("null");
    if (unitType == "vq") {
        ini->setParam("unitname", Variant(vqcmd::veqtalUnitName(*serial)));
        ini->save();
        if (m_observer) m_observer->onDeviceMessage(0, unitType, m_p.m_analyserName);
        m_p.m_state.addValue("unitname", Variant(m_p.m_analyserName));
        m_p.m_state.addValue("unittype", Variant(std::string("vq")));
        m_p.m_lastError = 0;
        state() = 0;
        m_p.reportState(ProzessState::Finished, -1);
    } else {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::nextStep",
                "Gerätetypesteuerung nicht konsistent. Aktueller Gerätetype : " + unitType + "anstelle von : vq");
        state() = 0;
        m_p.reportState(ProzessState::Failed, 30);
    }
}

bool FindDeviceType::next() {
    if (m_p.isReady()) return false;
    countDown();
    auto hello = [this](const std::string& line) {
        if (!startsWith(line, vqcmd::helloAnswer)) return false;
        state() = 17;
        return true;
    };
    switch (state()) {
        case 1:
            if (m_p.m_link.connectionText().empty()) {
                state() = 0;
                m_p.reportState(ProzessState::Failed, 200);
                break;
            }
            m_p.m_link.setState(CConnectionState::Searching);
            if (m_observer) m_observer->onConnectionState(nullptr, 1, {}, {});
            m_p.sendCmd(vqcmd::hello);
            state() = 2;
            break;
        case 2:
            read(100, hello);
            if (state() == 2) {
                state() = 3;
                m_p.sendCmd(vqcmd::hello);
                m_p.m_stepCountdown = 20;
            }
            break;
        case 3:
            read(100, hello);
            // An answer in the last tick counts: only a wait still open times out.
            if (state() == 3 && timedOut()) {
                state() = 0;
                m_p.reportState(ProzessState::Failed, 30);
            }
            break;
        case 17:
            m_p.sendCmd(vqcmd::readParameter(476));
            m_p.m_stepCountdown = 20;
            state() = 16;
            break;
        case 16:
            read(100, [this](const std::string& line) {
                if (startsWith(line, vqcmd::unknownRequest)) {
                    notMendalor();
                    return true;
                }
                const auto v = vqcmd::unsignedParameterAnswer(line, 476);
                if (!v) return false;
                m_p.m_capabilities = static_cast<int>(*v);
                m_p.m_unitType = vqcmd::unitTypeOfCapabilities(*v);
                if (m_p.m_unitType == "mnd")
                    state() = 15;
                else
                    notMendalor();
                return true;
            });
            if (state() == 16 && timedOut()) {
                state() = 0;
                m_p.reportState(ProzessState::Failed, 30);
            }
            break;
        case 15:
            m_p.sendCmd(vqcmd::readParameter(9));
            m_p.m_stepCountdown = 20;
            state() = 14;
            break;
        case 14:
            read(100, [this](const std::string& line) {
                if (!startsWith(line, "135 9 ")) return false;
                serialNumber(line);
                return true;
            });
            if (state() == 14 && timedOut()) {
                state() = 0;
                m_p.reportState(ProzessState::Failed, 30);
            }
            break;
        case 13:
            break;
        default:
            m_p.m_stepCountdown = 0;
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::VeqtalerAblaufFindDeviceType::next",
                    "Unbekannter State:" + std::to_string(state()));
            state() = 0;
            m_p.reportState(ProzessState::Failed, 1);
            break;
    }
    return true;
}

// --- measurement run ----------------------------------------------------------------------------

bool StartMeasurement::start(const ParamSet& params) {
    m_params = params;
    if (!m_p.isReady()) {
        m_p.reportState(ProzessState::Failed, 20);
        return false;
    }
    if (m_p.getConState() != CConnectionState::Connected) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::VeqtalerAblaufStartMeasurement::start",
                "Es wurde keinen Verbindung zum Gerät hergestellt - Messung kann nicht hergestellt werden.");
        state() = 0;
        m_p.reportState(ProzessState::Failed, 10);
        return false;
    }
    state() = 18;
    return true;
}

bool StartMeasurement::await(const char* answer, const std::string& command, int countdown, int nextState) {
    bool got = false;
    read(10, [&](const std::string& line) {
        if (!startsWith(line, answer)) return false;
        got = true;
        return true;
    });
    if (got) {
        m_p.sendCmd(command);
        m_p.m_stepCountdown = countdown;
        state() = nextState;
    } else if (timedOut()) {
        m_p.stopMeasurement();
    }
    return got;
}

void StartMeasurement::cycleStart() {
    if (m_p.needsParamImport()) {
        // The process imports the parameters; the measurement goes on whatever the outcome.
        m_p.m_busy = false;
        if (m_p.doMNDParamImport() == 0) m_p.clearParamImportFlag();
        m_p.setBusy(true);
    }
    m_p.sendCmd("500 1");
    m_p.m_fReadings = vqcmd::FReadings();
    m_p.followNewData();
    Measurement& m = m_p.m_measurement;
    // The LED tuning runs in every tuneLedCount-th measurement (every one for 0 and 1).
    ++m.tuneCycleCounter;
    if (m.tuneCycleCounter < m.tuneLedCount) {
        state() = 22;
    } else {
        m.tuneCycleCounter = 0;
        m_p.sendCmd("128");
        m_p.m_stepCountdown = 3000;
        state() = 24;
    }
}

void StartMeasurement::afterTuning() {
    m_p.sendCmd(vqcmd::readParameter(477));
    m_p.m_stepCountdown = 20;
    state() = 30;
}

void StartMeasurement::fReading(const std::string& line) {
    Measurement& m = m_p.m_measurement;
    m_p.m_fReadings.add(line);
    ++m.fRepetition;
    if (m.fRepetition < m.fCount) {
        read(1000, [](const std::string& l) { return startsWith(l, "141"); });
        m_p.sendCmd("140 1 0 1 0 1");
        m_p.m_stepCountdown = 3000;
        return;
    }
    const std::string averaged = m_p.m_fReadings.mean(line, m.trimClass);
    m_p.record(averaged);
    vqcmd::readNegatedGroup(averaged, " C4 ", m.fValues);
    if (m_p.isDeviceFlag5Set() && m.mtimeTrans >= 0) {
        state() = 44;
    } else {
        m_p.clearTransmissionValues();
        m_p.calcFM();
        cycleEnd(m_p.calcResults(m_params));
    }
}

void StartMeasurement::transmissionResult(std::string line) {
    Measurement& m = m_p.m_measurement;
    if (startsWith(line, "141") && m.mtimeTrans <= 0) {
        m_p.clearTransmissionValues();
        line = "555 ";
    }
    if (startsWith(line, "555 ")) {
        m_p.record(vqcmd::buildC3Group(9, line));
        vqcmd::readNegatedGroup(line, " C9 ", m.transmissionValues);
        m_p.calcFM();
        cycleEnd(m_p.calcResults(m_params));
    } else if (startsWith(line, "141")) {
        m_p.stopMeasurement();
    }
}

void StartMeasurement::cycleEnd(bool ok) {
    m_p.sendCmd("500 0");
    state() = 0;
    m_p.setBusy(false);
    m_p.m_state.addValues(m_params);
    if (ok)
        m_p.reportState(ProzessState::Finished, -1);
    else
        m_p.reportState(ProzessState::Failed, 50);
}

void StartMeasurement::stop() {
    m_p.m_state.setName("StopMeasurement");
    m_p.sendCmd("500 0");
    state() = 0;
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
    m_p.showStepProgress(state());
    Measurement& m = m_p.m_measurement;
    const std::string mduration = "134 39 ";
    switch (state()) {
        case 13:
            break;
        case 18:
            cycleStart();
            break;
        case 22:
            afterTuning();
            break;
        case 24:
            await("129", "138 1", 3000, 25);
            break;
        case 25:
            await("139", vqcmd::readParameter(13), 3000, 26);
            break;
        case 26: {
            bool got = false;
            read(10, [&](const std::string& line) {
                if (!startsWith(line, "135 13 ")) return false;
                got = true;
                if (const auto over = vqcmd::ledOverdriven(line, m.firmwareVersion)) {
                    m.measurementFlags &= ~1;
                    if (*over) {
                        m.measurementFlags |= 1;
                        ZYN_LOG(LoggerInterface::WARN, "FlowControl", "At least one LED overdriven: " + line);
                    }
                }
                return true;
            });
            if (got) {
                m_p.sendCmd("148");
                m_p.m_stepCountdown = 3000;
                state() = 27;
            } else if (timedOut()) {
                m_p.stopMeasurement();
            }
            break;
        }
        case 27: {
            bool got = false;
            read(10, [&](const std::string& line) { return got = startsWith(line, "149"); });
            if (got)
                afterTuning();
            else if (timedOut())
                m_p.stopMeasurement();
            break;
        }
        case 30:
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
                state() = 31;
                return false;  // the reading goes on
            });
            if (timedOut()) state() = 31;
            break;
        case 31:
            m_p.sendCmd(vqcmd::writeParameter(477, "100"));
            m_p.sendCmd(mduration + std::to_string(m.mtimeF0));
            m_p.m_stepCountdown = 20;
            state() = 33;
            break;
        case 33:
            await("135 39 ", "140 1 0 1 0 2", 3000, 34);
            break;
        case 34: {
            bool got = false;
            bool ended = false;
            read(10, [&](const std::string& line) {
                if (startsWith(line, "555 ")) {
                    m_p.record(vqcmd::buildC3Group(7, line));
                    state() = 35;
                    return got = true;
                }
                if (startsWith(line, "141")) return ended = true;
                return false;
            });
            if (ended)
                m_p.stopMeasurement();
            else if (!got && timedOut())
                m_p.stopMeasurement();
            break;
        }
        case 35:
            if (m_lastF0Brightness > 0.0 && m_lastF0Brightness < 100.0) {
                m_p.sendCmd(vqcmd::writeParameter(477, vqcmd::brightnessText(m_lastF0Brightness)));
                if (m_p.m_mndSettings) {
                    m_p.m_mndSettings->delSingleParameter("LastKnownF0Brightness_" + m_p.m_analyserName);
                    m_p.m_mndSettings->save();
                }
            }
            m_p.sendCmd(mduration + std::to_string(m.mtimeFm));
            m_p.m_stepCountdown = 20;
            state() = 37;
            break;
        case 37:
            await("135 39 ", "148", 3000, 38);
            break;
        case 38:
            await("149", "140 1 0 1 0 3", 3000, 39);
            break;
        case 39: {
            bool got = false;
            read(
                100,
                [&](const std::string& line) {
                    if (!startsWith(line, "555 ") || line.find(" C8 ") == std::string::npos) return false;
                    m_p.record(vqcmd::buildC3Group(8, line));
                    m_p.startFmBlock(line);
                    m_fmBlockRunning = true;
                    m_p.sendCmd("306");
                    m_p.m_stepCountdown = 20;
                    state() = 40;
                    return got = true;
                },
                true);
            if (!got && timedOut()) m_p.stopMeasurement();
            break;
        }
        case 40: {
            bool got = false;
            read(
                100,
                [&](const std::string& line) {
                    if (startsWith(line, "557 ")) {
                        m_p.m_stepCountdown = 20;  // each block line renews the wait
                        m_p.addFmLine(line);
                        return false;
                    }
                    if (!startsWith(line, "307")) return false;
                    m_p.m_stepCountdown = 20;
                    m_p.endFmBlock();
                    m_fmBlockRunning = false;
                    state() = 41;
                    return got = true;
                },
                true);
            if (!got && timedOut()) m_p.stopMeasurement();
            break;
        }
        case 41:
            m_p.sendCmd("148");
            m_p.m_stepCountdown = 3000;
            state() = 42;
            break;
        case 42:
            await("149", mduration + std::to_string(m.mtimeF), 20, 43);
            break;
        case 43:
            if (await("135 39 ", "140 1 0 1 0 1", 3000, 19)) m.fRepetition = 0;
            break;
        case 19: {
            bool got = false;
            bool ended = false;
            std::string result;
            read(10, [&](const std::string& line) {
                if (startsWith(line, "555 ")) {
                    result = line;
                    return got = true;
                }
                if (startsWith(line, "141")) return ended = true;
                return false;
            });
            if (got)
                fReading(result);
            else if (ended || timedOut())
                m_p.stopMeasurement();
            break;
        }
        case 44:
            m_p.sendCmd("148");
            m_p.m_stepCountdown = 3000;
            state() = 45;
            await("149", mduration + std::to_string(m.mtimeTrans), 20, 46);
            break;
        case 45:
            await("149", mduration + std::to_string(m.mtimeTrans), 20, 46);
            break;
        case 46:
            await("135 39 ", "140 1 0 1 0 4", 3000, 47);
            break;
        case 47: {
            std::string result;
            read(10, [&](const std::string& line) {
                if (!startsWith(line, "555 ") && !startsWith(line, "141")) return false;
                result = line;
                return true;
            });
            if (!result.empty())
                transmissionResult(result);
            else if (timedOut())
                m_p.stopMeasurement();
            break;
        }
        default:
            break;
    }
    return true;
}
