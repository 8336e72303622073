/*
 * Connects the fish-tank control's parts and drives them from one tick. A tick first serves the
 * outputs, then lets the cycle poll the monitor; the answers come back through the JXCycleOwner
 * overrides, which fill the live state, check the hardware alarm and hand records to the store.
 * The parts hold references and callbacks into the page, so the order in which they are built and
 * released matters.
 */
#include "fishtank/JXPage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/InstrumentTexts.h"
#include "fishtank/JXActivity.h"
#include "fishtank/JXAlarms.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXStore.h"
#include "platform/Tick.h"

namespace {
// The clock with the real tick, time and wait where it has none.
JXClock withRealClock(JXClock clock) {
    if (!clock.tick) clock.tick = &platform::tickCount;
    if (!clock.now) clock.now = &jxcmd::localOleNow;
    if (!clock.sleep) clock.sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return clock;
}
}  // namespace

// The initialisers run in the order of declaration, so the alarms exist before the settings that
// take references to them. The dialogs' callbacks capture only the page; the last one needs
// m_outputs, so it may be called only after the body has run.
JXPage::JXPage(JXPageParts parts, JXClock clock)
    : m_parts(std::move(parts)),
      m_clock(withRealClock(std::move(clock))),
      m_toxAlarm(std::make_unique<JXToxAlarm>()),
      m_hardwareAlarm(std::make_unique<JXHardwareAlarm>()),
      m_settings(*m_toxAlarm, *m_hardwareAlarm),
      m_dialogs({m_settings, [this](const std::string& line) { return send(line); }, m_clock.sleep,
                 [this] { return connected(); }, [this] { return m_runMode == Standby; },
                 [this] { setRunModeOutputs(); }}) {
    // The cycle is built before the outputs, which take a reference to it.
    m_cycle = std::make_unique<JXCycle>(JXCycleParts{m_parts.link, m_clock.tick, m_clock.now, m_parts.portName},
                                         static_cast<JXCycleOwner&>(*this));
    m_store = std::make_unique<JXStore>(JXStoreParts{m_parts.link, m_parts.recorder, m_parts.session, m_settings.file(),
                                                     *m_toxAlarm, [this] { reportToxAlarm(); }, m_clock.now});
    m_settings.setChangedHandler([this] { m_store->settingsChanged(); });
    m_outputs = std::make_unique<JXPageOutputs>(JXPageOutputsParts{m_parts.link, *m_cycle, m_settings, *m_toxAlarm,
                                                                   *m_hardwareAlarm, m_clock.tick, m_clock.now,
                                                                   m_clock.sleep, [this] { return m_dialogs.ioTestModel() != nullptr; }});
    (void)m_settings.complete(m_settings.externalMap(), false);
    (void)m_settings.apply();
    // Only the mode is restored here; its outputs are set when a line is opened.
    m_runMode = m_settings.loadRunMode(Standby, Startup, Run, m_runMode);
}

JXPage::~JXPage() {
    // The timer stops first, since a tick uses the store that is released next. The activity
    // average is held outside the page, so it is cleared by hand.
    stopTimer();
    m_store.reset();
    setSpecificActivityAverage(nullptr);
}

void JXPage::begin() {
    (void)m_settings.apply();
    m_live.resetAverages();
    m_live.loadIgnoreMasks();
    if (m_clock.runTimer) {
        m_polling.startPolling(m_clock.timerMs > 0 ? m_clock.timerMs : kTimerMs, [this] { nextStep(); });
    }
}

void JXPage::stopTimer() {
    m_polling.stop();
}

void JXPage::end() {
    // Set before the timer stops, so that a tick still on its way returns at once.
    m_ended = true;
    stopTimer();
}

// --- settings -------------------------------------------------------------------------------------

bool JXPage::saveRunMode() {
    // Mode 5, the hardware alarm, is saved as "run". Startup is tested first and keeps its own
    // word whatever its number.
    const char* word = m_runMode == Startup ? "startup" : (m_runMode >= 3 && m_runMode <= 5) ? "run" : "standby";
    return m_settings.saveRunMode(word);
}

// --- the line and the timer ------------------------------------------------------------------------

bool JXPage::connected() const {
    return m_parts.link.isConnected() && m_parts.link.unitType() == jxcmd::kUnitType;
}

bool JXPage::send(const std::string& line) { return m_parts.link.connection() && m_parts.link.send(line); }

