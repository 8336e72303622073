/*
 * Builds and steers the panel of a probe: it chooses the connection, wires up the main and
 * calibration pages and passes device operations on to them. Identification runs over the shared
 * link and ends in identified(), which names and stores the unit and may restart an interrupted
 * measurement. Start requests go through startRequest(), an object the main page shares, so a
 * start asked for while the probe is away can be left there as pending. Starting a calibration
 * switches the active page for a moment, because the pages take and give up the link when they are
 * activated and deactivated.
 */
#include "devices/probe/KavrelscopeControl.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/Connection.h"
#include "comm/ConnectionDecorators.h"
#include "comm/KVDemoConnectionFactory.h"
#include "comm/SerialPort.h"
#include "devices/probe/KavrelscopeControlCalib.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/probe/ProbeCommands.h"
#include "devices/probe/ProbeIdentification.h"
#include "model/DataEvent.h"
#include "devices/kit/InstrumentTexts.h"
#include "platform/TestPace.h"
#include "platform/Tick.h"
#include "services/AppDirs.h"
#include "devices/frame/DeviceRoleActions.h"
#include "devices/frame/TextResultSettingsFile.h"
#include "devices/frame/TimedOnlineDeviceObserver.h"
#include "devices/kit/LinkParameterSets.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

namespace {

// The simulated probe's clock: the control's, at the test pace (platform::testPace).
TickSource demoClock(TickSource control) {
    if (platform::testPace() == 1) return control;
    // The returned lambda captures nothing, so the base clock has to live in a static; the latest
    // call sets it for the clocks handed out before as well. At pace 10 a base of 50 ticks reads
    // as 500.
    static std::atomic<TickSource> base{nullptr};
    base = control ? control : &platform::tickCount;
    return [] { return base.load()() * platform::testPace(); };
}

// A serial line with the RS485 prefix, or the simulated probe for "DEMO".
std::unique_ptr<CConnectionInterface> probeConnection(const std::string& text, RS232Connection*& serial, TickSource tick,
                                                      RS485Connection::Pause pause) {
    // Stays null for the simulated probe, which tells the caller that no serial port is behind the
    // connection.
    serial = nullptr;
    if (text.find("name:DEMO") != std::string::npos) {
        CKVDemoConnectionFactory demo(demoClock(tick));
        return std::unique_ptr<CConnectionInterface>(demo.create());
    }
    serial = new RS232Connection;
    auto line = std::make_unique<RS485Connection>(serial, true);
    line->setAddress('\r', 5);
    line->setLinePause(pause);
    return line;
}

std::string kvSettingsPath() { return resolveUserFile(getUserDataDir() + "kv.xml"); }

// The action menu of a connected probe: text id and command, in menu order.
struct Action {
    int command;
    bool needsDeleteFiles;
};
// performDeviceAction accepts only the commands listed here. A new action needs an entry here and
// a case in actionTextId, whose default would otherwise give it the text of 2241.
constexpr Action kActions[] = {{1823, false}, {1827, false}, {1131, false}, {1851, false}, {1018, false},
                               {1015, false}, {1822, false}, {2253, true},  {2241, false}};
// The text of an action's command.
std::uint32_t actionTextId(int command) {
    switch (command) {
        case 1823: return 33455;
        case 1827: return 33456;
        case 1131: return 33457;
        case 1851: return 33458;
        case 1018: return 33462;
        case 1015: return 33474;
        case 1822: return 33475;
        case 2253: return 33570;
        default: return 33565;
    }
}

// A call of the main page once the current message has been handled, after a search when the
// probe is not connected.
void searchedThen(CKavrelscopeControlMain& page, const DeviceLink& link, void (CKavrelscopeControlMain::*later)()) {
    // The later step is called whatever the search found, so it has to cope with a probe that is
    // still missing.
    if (!link.isConnected()) page.searchDevice();
    (page.*later)();
}

// The probe's calibrations: run on its calibration page, offered while it is connected and idle.
class ProbeCalibrations final : public DeviceCalibrationsRole {
public:
    explicit ProbeCalibrations(CKavrelscopeControl& control) : m_control(control) {}
    // Sensors, sample temperature (with its sensor), transmission (with its sensor), offsets,
    // fingerprints, correction factors.
    void getCalibrations(std::vector<DeviceActionItem>& items) override;
    // False while busy or for another command.
    bool startCalibration(int command) override;

private:
    CKavrelscopeControl& m_control;
};

// The calibration menu: text id and command, in menu order.
constexpr std::pair<std::uint32_t, int> kCalibrations[] = {{33422, 1790}, {33423, 1798}, {33424, 1799}, {33425, 1800},
                                                           {33426, 1801}, {33427, 1802}, {33428, 1803}};

void ProbeCalibrations::getCalibrations(std::vector<DeviceActionItem>& items) {
    items.clear();
    CKavrelscopeControlMain* page = m_control.getMainPage();
    if (!page || !m_control.isConnected(-1) || m_control.isBusy()) return;
    for (const auto& [text, command] : kCalibrations) {
        if (command == 1798 && !page->hasSampleTempSensor()) continue;
        // Transmission needs feature 1 and a clear bit 0 of getParam704(): with 0x2 it is offered,
        // with 0x3 it is not.
        if (command == 1799 && !(page->supportsFeature(1) && !(m_control.getParam704() & 0x1))) continue;
        items.push_back({instrumentText(text), command});
    }
}

bool ProbeCalibrations::startCalibration(int command) {
    // The bit that getDeviceActions adds for a set check box is taken off, so a command compares
    // equal with and without it.
    command &= ~0x10000;
    CKavrelscopeControlCalib* page = m_control.getCalibrationPage();
    if (!page || m_control.isBusy() || !CKavrelscopeControlCalib::isCalibration(command)) return false;
    const int previous = m_control.getActivePage();
    // The calibration page registers as the link's client when it is activated, and its transfers
    // go through the link in that role, so this has to come before onCommand. The page that was
    // active before returns afterwards.
    m_control.activatePage(CKavrelscopeControl::CalibrationPage);
    (void)page->onCommand(command);
    m_control.activatePage(previous);
    // Means that the command was accepted, not that the calibration succeeded: the result of
    // onCommand is dropped.
    return true;
}

}  // namespace

