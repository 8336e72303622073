/*
 * Ties the link, the identification, the measurement page and the calibration page of a laboratory
 * analyser together and offers them to the main frame as device roles and actions. Opening a port
 * leads to identification, and identified() then records the unit, informs the observers and marks
 * an interrupted measurement for restart. startMeasurement() notes the request first and either
 * hands it to the page or leaves it pending until an analyser is there. Most commands are held
 * back while isBusy() is true. The pages refer to the control and to each other through callbacks,
 * so the order of construction and destruction matters.
 */
#include "devices/labanalyser/MNDControl.h"

#include <algorithm>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/ConnectionDecorators.h"
#include "comm/SerialPort.h"
#include "devices/frame/DeviceRoleActions.h"
#include "devices/frame/TextResultSettingsFile.h"
#include "devices/frame/TimedOnlineDeviceObserver.h"
#include "devices/kit/LinkParameterSets.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/kit/AnalyserDemo.h"
#include "devices/labanalyser/AnalyserIdentification.h"
#include "devices/labanalyser/MNDMainPage.h"
#include "devices/kit/InstrumentTexts.h"
#include "model/DataEvent.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ZynParameterPool.h"

namespace {

// A serial line with five CR before every line, or the simulated analyser for "DEMO".
std::unique_ptr<CConnectionInterface> analyserConnection(const std::string& text, RS232Connection*& serial, const std::string& unitType,
                                                         RS485Connection::Pause pause) {
    // Cleared first, so the caller gets a null port for the simulated analyser and the raw port
    // beneath the wrapper otherwise.
    serial = nullptr;
    if (text.find("name:DEMO") != std::string::npos) return createAnalyserDemoConnection(unitType);
    serial = new RS232Connection;
    auto line = std::make_unique<RS485Connection>(serial, true);
    line->setAddress('\r', 5);
    line->setLinePause(pause);
    return line;
}

struct Option {
    int command;
    std::uint32_t textId;
};
// Rows of the option menu in the order shown, each a page command with the id of its text.
constexpr Option kOptions[] = {{MNDMainPage::CommentOnStart, 33456},
                               {MNDMainPage::Activity, 33460},
                               {MNDMainPage::Continuous, 33461},
                               {MNDMainPage::FmDumpLogging, 33634}};
constexpr std::uint32_t kStrPortNotOpened = 33357;

// The calibrations this program has dialogs for, run on the calibration page while the analyser
// is connected and idle.
class AnalyserCalibrations final : public DeviceCalibrationsRole {
public:
    explicit AnalyserCalibrations(MNDControl& control) : m_control(control) {}
    void getCalibrations(std::vector<DeviceActionItem>& items) override;
    bool startCalibration(int command) override;

private:
    MNDControl& m_control;
};

// The list stays empty unless the analyser is connected and idle and both pages exist.
void AnalyserCalibrations::getCalibrations(std::vector<DeviceActionItem>& items) {
    items.clear();
    MNDMainPage* page = m_control.getMainPage();
    MNDControlCalib* calibration = m_control.getCalibrationPage();
    if (!page || !calibration || m_control.getConnectionState() != CConnectionState::Connected || m_control.isBusy()) {
        return;
    }
    static constexpr std::pair<std::uint32_t, int> kList[] = {
        {33531, MNDControlCalib::Temperature},    {33424, MNDControlCalib::Transmission},
        {33429, MNDControlCalib::ChlorophyllA},   {33425, MNDControlCalib::Ultrafiltrated},
        {33426, MNDControlCalib::Distilled},      {33427, MNDControlCalib::AlgaeClasses},
        {33428, MNDControlCalib::CorrectionFactors}};
    for (auto [text, command] : kList) {
        // The transmission calibration is listed only for an analyser with feature 1.
        if (command == MNDControlCalib::Transmission && !page->options().hasFeature(1)) continue;
        if (!calibration->hasDialog(command)) continue;
        items.push_back({instrumentText(text), command});
    }
}

bool AnalyserCalibrations::startCalibration(int command) {
    MNDControlCalib* calibration = m_control.getCalibrationPage();
    if (!calibration || m_control.isBusy() || !calibration->hasDialog(command)) return false;
    // The calibration needs its page active, so the page shown before is remembered and restored
    // whether or not the calibration ran.
    const int previous = m_control.activePage();
    m_control.setActivePage(1);
    // Called by hand so that the page need not wait for its next timer tick before calibrate()
    // starts.
    calibration->onTimer(true);  // takes the line
    const bool ran = calibration->calibrate(command);
    m_control.setActivePage(previous);
    return ran;
}

// The measurement options of the page; the active device's observers hear a changed one.
class AnalyserOptions final : public DeviceOptionsRole {
public:
    AnalyserOptions(MNDMainPage& page, CActiveDeviceInterface* activeDevice) : m_page(page), m_activeDevice(activeDevice) {}
    std::string getOption(const std::string& name) override { return m_page.options().getOption(name); }
    bool setOption(const std::string& name, const std::string& value) override {
        const std::string before = m_page.options().getOption(name);
        const bool accepted = m_page.options().setOption(name, value);
        // The option is read back rather than compared with the given text, so a value that is
        // accepted but changes nothing causes no notification.
        if (accepted && before != m_page.options().getOption(name) && m_activeDevice) m_activeDevice->notifyActiveDeviceObservers();
        return accepted;
    }

private:
    MNDMainPage& m_page;
    CActiveDeviceInterface* m_activeDevice;
};

}  // namespace

