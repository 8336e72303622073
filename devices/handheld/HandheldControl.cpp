/*
 * Connects the generic device control to a handheld's page, which does the searching, measuring
 * and importing. The constructor picks the family, builds the connection factory, identification,
 * page and window in that order, and then registers the import and text-result roles. Once a
 * handheld is identified, its name is passed on and a pending measurement may be resumed. Later
 * calls are mostly forwarded to the page, and the start request is shared with it, so a start
 * asked for without a connection can be left pending.
 */
#include "devices/handheld/HandheldControl.h"

#include <algorithm>

#include "DBCommon/Logger.h"
#include "comm/Connection.h"
#include "comm/ConnectionState.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceRoleActions.h"
#include "devices/frame/TextResultSettingsFile.h"
#include "devices/frame/TimedOnlineDeviceObserver.h"
#include "devices/handheld/HandheldDemo.h"
#include "devices/handheld/HandheldIdentification.h"
#include "devices/handheld/HandheldPage.h"
#include "devices/kit/InstrumentTexts.h"
#include "model/DataEvent.h"
#include "platform/Tick.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

namespace {

// A plain serial line, or the simulated handheld for the port "DEMO".
std::unique_ptr<CConnectionInterface> handheldConnection(const hhcmd::Family& family, const std::string& text,
                                                         RS232Connection*& serial, TickSource tick) {
    // Cleared first because the simulated handheld has no serial line; the caller then sees null
    // instead of an old pointer.
    serial = nullptr;
    if (text.find(std::string("name:") + hhcmd::kDemoPort) != std::string::npos) {
        return handhelddemo::create(family, tick);
    }
    auto line = std::make_unique<RS232Connection>();
    // A second, non-owning pointer to the line; ownership leaves with the returned unique_ptr, so
    // it is valid only as long as that connection lives.
    serial = line.get();
    return line;
}

// The actions of a connected handheld: command and text, in menu order.
struct Action {
    int command;
    std::uint32_t textId;
};
constexpr Action kActions[] = {{1827, 33456}, {1131, 33457}, {1018, 33462}, {1015, 33474}, {2241, 33565}};

const hhcmd::Family& familyOf(const std::string& unitType) {
    const hhcmd::Family* family = hhcmd::familyOf(unitType);
    // Thrown while the delegating constructor's arguments are evaluated, so for an unknown unit
    // type neither the base class nor any member has been built.
    if (!family) YXO_THROW("CHandheldControl", "Kein Handgerät: " + unitType);
    return *family;
}

}  // namespace

CHandheldControl::CHandheldControl(const DeviceControlContext& context, const WindowFactory& makeWindow)
    : CHandheldControl(context, makeWindow, familyOf(context.unitType)) {}

CHandheldControl::CHandheldControl(const DeviceControlContext& context, const WindowFactory& makeWindow,
                                   const hhcmd::Family& family)
    : DeviceControlCore(context,
                        {.connection =
                             [&family, t = context.tick ? context.tick : &platform::tickCount](
                                 const std::string& text, RS232Connection*& serial) {
                                 // The family is captured by reference, which holds because it is
                                 // one of the static constants in the codec and outlives each
                                 // control.
                                 return handheldConnection(family, text, serial, t);
                             },
                         .silenceCheck = true,
                         .logName = "CHandheldControl"}),
      m_family(family) {
    // Ownership goes to identifyWith; the member only points to the object. The callback leads to
    // identified() with the serial number that was read.
    m_identification = &identifyWith(std::make_unique<HandheldIdentification>(
        link(), m_family, tickSource(), [this](std::uint32_t serial) { identified(serial); }));
    m_page = std::make_unique<CHandheldPage>(
        HandheldPageParts{link(), recorder(), startRequest(), m_family,
                          [this] { return activeDevice() ? activeDevice()->searchComPort() : std::string(); }},
        observer(), tickSource());
    // The page is created before the window because the factory receives this control, whose
    // methods forward to the page. The page then needs its client before initialize().
    Window window = makeWindow(context.parent, *this);
    setWindow(std::move(window.window));
    m_page->setClient(window.client);
    m_page->initialize();

    CHandheldPage& page = *m_page;
    // The role actions refer to the page directly, so they must not run after the destructor has
    // reset it.
    roles().dataImport = std::make_unique<DataImportAction>([&page] {
        // An import without a connection tries a search first. If the page is busy afterwards, the
        // import is skipped, not queued.
        if (!page.isConnected()) page.searchDevice();
        if (!page.isBusy()) page.importDataLater();
    });
    roles().textResults = std::make_unique<SettingsFileTextResults>([&page] { return &page.settings().file(); });
    takeOnlineDocument(context);
}

CHandheldControl::~CHandheldControl() {
    // The order matters: the page lets go of its client before the window that holds it is
    // destroyed, and the page itself goes last.
    leaveMainFrame();
    if (m_page) m_page->setClient(nullptr);
    setWindow(nullptr);
    m_page.reset();
}

// --- identification and the lost line --------------------------------------------------------------