void JXPage::lineOpened() {
    setRunModeOutputs();
    update();
}

void JXPage::identifyAgain() {
    m_cycle->restart();
    // A lost line stays unconnected until its port is back.
    if (m_parts.link.isConnected()) m_parts.link.setState(CConnectionState::Searching);
}

void JXPage::nextStep() {
    if (m_ended) return;
    DeviceLink& link = m_parts.link;
    // An exception here skips the remaining outputs of this tick, but the polling below still gets
    // its turn.
    try {
        m_outputs->controlHeating(false, m_live.inputs());
        if (const auto lamps = m_outputs->updateSignalOutputs(m_runMode)) m_live.notify(*lamps);
        m_outputs->updateTankLight(m_runMode);
        m_outputs->controlFeeding();
        updateProgressDisplay();
    } catch (const YXOLiteException&) {
        (void)link.handleLoss();  // a broken line: logged by the thrower
    }
    // Entered without a connection too while a port is watched, so poll still runs for a lost line
    // that waits for its port.
    if (link.connection() || !link.watchedPort().empty()) {
        {
            // A nested tick (a message loop inside a step) stays out of the step machine.
            ReentryGuard::Scope scope(m_tickGuard);
            // A nested tick ends here altogether: its outputs above have run, but it neither
            // attaches the store nor updates the display.
            if (!scope) return;
            m_cycle->countDown();
            try {
                (void)link.poll(nullptr);
                if (link.isConnected() && m_cycle->polling()) m_cycle->pollStep();
            } catch (const YXOLiteException&) {
                if (!link.handleLoss()) m_cycle->restart();
            }
        }
        m_store->attach();
    }
    update();
}

// --- parameters lent ---------------------------------------------------------------------------------

CParameterManagerModel* JXPage::lendParameters() {
    // The conditions are checked before the cycle is paused, so a refusal leaves the polling as it
    // was.
    if (m_parameters.busy()) return nullptr;
    if (m_runMode > Standby || !connected() || !m_parts.link.connection()) return nullptr;
    m_cycle->pause();
    CParameterManagerModel* lent = m_parameters.lend(*m_store, m_settings, m_parts.link.unitName(), m_clock.now);
    // A failed read does not leave the monitor unpolled: it is identified again.
    if (!lent) identifyAgain();
    return lent;
}

bool JXPage::takeParametersBack(CParameterManagerModel* model) {
    std::optional<ParamSet> edited = m_parameters.takeBack(model);
    if (!edited) return false;
    (void)m_settings.complete(std::move(*edited), true);
    (void)m_settings.apply();
    // Restarts the cycle that lendParameters paused, with the edited settings already applied.
    identifyAgain();
    return true;
}

// --- the monitor's answers -----------------------------------------------------------------------------

bool JXPage::monitorIdentified(std::uint32_t serial) {
    const std::string name = jxcmd::unitName(serial);
    m_store->monitorIdentified(serial, name);
    if (m_parts.unitIdentified) m_parts.unitIdentified(name);
    if (m_parts.observer) m_parts.observer->onDeviceMessage(0, jxcmd::kUnitType, name);
    if (COnlineDocumentInterface* doc = m_parts.recorder.document()) doc->setAutoUpdate(true);
    // While the parameters are lent, polling waits for their return.
    return m_parameters.lent();
}

void JXPage::inputsRead(const std::string& line) {
    // The inputs stay invalid until inputsShown, so whatever runs from the observer's call finds
    // them void. After a broken line they remain so, and updateHardwareAlarm returns without a
    // check.
    if (m_live.readInputs(line, m_settings.values())) {
        const JXInputs& in = m_live.inputs();
        if (m_parts.observer) {
            DeviceInfo info(in.flowRate);
            m_parts.observer->onDeviceInfo(&info);
        }
        m_live.inputsShown();
        m_dialogs.inputsRead(in);
    }
    updateHardwareAlarm();
}

void JXPage::rowsRead(const std::string& words) { (void)m_live.readRows(words); }

void JXPage::countsRead(const std::string& text) {
    if (!m_live.readCounts(text)) return;
    // The record is made before the heating is controlled anew, so it holds the duty as it stood
    // when the counts came.
    storeMeasurement(false);
    m_outputs->controlHeating(true, m_live.inputs());
}