// The pages are built before the window because the window maker receives this control and may ask
// for them. The clients are set before initialize(), and the roles come last since they refer to
// the finished page.
MNDControl::MNDControl(const DeviceControlContext& context, const WindowFactory& makeWindow)
    // No silence check: the analyser's device information (its parameter set) stands until
    // the line changes state, and the idle ping notices an analyser that stops answering.
    : DeviceControlCore(context,
                        {.connection =
                             [this](const std::string& text, RS232Connection*& serial) {
                                 // Both members are read at each opening, so a pause set later
                                 // applies from the next one. They are initialised after the base
                                 // class, which therefore must not call this from its own
                                 // constructor.
                                 return analyserConnection(text, serial, m_demoUnitType, m_linePause);
                             },
                         .silenceCheck = false,
                         .logName = "MNDControl"}),
      m_demoUnitType(context.unitType) {
    // Ownership passes to the base class; m_identification only borrows the object and is never
    // deleted here.
    m_identification = &identifyWith(
        std::make_unique<AnalyserIdentification>(link(), tickSource(), [this](unsigned serial) { identified(serial); }));
    m_mainPage = std::make_unique<MNDMainPage>(MNDPageParts{link(), recorder(), startRequest(),
                                                            [this] {
                                                                // The identity is put together anew at each call, so
                                                                // the page sees the current serial number and
                                                                // variant instead of those at construction.
                                                                return AnalyserIdentity{
                                                                    m_identification->deviceType(),
                                                                    m_identification->deviceVariant(), m_serial,
                                                                    m_identification->f0Brightness()};
                                                            },
                                                            [this](const std::string& name) { sendDeviceInfo(name); }},
                                               tickSource());
    m_mainPage->setKeepActive([this] { keepMainWindowActive(); });
    // The calibration page starts and stops measurements through the control, so its requests pass
    // the same database and connection checks as those of the frame.
    m_calibPage = std::make_unique<MNDControlCalib>(MNDControlCalib::Parts{
        link(), recorder(), [this] { return m_mainPage.get(); }, [this] { keepMainWindowActive(); },
        [this](int mode) { startMeasurement(mode); }, [this] { stopMeasurement(); }});
    Window window = makeWindow(context.parent, kCaptionId, *this);
    // Only the window's ownership is moved out; the two client pointers in the local struct remain
    // usable below.
    setWindow(std::move(window.window));
    m_mainPage->setClient(window.client);
    m_calibPage->setClient(window.calibration);
    m_mainPage->initialize();
    // The calibration page's own 100 ms timer runs whether or not the page is shown.
    m_calibPolling.startPolling(MNDControlCalib::kTimerMs, [this] {
        // The page is told at each tick whether it is the shown one, and the phase display is
        // refreshed on the same timer.
        if (m_calibPage) m_calibPage->onTimer(m_activePage == 1);
        showPhaseProgress();
    });
    setActivePage(0);

    MNDMainPage& page = *m_mainPage;
    DeviceRoles& r = roles();
    // The roles keep plain references to the page, so none of them may be used once the destructor
    // has released it.
    r.parameters = std::make_unique<LentParameters>([&page] { return page.transfers().openOnlineParameters(); },
                                                    [&page](CParameterManagerModel* m) { return page.transfers().releaseOnlineParameters(m); });
    r.parameterSets = std::make_unique<LinkParameterSets>(
        link(), [&identification = *m_identification] { return &identification.parameterSetNames(); },
        [](const std::string& name) { return mndcmd::selectParameterSet(name); });
    // "Edit parameters" of the measurement page (posted), while it is idle.
    r.parameterEdit = std::make_unique<ParameterEditAction>([this] {
        if (!isBusy()) m_mainPage->editParametersLater();
    });
    r.calibrations = std::make_unique<AnalyserCalibrations>(*this);
    r.options = std::make_unique<AnalyserOptions>(page, activeDevice());
    r.textResults = std::make_unique<SettingsFileTextResults>([&page] { return &page.options().settings(); });
    takeOnlineDocument(context);
}