void CHandheldControl::identified(std::uint32_t serial) {
    const std::string code = m_family.unitCode;
    const std::string name = hhcmd::unitName(m_family, serial);
    link().setUnitType(code);
    linkIdentified(name);
    ZynParameterPool* ini = iniStore();
    const std::string configured = ini->getParam("unittype").getAsString("null");
    // The unit is stored only when the configured type matches, so connecting a Gowrin to a
    // control configured as "wd" does not overwrite the stored unit. The observer is told in both
    // cases.
    if (configured != code) {
        ZYN_LOG(LoggerInterface::WARN, "CHandheldControl::identified",
                "Gerätetypesteuerung nicht konsistent. Aktueller Gerätetype : " + configured + "anstelle von : " + code);
    } else {
        storeUnit({}, name);
    }
    if (observer()) observer()->onDeviceMessage(0, configured, name);
    // The type is compared first, so on a mismatch takeResume is not called and the resume request
    // is left untouched. A resumed measurement starts with type 0, whatever type was filled in.
    if (int type = -1; configured == code && takeResume(type)) startMeasurement(0);
}

bool CHandheldControl::isMeasuring() { return m_page && m_page->isMeasuring(); }

void CHandheldControl::endMeasurementForSearch() {
    if (isMeasuring()) m_page->stopMeasurement();
}

void CHandheldControl::onLineLost() {
    if (m_page) m_page->onLineLost();
}

// --- the device search -------------------------------------------------------------------------------

std::string CHandheldControl::getComPort() { return m_page ? m_page->settings().storedPort() : std::string(); }

void CHandheldControl::setComPort(const std::string& port) {
    if (m_page) (void)m_page->settings().rememberPort(port);
}

// --- device control ------------------------------------------------------------------------------------

bool CHandheldControl::isBusy() { return m_page && m_page->isBusy(); }

// Only the value 1 triggers a search; others, such as the -1 used in this class, just ask for the
// state. The state is read again right after the search call.
bool CHandheldControl::isConnected(int connect) {
    bool connected = m_page && m_page->isConnected();
    if (connect == 1 && !connected && m_page) {
        m_page->searchDevice();
        connected = m_page->isConnected();
    }
    return connected;
}

void CHandheldControl::startMeasurement(int type) {
    // Without a database there is nowhere to record, so the request is reset to -1 and nothing is
    // searched or started.
    if (recorder().databasePath().empty()) {
        startRequest().requestedType = -1;
        return;
    }
    startRequest().requestedType = type;
    if (!m_page) return;
    // Only type 1 searches by itself; types 0 and 2 use an existing connection or wait for one.
    if (type == 1 && !isConnected(-1)) m_page->searchDevice();
    if (type == 0 || type == 1 || type == 2) {
        if (isConnected(-1)) {
            m_page->startMeasurementLater();
        } else {
            // Remembered in the start request that the page also holds, so the start is not lost
            // while no handheld is connected.
            startRequest().autoStartPending = true;
        }
    }
}

void CHandheldControl::stopMeasurement() {
    if (m_page) m_page->stopMeasurement();
}

bool CHandheldControl::closeConnection() {
    // While the page is busy, the window stays open and the caller gets false.
    const bool idle = !isBusy();
    if (idle) hideWindow();
    return idle;
}

bool CHandheldControl::hasFeature(int feature) {
    // Known only once the identified handheld's option word was read.
    if (!m_family.hasOptionQuery || !m_page || !m_page->isConnected()) return false;
    // Feature 1 is present when the option word is negative, meaning its top bit is set. Families
    // without the option query have left with false above.
    return feature == 1 && m_page->status().parameter4Read && m_page->status().parameter4 < 0;
}

void CHandheldControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    if (!m_page) return;
    // Without a connection the only entry offered is the demo mode, which selects the simulated
    // port.
    if (!isConnected(-1)) {
        items.push_back({instrumentText(kDemoMode), kDemoMode});
        return;
    }
    const bool busy = isBusy();
    for (const Action& a : kActions) {
        int command = 0;
        // Bit 0x10000 marks a ticked check box: 1827 becomes 67363. The command codes are all
        // below 0x10000, so the flag cannot collide with them. While busy, entries stay listed
        // with command 0.
        if (!busy) command = a.command | (m_page->isCheckBoxSet(a.command) ? 0x10000 : 0);
        items.push_back({instrumentText(a.textId), command, CHandheldPage::isCheckBox(a.command)});
    }
}

bool CHandheldControl::performDeviceAction(int command) {
    // Removes the tick mark added by getDeviceActions, so a ticked entry matches its plain code
    // again.
    command &= ~0x10000;
    if (command == kDemoMode) {
        m_page->choosePort(hhcmd::kDemoPort);
        return true;
    }
    if (!m_page || isBusy()) return false;
    for (const Action& a : kActions) {
        if (a.command != command) continue;
        // Check boxes are handled by the toggle; other commands fall through to onCommand. Its
        // result is dropped, so true means the command was known, not that it succeeded.
        if (!m_page->toggleCheckBox(command)) (void)m_page->onCommand(command);
        return true;
    }
    return false;
}