// The order of the steps matters. The pages exist before makeWindow runs, because the window
// receives this panel and can reach them through it. Both pages have their clients before the main
// page is initialized, and the roles follow because their callbacks refer to the finished main
// page.
CKavrelscopeControl::CKavrelscopeControl(const DeviceControlContext& context, const WindowFactory& makeWindow)
    : DeviceControlCore(context,
                        {.connection =
                             [this](const std::string& text, RS232Connection*& serial) {
                                 // Reads members that are initialized after the base class, so the
                                 // core must not open a connection from its own constructor. Since
                                 // they are read at each opening, a changed clock or pause counts
                                 // from the next one.
                                 return probeConnection(text, serial, m_simulatorClock ? m_simulatorClock : tickSource(),
                                                        m_linePause);
                             },
                         .silenceCheck = true,
                         .logName = "CKavrelscopeControl"}) {
    // Ownership goes to the core through identifyWith; the member only refers to the object, for
    // the parameter set names and the probe's abilities.
    m_identification = &identifyWith(
        std::make_unique<ProbeIdentification>(link(), tickSource(), [this](unsigned serial) { identified(serial); }));
    // An instrument of another unit type found on a port: the probe starts there.
    if (activeDevice()) setComPort(activeDevice()->getFoundComPort());
    // Made after the found port has been stored: without a main page setComPort writes straight to
    // the settings file, where the port is ready for the page's first connection.
    m_mainPage = std::make_unique<CKavrelscopeControlMain>(
        ProbePageParts{link(), recorder(), startRequest(),
                       [this] { return activeDevice() ? activeDevice()->searchComPort() : std::string(); },
                       [this](int command) { return postToMainWindow(command); }, [this] { unitFellSilent(); }},
        observer(), tickSource());
    m_calibPage = std::make_unique<CKavrelscopeControlCalib>(link(), recorder(),
                                                             [this](int command) { return postToMainWindow(command); });
    Window window = makeWindow(context.parent, kCaptionId, *this);
    setWindow(std::move(window.window));
    m_showPage = window.showPage;
    m_mainPage->setClient(window.client);
    m_calibPage->setClient(window.calibrationClient);
    // Without a positive interval in the context the page keeps its own.
    if (context.timerMs > 0) m_mainPage->setTimerInterval(context.timerMs);
    m_mainPage->initialize();

    // The role callbacks hold the page object itself, not m_mainPage, so they may be called only
    // while that page lives.
    CKavrelscopeControlMain& page = *m_mainPage;
    DeviceRoles& r = roles();
    r.parameters = std::make_unique<LentParameters>([&page] { return page.openOnlineParameters(); },
                                                    [&page](CParameterManagerModel* m) { return page.releaseOnlineParameters(m); });
    r.parameterSets = std::make_unique<LinkParameterSets>(
        link(), [&identification = *m_identification] { return &identification.parameterSetNames(); },
        [](const std::string& name) { return probecmd::selectParameterSet(name).line; });
    r.dataImport = std::make_unique<DataImportAction>(
        [&page, &link = link()] { searchedThen(page, link, &CKavrelscopeControlMain::importDataLater); });
    r.parameterEdit = std::make_unique<ParameterEditAction>(
        [&page, &link = link()] { searchedThen(page, link, &CKavrelscopeControlMain::editParametersLater); });
    r.calibrations = std::make_unique<ProbeCalibrations>(*this);
    // The probe writes "kv.xml" also when it could not read it.
    r.textResults = std::make_unique<SettingsFileTextResults>([&page] { return &page.settings(); },
                                                              SettingsFileTextResults::Rules{.needsLoadedFile = false});
    r.airPressure = std::make_unique<AirPressureAction>([&page] { page.airpressureLater(); });
    takeOnlineDocument(context);
}