void JXPage::updateHardwareAlarm() {
    const JXInputs& in = m_live.inputs();
    if (!m_hardwareAlarm || !in.valid) return;
    JXHardwareSample sample;
    sample.time = m_clock.now();
    sample.flowRate = in.flowRate;
    sample.door = in.door != 0 ? 1 : 0;
    sample.waterLevel = in.level != 0 ? 2 : 0;
    if (toolbarButtonMode() == 0) return;
    (void)m_hardwareAlarm->checkHardware(&sample);
    int bits = m_hardwareAlarm->getCause();
    // -1 means that no check was made yet. A first result of 0 is taken over silently, while a
    // first result of 2 differs from -1 and is reported.
    if (m_lastHardwareAlarmCause == -1 && bits == 0) m_lastHardwareAlarmCause = 0;
    // Only a change of cause counts: for the causes 0, 2, 2, 0 a report and a record are made at
    // the first 2 and at the last 0.
    if (bits != m_lastHardwareAlarmCause) {
        reportHardwareAlarm();
        storeMeasurement(true);
        if (bits == 0 && m_runMode == HardwareAlarm) {
            // The mode changes before setRunModeOutputs, which reads it. The record above is
            // already stored, so it does not show this return to Run.
            m_runMode = Run;
            m_toxAlarm->reset();
            setRunModeOutputs();
        }
    }
    m_lastHardwareAlarmCause = bits;
}

void JXPage::storeMeasurement(bool inputsOnly) {
    const JXInputs& in = m_live.inputs();
    // A full record needs both answers valid. Returning here leaves a pending comment waiting for
    // the next record.
    if (!inputsOnly && !(m_live.countsValid() && in.valid)) return;
    const int bits = m_hardwareAlarm ? m_hardwareAlarm->getCause() : 0;
    std::string line;
    double time = 0.0;
    if (inputsOnly) {
        line = jxcmd::inputsRecordLine(in.flowRate, bits, m_runMode);
        time = m_clock.now();
    } else {
        double coverage = m_live.topRowCoverage();
        // Percent per fish: 60 percent covered with 4 fish gives 15. A fish count of 0 leaves the
        // total undivided.
        if (m_settings.values().fishCount != 0) coverage /= m_settings.values().fishCount;
        jxcmd::Record r;
        r.elapsedMs = m_live.elapsedMs();
        r.counts = m_live.counts();
        r.temperature = in.temperature;
        r.flowRate = in.flowRate;
        r.heatingPercent = m_outputs->heatingDuty() * 100.0;
        r.hardwareBits = bits;
        r.fed = m_outputs->takeFed() ? 1 : 0;
        r.runMode = m_runMode;
        r.lastPeriodMs = m_cycle->period().lastLength;
        r.coverage = coverage;
        r.withIntegral = m_settings.values().enableHeating;
        r.heatingIntegral = m_outputs->heatingIntegral();
        line = jxcmd::fullRecordLine(r);
        // The full record takes the period's stamp, where the inputs-only record takes the present
        // moment.
        time = m_cycle->period().stamp;
    }
    NamedValueList comments;
    if (!m_pendingComment.empty()) {
        // The comment goes with the next record of either kind and is cleared, so that it is
        // stored once.
        comments.emplace_back("comment0", Variant(m_pendingComment));
        m_pendingComment.clear();
    }
    m_store->add(std::move(line), time, std::move(comments));
}

// --- what is shown -----------------------------------------------------------------------------------

unsigned JXPage::minuteMarker() const {
    // The clock counts days, so 86400 turns it into seconds and fmod keeps those of the current
    // minute. 15 s gives 25; with the rounding below, the marker reads 100 from 59.7 s on.
    const double s = std::fmod(m_clock.now() * 86400.0, 60.0);
    return static_cast<unsigned>(s * 100.0 / 60.0 + 0.5);
}

std::string JXPage::runModeText() const {
    switch (m_runMode) {
        case 2:
        case 3: return "Startup";
        case 4: return "Run";
        case 5: return "Hardware";
        default: return "Standby";
    }
}

void JXPage::update() {
    if (JXControlClientInterface* client = m_live.client()) client->updateFromControl();
    // The toolbar's stop button follows the run mode.
    if (m_parts.activeDevice && m_live.buttonModeChanged(toolbarButtonMode())) {
        if (m_parts.activeDevice->getActiveDevice() == m_parts.device) m_parts.activeDevice->notifyActiveDeviceObservers();
    }
}
