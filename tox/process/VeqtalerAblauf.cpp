/*
 * Identifies a measuring device and runs one measurement on it, each as a table of dialogue rows:
 * a row sends a command, waits for a matching line and lets a handler name the next row. `start`
 * checks the preconditions and starts the table; each call of `next` then moves it by one step and
 * copies the row's position into the process's step. A handler that returns an empty DialogueNext
 * leaves the row's own order in force, while kEnd closes the dialogue. Link, identity, measurement
 * values and report live in the shared processor `m_p`. Handlers that finish an instruction set
 * the step to Ready before they report.
 */
#include "tox/process/VeqtalerAblauf.h"

#include <algorithm>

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

// Line ends are stripped first, so `take` and the row matchers compare and parse bare text. The
// answer of `take` goes to the link inverted: `take` says true when it has what it wanted.
void Ablauf::read(std::uint32_t budget, const std::function<bool(const std::string&)>& take) {
    // The link hands over no empty lines.
    m_p.readLines(budget, [&](std::string& line, std::uint32_t&) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        return !take(line);
    });
}

DialogueLine Ablauf::dialogueLine() {
    return {[this](const std::string& line) { return m_p.sendCmd(line); },
            [this](std::uint32_t budget, const std::function<bool(const std::string&)>& take) {
                // This negation and the one in `read` cancel out, so the table's own answer
                // reaches the link unchanged.
                read(budget, [&](const std::string& line) { return !take(line); });
            }};
}

// --- identification ------------------------------------------------------------------------------

FindDeviceType::VeqtalerAblaufFindDeviceType(ZynVeqtalerProzessor& prozessor, CZynOnlineDeviceObserverInterface* observer,
                                             ParameterPoolInterface* ini)
    : VeqtalerAblauf(prozessor),
      m_observer(observer),
      m_ini(ini),
      m_table(dialogueLine(), DialogueClock{.perStep = true}) {
    using identify::askParameter;
    // No answer to the first greeting: one more, with a countdown; an answer in the last tick
    // of a wait counts.
    DialogueRow hello = identify::hello(0, 20, 100, "capabilities", DialogueTable::kEnd);
    // Without a connection text, `searching` has already failed the instruction, so the row must
    // end the dialogue instead of sending its greeting.
    hello.enter = [this] { return searching() ? DialogueNext() : DialogueNext(DialogueTable::kEnd); };
    hello.onTimeout = [this] { return failed(30); };
    // A table refused (logged) does not run: `next` fails the instruction.
    (void)m_table.setRows({
        hello,
        {.name = "capabilities",
         .command = askParameter(instrcmd::param::Capabilities),
         .expect = [](const std::string& line) {
             // A refusal counts as an answer too, so a device that does not know the request is
             // reported as a different device at once and not as a timeout. Any other line must
             // hold a readable number, which is what lets `capabilities` use the value unchecked.
             return startsWith(line, vqcmd::unknownRequest) ||
                    vqcmd::unsignedParameterAnswer(line, instrcmd::param::Capabilities).has_value();
         },
         .onAnswer = [this](const std::string& line) { return capabilities(line); },
         .onTimeout = [this] { return failed(30); },
         .timeout = 20,
         .readMs = 100,
         .next = "9",
         .afterTimeout = DialogueTable::kEnd},
        {.name = "9",
         .command = askParameter(instrcmd::param::Serial),
         .expect = identify::beginning(instrcmd::readParameter(instrcmd::param::Serial).answerPrefix),
         .onAnswer = [this](const std::string& line) { return serialNumber(line); },
         .onTimeout = [this] { return failed(30); },
         .timeout = 20,
         .readMs = 100,
         .afterTimeout = DialogueTable::kEnd},
    });
}

// False means the instruction was refused and has already been reported. A device that is already
// connected is not asked again: the instruction finishes here, without the table. After an
// UnknownDevice result the search begins anew from the greeting.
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

// Lets a handler fail the instruction and end the dialogue in a single return.
DialogueNext FindDeviceType::failed(int code) {
    fail(code);
    return DialogueTable::kEnd;
}