CKavrelscopeControl::~CKavrelscopeControl() {
    // The main frame is left first, while everything it could still call exists. The pages then
    // lose their clients before the window that implements them is destroyed, and m_showPage goes
    // because it belongs to that window too. The pages are deleted here, ahead of the base class,
    // because they refer to its link and recorder; an active calibration page still uses the link
    // in its destructor.
    leaveMainFrame();
    if (m_mainPage) m_mainPage->setClient(nullptr);
    if (m_calibPage) m_calibPage->setClient(nullptr);
    m_showPage = nullptr;
    setWindow(nullptr);
    m_calibPage.reset();
    m_mainPage.reset();
}

std::string CKavrelscopeControl::getOnlineDatabasePath() const { return recorder().databasePath(); }

const std::vector<std::string>* CKavrelscopeControl::getParameterSetNames() {
    return &m_identification->parameterSetNames();
}

std::string CKavrelscopeControl::connectionAfterSearch() {
    // The -1 only asks for the state, so this call cannot start another search. An empty text
    // means that there is no line to return to.
    if (!isConnected(-1)) return {};
    std::string port = getPortName();
    return port == "DEMO" ? std::string(kDemoConnection) : probecmd::connectionText(port);
}

bool CKavrelscopeControl::isDeleteFilesSupported() const { return m_identification->isDeleteFilesSupported(); }

std::uint32_t CKavrelscopeControl::getParam704() const { return m_identification->getParam704(); }

// --- the link ------------------------------------------------------------------------------

bool CKavrelscopeControl::isMeasuring() { return m_mainPage && m_mainPage->isMeasuring(); }

void CKavrelscopeControl::endMeasurementForSearch() {
    // The guard also covers the time without a main page, as isMeasuring() is then false.
    if (isMeasuring()) m_mainPage->OnStopMeasurement();
}

std::string CKavrelscopeControl::getComPort() {
    ZynDeviceSetting settings(kvSettingsPath(), nullptr);
    return settings.hasSingleParameter("COM") ? settings.getSingleParameter("COM").getAsString("") : std::string();
}

void CKavrelscopeControl::setComPort(const std::string& port) {
    if (port.empty()) return;
    // Once the main page exists, it takes care of the port. The direct write below serves the
    // constructor, which calls this before the page is made.
    if (m_mainPage) {
        (void)m_mainPage->rememberPort(port);
        return;
    }
    if (port == "DEMO") return;
    ZynDeviceSetting settings(kvSettingsPath(), nullptr);
    settings.setSingleParameter("COM", Variant(port));
    // A failed save is only logged, and the caller is not told.
    if (!settings.save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::setComPort", "kv.xml konnte nicht gespeichert werden.");
    }
}

void CKavrelscopeControl::onLineLost() {
    if (m_mainPage) m_mainPage->onLineLost();
}

// --- identification ------------------------------------------------------------------------

void CKavrelscopeControl::identified(unsigned serial) {
    // Reached as the callback of the identification. Type "hdr" gives a name with "HDR", any other
    // type one with "KV", and the link, the stored unit and the observer all get that same name.
    // The restart comes last, so a resumed measurement begins with the unit already known to them.
    const std::string unitType = link().unitType();
    const std::string unitName = instrcmd::unitName(unitType == "hdr" ? "HDR" : "KV", serial);
    linkIdentified(unitName);
    // The panel serves both probes: a Hadrell behind a configured Kavrelscope (or the other
    // way round) becomes the configured unit type.
    storeUnit(unitType, unitName);
    if (observer()) observer()->onDeviceMessage(0, unitType, unitName);
    // Back after a lost line: the measurement that ran starts again, as the automatic start
    // would start it.
    if (int type = -1; takeResume(type)) startMeasurement(type);
}

// --- device control --------------------------------------------------------------------------

bool CKavrelscopeControl::isBusy() { return m_mainPage && m_mainPage->isBusy(); }