// The measurement's phase also shows in the main window's panel.
void MNDControl::showPhaseProgress() {
    // Without an active device or a progress display there is nothing to update, and the tick
    // passes without effect.
    FortschrittsanzeigeInterface* display = activeDevice() ? activeDevice()->getProgressDisplay() : nullptr;
    if (!display || !m_mainPage) return;
    display->setPos(m_mainPage->display().phaseProgress());
    display->setText(m_mainPage->display().phaseText());
}

MNDControl::~MNDControl() {
    // The timer stops first, so no tick can reach a page being taken down. The clients are the
    // window object itself, so the pages let go of them before the window is destroyed. The
    // calibration page goes before the main page, which it reaches through a callback.
    m_calibPolling.stop();
    leaveMainFrame();
    if (m_mainPage) m_mainPage->setClient(nullptr);
    if (m_calibPage) m_calibPage->setClient(nullptr);
    setWindow(nullptr);
    m_calibPage.reset();
    m_mainPage.reset();
}

// --- the link --------------------------------------------------------------------------------------

void MNDControl::onOpened(const std::string& settings, bool opened) {
    // Only a real port that did open is remembered, so a demo session does not replace the stored
    // port name.
    if (opened && settings.find("name:DEMO") == std::string::npos) m_mainPage->options().storePortName(link().portName());
}

// An empty port, as after a cancelled choice, fails silently; the message is kept for a port that
// was tried.
bool MNDControl::choosePort(const std::string& port) {
    if (port.empty()) return false;
    if (open(mndcmd::connectionTextOf(port))) return true;
    platform::showMessage(instrumentText(kStrPortNotOpened), platform::MessageIcon::Warning);
    return false;
}

void MNDControl::sendDeviceInfo(const std::string& text) {
    m_deviceInfoText = text;
    if (!observer()) return;
    DeviceInfo info(&m_deviceInfoText);
    observer()->onDeviceInfo(&info);
}

bool MNDControl::isMeasuring() { return m_mainPage && m_mainPage->isMeasuring(); }

// Unlike stopMeasurement(), this leaves the pending start and the resume note alone, so a
// measurement can go on after the search.
void MNDControl::endMeasurementForSearch() {
    if (m_mainPage) m_mainPage->stopMeasurement();
}

// The port name stored in the options, which need not be the port open at the moment.
std::string MNDControl::getComPort() { return m_mainPage ? m_mainPage->options().portName() : std::string(); }

void MNDControl::setComPort(const std::string& port) {
    if (m_mainPage) m_mainPage->options().storePortName(port);
}

void MNDControl::onLineLost() {
    if (m_mainPage) m_mainPage->onLineLost();
}

void MNDControl::identified(unsigned serial) {
    // Stored before the page hears of the change, because the page's identity callback reads
    // m_serial.
    m_serial = serial;
    if (m_mainPage) m_mainPage->setDeviceChanged();
    const std::string unitType = link().unitType();
    const std::string unitName = mndcmd::unitName(serial, unitType == "nqu");
    linkIdentified(unitName);
    storeUnit(unitType, unitName);
    if (activeDevice()) activeDevice()->notifyActiveDeviceObservers();
    if (observer()) observer()->onDeviceMessage(0, unitType, unitName);
    // The status bar shows the unit anew: the parameter set known from before goes with it.
    if (m_mainPage && !m_mainPage->sequence().parameterSetName().empty())
        sendDeviceInfo(m_mainPage->sequence().parameterSetName());
    // A measurement noted for resumption raises the same pending flag that startMeasurement() sets
    // when no analyser is connected.
    if (int type = -1; takeResume(type)) startRequest().autoStartPending = true;
}

// --- device control ------------------------------------------------------------------------------

bool MNDControl::isBusy() { return m_mainPage && m_mainPage->isBusy() && link().isConnected(); }

// With connect equal to 1 a missing connection first leads to a port search. The link is asked
// again afterwards, so a cancelled search or a port that failed to open gives false.
bool MNDControl::isConnected(int connect) {
    if (connect == 1 && !link().isConnected() && activeDevice()) {
        const std::string port = activeDevice()->searchComPort();
        if (!port.empty()) (void)open(mndcmd::connectionTextOf(port));
    }
    return link().isConnected();
}