// Used both when the device refuses the capabilities request and when its unit type is not "mnd".
// UnknownDevice is set before the observer and the report hear of it; a later `start` takes that
// state as the cue to search again.
DialogueNext FindDeviceType::notMendalor() {
    m_p.m_link.setState(CConnectionState::UnknownDevice);
    if (m_observer) m_observer->onConnectionState(nullptr, 0, m_p.m_identity.unitType, m_p.m_link.connectionText());
    return failed(300);
}

// The row accepts any line with the right prefix, so the number itself is checked here; an
// unreadable one fails like a timeout, with 30.
DialogueNext FindDeviceType::serialNumber(const std::string& line) {
    const auto serial = vqcmd::unsignedParameterAnswer(line, instrcmd::param::Serial);
    if (!serial) return failed(30);
    m_p.m_identity.name = vqcmd::analyserName(*serial);
    m_p.m_link.setState(CConnectionState::Connected);
    m_p.m_link.setUnitType("mnd");
    m_p.m_link.setUnitName(m_p.m_identity.name);
    if (m_observer) m_observer->onConnectionState(nullptr, 2, {}, {});
    // The pool handed to the constructor has precedence; the general store serves when there was
    // none.
    ParameterPoolInterface* ini = m_ini ? m_ini : iniStore();
    const std::string unitType = ini->getParam("unittype").getAsString("null");
    // The configured unit type has to be "vq". Anything else fails with 30 before a unit name is
    // written or saved.
    if (unitType != "vq") {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::nextStep",
                "Gerätetypesteuerung nicht konsistent. Aktueller Gerätetype : " + unitType + "anstelle von : vq");
        return failed(30);
    }
    // Two names come from the one serial number: the store gets the veqtalUnitName form, while
    // identity, observer and report get the analyserName form.
    ini->setParam("unitname", Variant(vqcmd::veqtalUnitName(*serial)));
    ini->save();
    if (m_observer) m_observer->onDeviceMessage(0, unitType, m_p.m_identity.name);
    m_p.report().state().addValue("unitname", Variant(m_p.m_identity.name));
    m_p.report().state().addValue("unittype", Variant(std::string("vq")));
    m_p.report().clearError();
    go(Step::Ready);
    m_p.reportState(ProzessState::Finished, -1);
    return DialogueTable::kEnd;
}

// Entry condition of the greeting row. It repeats the connection text check of `start`, because
// the path from UnknownDevice comes here without one; the code is 200 here and 10 there.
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
    // The dereference relies on the row's `expect`, which lets through only a refusal, handled
    // above, or a line with a readable number. Loosening that matcher would need a check here.
    const std::uint32_t v = *vqcmd::unsignedParameterAnswer(line, instrcmd::param::Capabilities);
    m_p.m_identity.capabilities = static_cast<int>(v);
    m_p.m_identity.unitType = instrcmd::unitTypeOf(v);
    return m_p.m_identity.unitType == "mnd" ? DialogueNext() : notMendalor();
}

// Translates the table's position into the process's step. The greeting has two waiting steps,
// told apart by the repeat count; a row that is neither the greeting nor "capabilities" is taken
// as the serial number's.
ZynVeqtalerProzessor::Step FindDeviceType::tableStep() const {
    const std::string& row = m_table.row();
    if (row == identify::kHello)
        return !m_table.waiting() ? Step::Hello : m_table.repeats() == 0 ? Step::AwaitHello : Step::AwaitHelloAgain;
    if (row == "capabilities") return m_table.waiting() ? Step::AwaitCapabilities : Step::ReadCapabilities;
    return m_table.waiting() ? Step::AwaitSerial : Step::ReadSerial;
}

bool FindDeviceType::next() {
    if (m_p.isReady()) return false;
    if (step() == Step::Import) return true;  // an import holds the identification
    // A table that was refused in the constructor also ends up here, since it never starts
    // running.
    if (!m_table.running()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::VeqtalerAblaufFindDeviceType::next",
                "Unbekannter State:" + std::to_string(static_cast<int>(step())));
        fail(1);
        return true;
    }
    m_table.step();
    // The step just made may have finished or failed the instruction. Without this test the row's
    // step would overwrite the Ready set by the handler.
    if (!m_p.isReady() && m_table.running()) go(tableStep());
    return true;
}

