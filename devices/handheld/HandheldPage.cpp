/*
 * Drives a handheld's page from one timer: each tick polls the link, notices when the handheld
 * becomes connected, steps its state machine, settles a pending connection test and carries out a
 * start that was asked for earlier. Choosing, testing or restoring a port ends in connectPort,
 * which only opens the line; the identification follows in later ticks. Commands arrive by window
 * id and go on to the transfers, the measurement or the settings, which share the link and the
 * state machine through m_common. That sharing makes the order of building and tearing down the
 * parts matter.
 */
#include "devices/handheld/HandheldPage.h"

#include <QObject>
#include <QObject>
#include <algorithm>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/kit/InstrumentTexts.h"
#include "platform/Tick.h"

namespace {

constexpr std::uint32_t kStrTestOk = 40000;
constexpr std::uint32_t kStrTestFailed = 40001;
constexpr std::uint32_t kStrSelectPort = 40002;
constexpr std::uint32_t kStrPortNotOpened = 33357;
// How long "Test connection" waits for the handheld.
constexpr std::uint32_t kTestWaitMs = 7000;

}  // namespace

CHandheldPage::CHandheldPage(HandheldPageParts parts, CZynOnlineDeviceObserverInterface* observer, TickSource tick)
    : m_common(parts.link, parts.recorder, parts.family),
      m_start(parts.start),
      m_searchPort(std::move(parts.searchPort)),
      m_tick(tick ? tick : &platform::tickCount),
      m_settings(parts.family),
      m_transfers(m_common, m_settings),
      m_measurement(m_common, m_settings, m_transfers, parts.start),
      m_view(m_common, m_transfers) {
    // Built last because its callbacks run m_measurement, which has to exist first. Until this
    // line m_common.cycle is null, and isMeasuring() or status() would dereference it.
    m_common.cycle = std::make_unique<HandheldCycle>(
        m_common.link, m_common.family, observer, m_tick, [this] { m_measurement.startTick(); },
        [this] { m_measurement.measuringTick(); });
}

CHandheldPage::~CHandheldPage() {
    // The timer stops before the parts go, so no tick can reach them half destroyed. Dropping the
    // context then discards calls that later() has queued but Qt has not delivered yet; their
    // lambdas hold this page's pointer.
    m_polling.stop();
    m_context.reset();
}

// --- start-up, port and link ---------------------------------------------------------------------

void CHandheldPage::initialize() {
    refreshPortList();
    // The port of the settings file; the search runs only when the user asks for it.
    const std::string port = m_settings.storedPort();
    if (!port.empty()) {
        m_selectedPort = port;
        connectPort(port);
    }
    m_context = std::make_unique<QObject>();
    m_polling.startPolling(m_polling.period(), [this] { onTimer(); });
}

void CHandheldPage::setTimerInterval(int ms) {
    m_polling.setPeriod(ms);
}

void CHandheldPage::refreshPortList() { m_ports = m_common.link.portList(true); }

std::vector<std::string> CHandheldPage::getPortList() const {
    // Works on the list of the last refreshPortList(), so a port plugged in since then is missing
    // until the next refresh. With COM1 and COM3 listed and COM7 chosen, the result is COM1, COM3,
    // COM7.
    std::vector<std::string> ports = m_ports;
    if (!m_selectedPort.empty() && std::find(ports.begin(), ports.end(), m_selectedPort) == ports.end()) {
        ports.push_back(m_selectedPort);
    }
    return ports;
}

void CHandheldPage::choosePort(const std::string& port) {
    m_selectedPort = port;
    connectPort(port);
}

void CHandheldPage::connectPort(const std::string& port) {
    DeviceLink& link = m_common.link;
    // A running measurement ends while its line is still open, and the cycle restarts so that no
    // step begun with the previous handheld carries over to the new line.
    if (isMeasuring()) m_measurement.stop();
    link.stopWatching();
    m_common.cycle->restart();
    // The timer identifies the handheld; the window stays responsive meanwhile.
    if (!link.open(hhcmd::connectionText(port))) {
        m_common.message(instrumentText(kStrPortNotOpened), 0);
        // The user has just been told; a test left pending would add its own failure message when
        // its 7 s are over.
        m_testPending = false;
        return;
    }
    (void)link.addClient(this);
    m_transfers.attach();
    m_common.update();
}

void CHandheldPage::onLineLost() {
    // isMeasuring() reads the cycle's state, so this check has to come before the restart.
    if (isMeasuring()) m_measurement.stop();
    m_common.cycle->restart();
}

// --- the timer ---------------------------------------------------------------------------------