bool CKavrelscopeControl::isConnected(int connect) {
    bool connected = link().isConnected();
    // Only 1 may start a search; other values, such as -1, are a plain question. The state is read
    // again afterwards because the search can have changed it.
    if (connect == 1 && !connected && m_mainPage) {
        m_mainPage->searchDevice();
        connected = link().isConnected();
    }
    return connected;
}

void CKavrelscopeControl::startMeasurement(int type) {
    // With no database to record into, the request is withdrawn instead of being left for a later
    // connection.
    if (getOnlineDatabasePath().empty()) {
        startRequest().requestedType = -1;
        return;
    }
    // Stored before the page is told to start: startMeasurementLater takes no argument, and the
    // type is passed on through the shared request object.
    startRequest().requestedType = type;
    bool connected = isConnected(-1);
    if (type == 0 || type == 2) {
        if (!connected) {
            // Types 0 and 2 need the probe, so while it is away only the wish to start is noted
            // and the page is not called.
            startRequest().autoStartPending = true;
        } else if (m_mainPage) {
            m_mainPage->startMeasurementLater();
        }
    } else if (type == 1 && m_mainPage) {
        // Type 1 goes further without a probe: besides setting the pending flag it attaches the
        // import model, and the page is told to start in either case.
        if (!connected) {
            startRequest().autoStartPending = true;
            m_mainPage->attachImportModel();
        }
        m_mainPage->startMeasurementLater();
    }
}

void CKavrelscopeControl::stopMeasurement() {
    // Stopped while the probe is away: its measurement does not start again when it is back.
    forgetResume();
    if (m_mainPage) m_mainPage->OnStopMeasurement();
}

bool CKavrelscopeControl::doIdleProcessing() { return m_mainPage && m_mainPage->doIdleProcessing(); }

bool CKavrelscopeControl::closeConnection() {
    // The window is hidden in either case; a busy probe only changes the answer, which is taken
    // before.
    bool idle = !isBusy();
    hideWindow();
    return idle;
}

bool CKavrelscopeControl::hasFeature(int feature) { return m_mainPage && m_mainPage->supportsFeature(feature); }

void CKavrelscopeControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    if (!m_mainPage) return;
    if (!isConnected(-1)) {
        items.push_back({instrumentText(kDemoMode), kDemoMode});
        return;
    }
    const bool busy = isBusy();
    for (const Action& a : kActions) {
        if (a.needsDeleteFiles && !isDeleteFilesSupported()) continue;
        // While the probe is busy the entries stay in the list but carry command 0, which matches
        // nothing in kActions. When it is idle, a set check box adds 0x10000: 1823 would become
        // 67359, and performDeviceAction takes the bit off again.
        int command = 0;
        if (!busy) command = a.command | (m_mainPage->isCheckBoxSet(a.command) ? 0x10000 : 0);
        items.push_back({instrumentText(actionTextId(a.command)), command, CKavrelscopeControlMain::isCheckBox(a.command)});
    }
}

bool CKavrelscopeControl::performDeviceAction(int command) {
    command &= ~0x10000;
    // Handled ahead of the page and busy checks, since this entry is the one offered while no
    // probe is connected. True says that the command was known, not that the connection opened.
    if (command == kDemoMode) {
        (void)open(kDemoConnection);
        return true;
    }
    if (!m_mainPage || isBusy()) return false;
    for (const Action& a : kActions) {
        if (a.command != command) continue;
        // A check box is finished with the toggle; a command for which toggleCheckBox returns
        // false is run by the page.
        if (!m_mainPage->toggleCheckBox(command)) (void)m_mainPage->onCommand(command);
        return true;
    }
    return false;
}

// --- pages and calibrations ----------------------------------------------------------------------

void CKavrelscopeControl::activatePage(int page) {
    // Other numbers are dropped here, so m_activePage is always one of the two pages.
    if (page != MainPage && page != CalibrationPage) return;
    if (page == m_activePage) {
        // Activating the calibration page again repeats its registration with the link and renews
        // its button state; the main page is left as it is.
        if (page == CalibrationPage && m_calibPage) m_calibPage->onActivated();
        return;
    }
    // The old page lets go of the link before the new one takes it. m_activePage changes in
    // between, so code called from onActivated already sees the new page.
    if (m_activePage == MainPage && m_mainPage) m_mainPage->onDeactivated();
    if (m_activePage == CalibrationPage && m_calibPage) m_calibPage->onDeactivated();
    m_activePage = page;
    if (page == MainPage && m_mainPage) m_mainPage->onActivated();
    if (page == CalibrationPage && m_calibPage) m_calibPage->onActivated();
    if (m_showPage) m_showPage(page);
}