// --- measurement run ----------------------------------------------------------------------------

namespace {
using instrcmd::FmDataEnd;
using instrcmd::FmDataLine;
using instrcmd::MeasurementEnd;
using instrcmd::Phase;
using instrcmd::ResultLine;
using identify::beginning;
using identify::sending;

const std::string kBegin = "begin", kStopped = "stopped";

// The process's steps of a row: before its command went out, and while its answer is awaited.
struct RowSteps {
    const char* row;
    ZynVeqtalerProzessor::Step before, awaiting;
};
using S = ZynVeqtalerProzessor::Step;
// The two steps differ for just four rows: "timeF0", "timeFm", "prepareF" and "prepareTrans".
// These are the rows for which `takeAnswers` clears `atOnce`, so there is a tick in which they are
// current but their command is not out yet. The rows "fTaken", "transTaken" and "stopped" have no
// entry.
const RowSteps kRowSteps[] = {
    {"begin", S::Begin, S::Begin},
    {"tune", S::AwaitTuned, S::AwaitTuned},
    {"confirm", S::AwaitTuneConfirmed, S::AwaitTuneConfirmed},
    {"ledValues", S::AwaitLedValues, S::AwaitLedValues},
    {"prepared", S::AwaitPrepared, S::AwaitPrepared},
    {"readBrightness", S::ReadBrightness, S::ReadBrightness},
    {"brightness", S::AwaitBrightness, S::AwaitBrightness},
    {"timeF0", S::SetTimeF0, S::AwaitTimeF0},
    {"f0", S::AwaitF0, S::AwaitF0},
    {"timeFm", S::SetTimeFm, S::AwaitTimeFm},
    {"readyFm", S::AwaitReadyFm, S::AwaitReadyFm},
    {"fm", S::AwaitFm, S::AwaitFm},
    {"fmData", S::ReadFmData, S::ReadFmData},
    {"prepareF", S::PrepareF, S::AwaitReadyF},
    {"timeF", S::AwaitTimeF, S::AwaitTimeF},
    {"f", S::AwaitF, S::AwaitF},
    {"prepareTrans", S::PrepareTransmission, S::AwaitReadyTransmission},
    {"timeTrans", S::AwaitTimeTransmission, S::AwaitTimeTransmission},
    {"trans", S::AwaitTransmission, S::AwaitTransmission},
};

// The end line is accepted along with the result so that a measurement the device breaks off is
// noticed at once and not after the long timeout. The handlers must therefore tell the two apart.
bool resultOrEnd(const std::string& line) { return startsWith(line, ResultLine) || startsWith(line, MeasurementEnd); }
}  // namespace

StartMeasurement::VeqtalerAblaufStartMeasurement(ZynVeqtalerProzessor& prozessor)
    : VeqtalerAblauf(prozessor), m_table(dialogueLine(), DialogueClock{.perStep = true}) {
    // Rows a patch missed, or a table refused (both logged): `start` fails the run.
    std::vector<DialogueRow> table = rows();
    // The table is filled only if each patch found its row. Otherwise it stays empty and cannot
    // run, which `start` detects.
    if (takeAnswers(table)) (void)m_table.setRows(std::move(table));
}