void CHandheldPage::onTimer() {
    DeviceLink& link = m_common.link;
    HandheldCycle& cycle = *m_common.cycle;
    try {
        (void)link.addClient(this);
        // Read before poll(), which can change it. Comparing it with the state afterwards finds
        // the one tick in which the handheld appears, and only then is the port stored.
        const bool wasConnected = isConnected();
        (void)link.poll(this);
        if (isConnected()) {
            if (!wasConnected) {
                // A handheld found: its port is the one to open next time.
                cycle.restart();
                (void)m_settings.rememberPort(link.portFromConnectionText());
            }
            cycle.step();
        } else if (link.state() == CConnectionState::Searching) {
            cycle.restart();
        }
    } catch (const YXOLiteException&) {
        // A broken line: logged by the thrower.
        if (!link.handleLoss()) {
            // Reached when handleLoss() reports no loss: the measurement ends here and the
            // identification begins again. The exception goes no further, so the test, the
            // attaching and the window update below still run in this tick.
            if (isMeasuring()) m_measurement.stop();
            link.restartIdentification();
        }
    }
    // Looked at after the poll, so a handheld found in this very tick counts as success even when
    // the time is up. A test begun at tick count 1000 fails at the first timer call from 8000 on.
    // The flag falls before the message, so a tick that comes while it is shown does not report
    // twice.
    if (m_testPending) {
        if (isConnected()) {
            m_testPending = false;
            m_common.message(instrumentText(kStrTestOk), 2);
        } else if (platform::ticksSince(m_testStart, m_tick()) >= kTestWaitMs) {
            m_testPending = false;
            m_common.message(instrumentText(kStrTestFailed), 0);
        }
    }
    // Waits until the cycle has read a full status round, not just for the connection. The request
    // is cleared before start(), because events run during its parameter import and a tick in
    // between would start again.
    if (m_start.autoStartPending && isConnected() && cycle.status().roundRead) {
        m_start.autoStartPending = false;
        m_measurement.start();
    }
    m_transfers.attach();
    m_common.update();
}

// --- what the panel calls ------------------------------------------------------------------------

void CHandheldPage::later(std::function<void()> call) {
    if (!m_context) {
        call();
        return;
    }
    QMetaObject::invokeMethod(m_context.get(), std::move(call), Qt::QueuedConnection);
}

void CHandheldPage::startMeasurementLater() {
    later([this] {
        m_measurement.start();
        m_common.update();
    });
}

void CHandheldPage::importDataLater() {
    later([this] {
        m_transfers.importData();
        m_common.update();
    });
}

void CHandheldPage::searchDevice() {
    onSearchDevice();
    m_common.update();
}

void CHandheldPage::stopMeasurement() { m_measurement.stop(); }

void CHandheldPage::onSearchDevice() {
    // A refused or empty search, or a page without a search function, leaves the selected and the
    // stored port as they were.
    if (isMeasuring()) return;
    const std::string port = m_searchPort ? m_searchPort() : std::string();
    if (port.empty()) return;
    m_selectedPort = port;
    (void)m_settings.rememberPort(port);
    // The search left the line open on that port: the timer identifies the handheld.
    (void)m_common.link.addClient(this);
}

// --- the window's ids ------------------------------------------------------------------------------

void CHandheldPage::testConnection() {
    if (m_selectedPort.empty()) {
        m_common.message(instrumentText(kStrSelectPort), 0);
        return;
    }
    // Set before connectPort(), so that a port that cannot be opened can cancel it. In the other
    // case onTimer() gives the verdict.
    m_testPending = true;
    m_testStart = m_tick();
    connectPort(m_selectedPort);
}

bool CHandheldPage::onCommand(int id) {
    switch (id) {
        case TestConnection: testConnection(); return true;
        case ImportParams: m_transfers.importParameters(); break;
        case ImportData: m_transfers.importData(); break;
        case SyncClock:
            // Only sets the state; a later cycle.step() from the timer does the work. isBusy()
            // covers transfers as well as a measurement, whose state would be overwritten here.
            if (isConnected() && !isBusy()) m_common.cycle->setState(HandheldCycle::State::SetClock);
            break;
        case AllData: break;  // read when data are imported
        case CommentOnStart: m_settings.setCommentOnStart(m_settings.commentOnStart()); break;
        case StartMeasurementCmd:
        case AccStart: m_measurement.start(); break;
        case StopMeasurementCmd:
        case AccStop: m_measurement.stop(); break;
        case SearchDevice: onSearchDevice(); break;
        case ParamUtility: m_transfers.openParamUtility(); break;
        case ParaDumpReceive: m_transfers.transferDump(true); break;
        case ParaDumpSend: m_transfers.transferDump(false); break;
        default: return false;
    }
    m_common.update();
    return true;
}

bool CHandheldPage::isCheckBoxSet(int id) const {
    if (id == AllData) return m_transfers.allData();
    if (id == CommentOnStart) return m_settings.commentOnStart();
    return false;
}

void CHandheldPage::setCheckBox(int id, bool on) {
    // The choice of all data lives in memory and starts as false with each page, while the comment
    // choice is written to the settings file.
    if (id == AllData) m_transfers.setAllData(on);
    if (id == CommentOnStart) m_settings.setCommentOnStart(on);
    m_common.update();
}

bool CHandheldPage::toggleCheckBox(int id) {
    if (!isCheckBox(id)) return false;
    setCheckBox(id, !isCheckBoxSet(id));
    return true;
}

bool CHandheldPage::isControlEnabled(int id) const {
    // Tells the window what to grey out; onCommand() does not ask it, so the parts keep their own
    // checks. With a handheld connected but no document open, ImportParams is enabled while
    // ImportData and the start are not, as these need the import model.
    const bool ready = isConnected() && !isMeasuring();
    const bool idle = !m_transfers.isBusy();
    const bool model = m_transfers.importModel() != nullptr;
    switch (id) {
        case SyncClock:
        case ImportParams: return ready && idle;
        case AllData:
        case ImportData: return ready && model && idle;
        case Battery:
        case Clock:
        case Datasets: return ready;
        case PortCombo:
        case TestConnection: return !isMeasuring() && idle;
        case StartMeasurementCmd:
        case AccStart: return isConnected() && !isMeasuring() && idle && model;
        case StopMeasurementCmd:
        case AccStop: return isMeasuring();
        case SearchDevice: return !isMeasuring() && idle;
        case CommentOnStart: return true;
        default: return true;
    }
}