void MNDControl::startMeasurement(int mode) {
    // Without a database there is nowhere to record, so the request is withdrawn with type -1
    // instead of left pending.
    if (recorder().databasePath().empty()) {
        startRequest().requestedType = -1;
        return;
    }
    // Set before the checks below, so the type is in place whether the start follows now or only
    // after identification.
    startRequest().requestedType = mode;
    if (mode < 0 || mode > 2) return;
    if (!link().isConnected()) {
        startRequest().autoStartPending = true;
        // Without an analyser on the open port the user is asked to search for one; the
        // measurement starts once it is identified.
        if (mode != 2 && activeDevice() && link().state() != CConnectionState::Searching) {
            // Mode 2 never opens a search and just waits. A search already running is not doubled
            // either.
            const std::string port = activeDevice()->searchComPort();
            if (!port.empty()) (void)open(mndcmd::connectionTextOf(port));
        }
        return;
    }
    m_mainPage->startMeasurementLater();
}

void MNDControl::stopMeasurement() {
    // Both notes must go, or the next identification would start a measurement the user has
    // stopped.
    startRequest().autoStartPending = false;
    forgetResume();
    if (m_mainPage) m_mainPage->stopMeasurement();
}

bool MNDControl::doIdleProcessing() { return m_mainPage && m_mainPage->records().storePending() > 0; }

bool MNDControl::closeConnection() {
    // The result tells whether the analyser was idle before the window was hidden; nothing in this
    // method ends a running measurement.
    const bool idle = !isBusy();
    hideWindow();
    return idle;
}

bool MNDControl::hasFeature(int feature) { return m_mainPage && m_mainPage->options().hasFeature(feature); }

void MNDControl::setActivePage(int page) {
    // The page number alone is not enough: the constructor asks for page 0 while m_activePage is
    // already 0, and the main page must still be activated if it is not active yet.
    if (page == m_activePage && (page == 0 ? m_mainPage->isActive() : !m_mainPage->isActive())) return;
    // The page being left is always told first, so the two pages are not active together: the
    // calibration page here, the main page before onSetActive() below.
    if (m_activePage == 1 && page != 1) m_calibPage->onKillActive();
    m_activePage = page;
    m_mainPage->setActive(page == 0);
    if (page == 1) m_calibPage->onSetActive();
}

void MNDControl::setTimerInterval(int ms) {
    if (m_mainPage) m_mainPage->setTimerInterval(ms);
    m_calibPolling.setPeriod(ms);
}

void MNDControl::keepMainWindowActive() {
    if (window()) window()->handActivationToMainWindow(false);
}

void MNDControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    if (!m_mainPage) return;
    // Without a connection the demo is the only action offered.
    if (!link().isConnected()) {
        items.push_back({instrumentText(kDemoMode), kDemoMode});
        return;
    }
    const bool busy = isBusy();
    for (const Option& o : kOptions) {
        // The Fm data log is offered once "fmdump" is in the settings file; activity is shown
        // disabled on an analyser without it.
        if (o.command == MNDMainPage::FmDumpLogging && !m_mainPage->isOptionEnabled(o.command)) continue;
        // Any command not named here falls through to the comment option, so a new row in kOptions
        // needs its own branch.
        const bool on = o.command == MNDMainPage::Activity        ? m_mainPage->options().activity()
                        : o.command == MNDMainPage::Continuous    ? m_mainPage->options().continuous()
                        : o.command == MNDMainPage::FmDumpLogging ? m_mainPage->options().fmDump()
                                                                   : m_mainPage->options().commentOnStart();
        const bool usable = !busy && m_mainPage->isOptionEnabled(o.command);
        // Command 0 marks a disabled item, and bit 0x10000 marks an option that is on. An active
        // Continuous option thus arrives as Continuous | 0x10000, or as 0 while a measurement
        // runs.
        items.push_back({instrumentText(o.textId), usable ? (o.command | (on ? 0x10000 : 0)) : 0, true});
    }
    items.push_back({instrumentText(33565), busy ? 0 : MNDMainPage::ParamUtility});
}

bool MNDControl::performDeviceAction(int command) {
    // Removes the mark added by getDeviceActions(), so an item's command can be passed back
    // unchanged.
    command &= ~0x10000;
    // Handled before the busy check and without the page, since opening the demo needs neither.
    if (command == kDemoMode) {
        (void)open(kDemoConnection);
        return true;
    }
    if (!m_mainPage || isBusy()) return false;
    return m_mainPage->toggleOption(command);
}