// Lays out the run. With LED tuning it goes begin, tune, confirm, ledValues, prepared, brightness;
// without it, begin, readBrightness, brightness. Then follow F0, Fm with its data block, F
// (repeated as often as wanted) and, if enabled, the transmission. Five exchanges are given an
// empty answer prefix ("prepared", "f0", "fm", "f", "trans"); `takeAnswers` must replace their
// matcher.
std::vector<DialogueRow> StartMeasurement::rows() {
    using namespace instrcmd;
    const VqMeasurementValues& m = m_p.data().values();
    const std::string timeSet = setMeasurementTime(0).answerPrefix, ready = prepareLeds().answerPrefix;
    const auto stop = [] { return DialogueNext(kStopped); };
    // A command awaited by its answer's prefix, the next row's command in the tick of the answer.
    const auto exchange = [&](std::string name, std::function<std::string()> command, std::string answer,
                              int timeout, std::string next) {
        // A timeout in any of these exchanges leads to "stopped", which closes the session and
        // reports. The brightness row is written out separately because its timeout goes on to
        // "timeF0": a missing brightness does not cost the measurement.
        return DialogueRow{.name = std::move(name), .command = std::move(command), .expect = beginning(std::move(answer)),
                           .onTimeout = stop, .timeout = timeout, .next = std::move(next), .afterTimeout = kStopped,
                           .atOnce = true};
    };
    // Takes a pointer to the field, not its value: the table is built once in the constructor, and
    // the time must be read when the command is sent. The values object therefore has to stay in
    // place as long as the table.
    const auto time = [&m](const int VqMeasurementValues::*field) {
        return [&m, field] { return setMeasurementTime(m.*field).line; };
    };
    // A row without a command: its function only decides where the run goes next.
    const auto check = [](std::string name, std::function<DialogueNext()> step) {
        return DialogueRow{.name = std::move(name), .check = std::move(step), .atOnce = true};
    };
    // The rows that follow at the next tick clear `atOnce`.
    std::vector<DialogueRow> rows = {
        {.name = kBegin, .check = [this] { return cycleStart(); }},
        exchange("tune", sending(tuneLeds().line), tuneLeds().answerPrefix, 3000, "confirm"),
        exchange("confirm", sending(confirmLeds().line), confirmLeds().answerPrefix, 3000, "ledValues"),
        exchange("ledValues", sending(readParameter(LedDacs).line), readParameter(LedDacs).answerPrefix, 3000, "prepared"),
        exchange("prepared", sending(prepareLeds().line), {}, 3000, "brightness"),
        {.name = "readBrightness", .check = [] { return DialogueNext("brightness"); }},
        {.name = "brightness",
         .command = sending(vqcmd::readParameter(477)),
         .expect = [](const std::string& line) { return vqcmd::parameterAnswer(line, 477).has_value(); },
         .onAnswer = [this](const std::string& line) { return brightness(line); },
         .timeout = 20,
         .readMs = 100,
         .next = "timeF0",
         .afterTimeout = "timeF0",
         .readOn = true,
         .atOnce = true},
        exchange("timeF0", time(&VqMeasurementValues::mtimeF0), timeSet, 20, "f0"),
        exchange("f0", sending(measure(Phase::F0).line), {}, 3000, {}),
        exchange("timeFm", time(&VqMeasurementValues::mtimeFm), timeSet, 20, "readyFm"),
        exchange("readyFm", sending(prepareLeds().line), ready, 3000, "fm"),
        exchange("fm", sending(measure(Phase::Fm).line), {}, 3000, "fmData"),
        exchange("fmData", sending(readFmBlock().line), std::string(FmDataEnd), 20, "prepareF"),
        exchange("prepareF", sending(prepareLeds().line), ready, 3000, "timeF"),
        exchange("timeF", time(&VqMeasurementValues::mtimeF), timeSet, 20, "f"),
        exchange("f", sending(measure(Phase::F).line), {}, 3000, {}),
        check("fTaken", [this] { return fReading(); }),
        exchange("prepareTrans", sending(prepareLeds().line), ready, 3000, "timeTrans"),
        exchange("timeTrans", time(&VqMeasurementValues::mtimeTrans), timeSet, 20, "trans"),
        exchange("trans", sending(measure(Phase::Transmission).line), {}, 3000, {}),
        check("transTaken", [this] { return transmissionResult(); }),
        check(kStopped, [this] { return stopped(); }),
    };
    return rows;
}

// Adds to the rows what the plain exchange pattern does not cover. Rows are found by name, so
// renaming one in `rows` without changing it here makes `complete` fail and with it every run.
bool StartMeasurement::takeAnswers(std::vector<DialogueRow>& rows) {
    using namespace instrcmd;
    DialogueRowPatch row(rows);
    row("ledValues").onAnswer = [this](const std::string& line) { return ledValues(line); };
    row("prepared").expect = [](const std::string& line) { return isAnswerTo(line, prepareLeds()); };
    // F0 is measured at brightness 100. The row before has read the current value, which must
    // happen first, or the 100 would be taken for the value to restore.
    row("timeF0").enter = [this] {
        m_p.sendCmd(vqcmd::writeParameter(477, vqcmd::brightnessText(100.0)));
        return DialogueNext();
    };
    row("timeF0").atOnce = false;
    row("f0").expect = resultOrEnd;
    row("f0").onAnswer = [this](const std::string& line) -> DialogueNext {
        if (!startsWith(line, ResultLine)) return kStopped;
        m_p.data().record(vqcmd::buildC3Group(7, line));
        return "timeFm";
    };
    // The F0 result is in by now, so the brightness can go back before Fm is set up.
    row("timeFm").enter = [this] { return restoreBrightness(); };
    row("timeFm").atOnce = false;
    // Only a result line with a C8 group announces the Fm data; other result lines do not end the
    // wait.
    row("fm").expect = [](const std::string& line) {
        return startsWith(line, ResultLine) && line.find(" C8 ") != std::string::npos;
    };
    row("fm").onAnswer = [this](const std::string& line) { return fmAnnounced(line); };
    row("fm").readMs = 100;
    row("fmData").onAnswer = [this](const std::string&) {
        m_table.setCountdown(20);
        m_p.data().endFmBlock();
        return DialogueNext();
    };
    // Lines arriving before the end mark are the data block itself; the end mark alone goes to
    // `onAnswer`.
    row("fmData").onOther = [this](const std::string& line) { fmBlockLine(line); };
    row("fmData").readMs = 100;
    // The repetition count is reset here and not in "f", because "f" is entered again for each
    // further reading.
    row("prepareF").enter = [this] {
        m_p.data().values().fRepetition = 0;
        return DialogueNext();
    };
    row("prepareF").atOnce = false;
    row("f").expect = resultOrEnd;
    row("f").onAnswer = [this](const std::string& line) { return taken(line, "fTaken"); };
    // The transmission's answer to the LEDs is read in the tick that prepares them.
    row("prepareTrans").atOnce = false;
    row("prepareTrans").readsAtOnce = true;
    row("trans").expect = resultOrEnd;
    row("trans").onAnswer = [this](const std::string& line) { return taken(line, "transTaken"); };
    return row.complete();
}

// Rows missing from kRowSteps keep the step the process already has.
ZynVeqtalerProzessor::Step StartMeasurement::tableStep() const {
    for (const RowSteps& entry : kRowSteps)
        if (m_table.row() == entry.row) return m_table.waiting() ? entry.awaiting : entry.before;
    return step();
}

bool StartMeasurement::start(const ParamSet& params) {
    // Kept for the end of the run: the parameters go into the calculation of the results and then
    // into the report.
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
    // A refused table does not start, and the test that follows turns this into failure 1 rather
    // than a run that never moves.
    m_table.start(kBegin);
    if (!m_table.running()) {  // the run's table was refused
        fail(1);
        return false;
    }
    go(Step::Begin);
    return true;
}

DialogueNext StartMeasurement::cycleStart() {
    if (m_p.needsParamImport()) {
        // The process imports the parameters; the measurement goes on whatever the outcome.
        m_p.document().markBusy(false);
        // The flag is cleared only on success, so a failed import is tried again at the next
        // measurement. Busy mark and step are then put back to those of a running measurement.
        if (m_p.doMNDParamImport() == 0) m_p.clearParamImportFlag();
        m_p.setBusy(true);
        go(Step::Begin);
    }
    // Opens the session on the device. Each way out of the run, `stopped`, `cycleEnd` and `stop`,
    // sends the matching close.
    m_p.sendCmd(vqcmd::session(true));
    // Starts with an empty set, so that readings of an earlier run do not enter the mean.
    m_p.data().fReadings() = vqcmd::FReadings();
    m_p.document().followNewData();
    VqMeasurementValues& m = m_p.data().values();
    // The LED tuning runs in every tuneLedCount-th measurement (every one for 0 and 1).
    ++m.tuneCycleCounter;
    // With tuneLedCount 3 and the counter at 0, two measurements count to 1 and 2 and skip the
    // tuning; the third reaches 3, resets the counter and tunes.
    if (m.tuneCycleCounter < m.tuneLedCount) return "readBrightness";
    m.tuneCycleCounter = 0;
    return "tune";
}

// Bit 0 of the measurement flags says that an LED is overdriven. It is rewritten only if the line
// gives a verdict; otherwise it keeps its former value. An overdriven LED is logged and flagged,
// but the run goes on.
DialogueNext StartMeasurement::ledValues(const std::string& line) {
    VqMeasurementValues& m = m_p.data().values();
    if (const auto over = vqcmd::ledOverdriven(line, m.firmwareVersion)) {
        m.measurementFlags &= ~1;
        if (*over) {
            m.measurementFlags |= 1;
            ZYN_LOG(LoggerInterface::WARN, "FlowControl", "At least one LED overdriven: " + line);
        }
    }
    return std::nullopt;
}

DialogueNext StartMeasurement::brightness(const std::string& line) {
    const auto text = vqcmd::parameterAnswer(line, 477);
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    // Text that does not start with a number leaves the remembered brightness as it was, and so
    // does a process without settings.
    if (end != text->c_str() && m_p.mndSettings()) {
        // A reading of 62.5 is saved under the device's name before F0 overwrites it, and
        // `restoreBrightness` deletes the entry again; it thus outlives a run that breaks off in
        // between. A reading of 100 equals the F0 setting and needs no entry.
        if (v >= 0.0 && v < 100.0) {
            m_p.mndSettings()->setSingleParameter("LastKnownF0Brightness_" + m_p.m_identity.name, Variant(v));
            m_p.mndSettings()->save();
        }
        m_lastF0Brightness = v;
    }
    return std::nullopt;
}

DialogueNext StartMeasurement::restoreBrightness() {
    // Both limits are excluded: at 100 there is nothing to put back, and 0 is not written to the
    // device. The remembered value is not cleared, so it also serves a later run whose brightness
    // question timed out.
    if (m_lastF0Brightness > 0.0 && m_lastF0Brightness < 100.0) {
        m_p.sendCmd(vqcmd::writeParameter(477, vqcmd::brightnessText(m_lastF0Brightness)));
        if (m_p.mndSettings()) {
            m_p.mndSettings()->delSingleParameter("LastKnownF0Brightness_" + m_p.m_identity.name);
            m_p.mndSettings()->save();
        }
    }
    return std::nullopt;
}

// Opens the block that `fmBlockLine` fills and the end mark's handler closes; the announcing line
// itself is recorded as group 8.
DialogueNext StartMeasurement::fmAnnounced(const std::string& line) {
    m_p.data().record(vqcmd::buildC3Group(8, line));
    m_p.data().startFmBlock(line);
    return std::nullopt;
}

// Lines of another kind are dropped and do not extend the wait, so a device that sends only those
// still runs into the timeout.
void StartMeasurement::fmBlockLine(const std::string& line) {
    if (!startsWith(line, FmDataLine)) return;
    m_table.setCountdown(20);  // each block line renews the wait
    m_p.data().addFmLine(line);
}

// Holds the line for the check row named here, which evaluates it; `m_answer` is valid until the
// next F or transmission answer.
DialogueNext StartMeasurement::taken(const std::string& line, const std::string& row) {
    m_answer = line;
    return row;
}

// Collects one F reading and either repeats the measurement or closes the series. With fCount 3,
// the first two readings return to "f" and the third goes on to the mean; an fCount of 0 or 1
// gives a single reading.
DialogueNext StartMeasurement::fReading() {
    if (!startsWith(m_answer, ResultLine)) return kStopped;
    VqMeasurementValues& m = m_p.data().values();
    m_p.data().fReadings().add(m_answer);
    ++m.fRepetition;
    if (m.fRepetition < m.fCount) {
        // Reads past the end line of this measurement. "f" accepts an end line as its answer, so
        // one left over would be taken for the next reading's and stop the run.
        read(1000, [](const std::string& l) { return startsWith(l, MeasurementEnd); });
        return "f";  // measured again
    }
    const std::string averaged = m_p.data().fReadings().mean(m_answer, m.trimClass);
    m_p.data().record(averaged);
    vqcmd::readNegatedGroup(averaged, " C4 ", m.fValues);
    // The transmission needs both the device flag and a time that is not negative. Otherwise its
    // old values are cleared before the calculation, so that they do not pass for values of this
    // run.
    if (m_p.isDeviceFlag5Set() && m.mtimeTrans >= 0) return "prepareTrans";
    m_p.data().clearTransmissionValues();
    m_p.data().calcFM();
    // The argument is evaluated first: the results are calculated and stored before `cycleEnd`
    // closes the session and reports.
    return cycleEnd(m_p.calcResults(m_params));
}

DialogueNext StartMeasurement::transmissionResult() {
    VqMeasurementValues& m = m_p.data().values();
    std::string line = m_answer;
    // With a transmission time of 0 the device's bare end line is no failure. It is replaced by an
    // empty result line, so group 9 is still recorded and the run completes. With a positive time
    // the same line stops the run.
    if (startsWith(line, MeasurementEnd) && m.mtimeTrans <= 0) {
        m_p.data().clearTransmissionValues();
        line = ResultLine;
    }
    if (!startsWith(line, ResultLine)) return stopped();
    m_p.data().record(vqcmd::buildC3Group(9, line));
    vqcmd::readNegatedGroup(line, " C9 ", m.transmissionValues);
    m_p.data().calcFM();
    return cycleEnd(m_p.calcResults(m_params));
}

// Common exit for timeouts and broken-off measurements. It reports failure 40, unless the report
// already bears the name StopMeasurement: then the end was asked for and counts as finished.
DialogueNext StartMeasurement::stopped() {
    m_p.sendCmd(vqcmd::session(false));
    go(Step::Ready);
    m_p.setBusy(false);
    if (m_p.report().state().getName() != "StopMeasurement")
        m_p.reportState(ProzessState::Failed, 40);
    else
        m_p.reportState(ProzessState::Finished, -1);
    return DialogueTable::kEnd;
}

DialogueNext StartMeasurement::cycleEnd(vqimport::Stored stored) {
    m_p.sendCmd(vqcmd::session(false));
    go(Step::Ready);
    m_p.setBusy(false);
    // The values must be attached before `reportState`, or they would be missing from the report
    // the client gets.
    m_p.report().state().addValues(m_params);
    // The measurement counts as finished only if its result was stored. The busy code is the one
    // `refusedAsBusy` looks for; 50 stands for any other failure to store.
    switch (stored) {
        case vqimport::Stored::Yes: m_p.reportState(ProzessState::Finished, -1); break;
        // Another program held the file: told as busy, the step is measured again.
        case vqimport::Stored::Busy: m_p.reportState(ProzessState::Failed, errorCode(ImportError::DatabaseBusy)); break;
        case vqimport::Stored::No: m_p.reportState(ProzessState::Failed, 50); break;
    }
    return DialogueTable::kEnd;
}

// Ends the run from outside. The table is stopped first so that no further row sends a command,
// and the report is renamed before it goes out, so the client sees a finished StopMeasurement and
// not a failed measurement.
void StartMeasurement::stop() {
    m_table.stop();
    m_p.report().state().setName("StopMeasurement");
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
    // Without a session name the run stands still: no row is stepped and no wait counts down.
    if (m_p.getSessionName().empty()) return false;
    m_p.report().showStep(static_cast<int>(step()));
    if (step() == Step::Import) return true;  // an import holds the run
    m_table.step();
    // `stopped` and `cycleEnd` set Ready from within the table's step; the row's step must not
    // replace it.
    if (!m_p.isReady() && m_table.running()) go(tableStep());
    return true;
}
