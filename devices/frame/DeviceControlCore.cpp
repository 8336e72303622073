/*
 * Connects a device link with the observer and keeps track of a measurement that a lost line or a
 * silent unit has interrupted. noteResume() stores the type of the running measurement in
 * m_resumeType, and takeResume() hands it out once so that it can be started again. Opening a
 * connection or closing it for the search drops such a note. Link states reach the observer
 * through the callback given to m_link, until leaveMainFrame() cuts that path.
 */
#include "devices/frame/DeviceControlCore.h"

#include <algorithm>

#include "DBCommon/Logger.h"
#include "comm/Connection.h"
#include "comm/ConnectionState.h"
#include "devices/frame/TimedOnlineDeviceObserver.h"
#include "platform/Tick.h"
#include "services/ZynParameterPool.h"

DeviceControlCore::DeviceControlCore(const DeviceControlContext& context, Parts parts)
    : m_activeDevice(context.activeDevice),
      m_tick(context.tick ? context.tick : &platform::tickCount),
      m_link(context.connection ? DeviceLink::ConnectionFactory(
                                      [make = context.connection](const std::string& text, RS232Connection*& serial) {
                                          // A connection from the context's factory is not passed
                                          // on as a serial one.
                                          serial = nullptr;
                                          return make(text);
                                      })
                                : std::move(parts.connection),
             context.ports,
             [this, reported = std::move(parts.reported)](int state, const std::string& type, const std::string& text) {
                 // m_observer is read at each call, so nothing is forwarded once leaveMainFrame()
                 // has cleared it. `reported` runs with or without an observer.
                 if (m_observer) m_observer->onConnectionState(this, state, type, text);
                 if (reported) reported();
             }),
      m_logName(std::move(parts.logName)),
      m_takesClients(parts.takesClients),
      m_asksForMissingPort(parts.asksForMissingPort),
      m_post(context.postToMainWindow) {
    if (context.observer) {
        m_timedObserver = std::make_unique<CTimedOnlineDeviceObserver>(context.observer, m_tick);
        // Points into the object owned by m_timedObserver, so the two must be cleared together.
        m_observer = m_timedObserver.get();
    }
    m_link.setClock(context.lineClock);
    m_link.setLossHandler([this] { lineLost(); });
    if (parts.silenceCheck) {
        m_link.setConnectedCheck([this] {
            if (m_timedObserver) m_timedObserver->checkSilence();
        });
    }
}

DeviceControlCore::~DeviceControlCore() {
    // The window is destroyed while the link still exists.
    m_window.reset();
    m_link.detach();
}

void DeviceControlCore::leaveMainFrame() {
    // Reported while m_observer is still set, so the observer gets this last state. The pointer is
    // then cleared before its object is destroyed.
    m_link.report(CConnectionState::Unconnected);
    m_observer = nullptr;
    m_timedObserver.reset();
}

void DeviceControlCore::setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document) {
    m_recorder.setDocument(std::move(document));
}

// --- the device search -------------------------------------------------------------------------------

const std::vector<std::string>* DeviceControlCore::getPortList(bool rescan) {
    // The caller gets a pointer to this member, and its contents are replaced by the next call,
    // including the one in open().
    m_portList = m_link.portList(rescan);
    return &m_portList;
}

bool DeviceControlCore::open(const std::string& settings) {
    m_link.stopWatching();
    m_resumeType = -1;
    const bool opened = m_link.open(settings);
    if (!opened && !settings.empty() && m_asksForMissingPort) {
        const std::string name = m_link.portName();
        const std::vector<std::string>& ports = *getPortList(false);
        // The message is posted only if the port is missing from the list. If COM7 fails and the
        // list holds COM1 and COM3, it is posted; if COM7 is listed, the failure is just returned.
        if (std::find(ports.begin(), ports.end(), name) == ports.end()) (void)postToMainWindow(kPostConnectComPort);
    }
    onOpened(settings, opened);
    return opened;
}

void DeviceControlCore::closeSearchConnection() {
    endMeasurementForSearch();
    m_link.close();
    // Cleared after the measurement has ended and the link is closed, so a note made during those
    // steps is dropped too.
    m_resumeType = -1;
    m_link.report(CConnectionState::Searching);
}

// --- a lost line and the identification ------------------------------------------------------------

void DeviceControlCore::lineLost() {
    const bool measuring = isMeasuring();
    ZYN_LOG(LoggerInterface::WARN, m_logName + "::lineLost",
            "connection lost: " + m_link.portName() + (measuring ? ", measurement stopped" : "") + "; waiting for the device");
    // Must come before onLineLost(), because it asks isMeasuring() and the handler may change the
    // answer.
    noteResume();
    onLineLost();
}

void DeviceControlCore::unitFellSilent() { noteResume(); }

void DeviceControlCore::noteResume() {
    // The value -1 means nothing to resume. A requested type of 0 or more is kept, and a negative
    // one during a measurement becomes 1.
    m_resumeType = isMeasuring() ? (m_start.requestedType >= 0 ? m_start.requestedType : 1) : -1;
}

bool DeviceControlCore::takeResume(int& type) {
    // `type` is left untouched when there is nothing to resume.
    if (m_resumeType < 0) return false;
    type = m_resumeType;
    m_resumeType = -1;
    ZYN_LOG(LoggerInterface::WARN, m_logName + "::identified", "measurement resumed after the lost connection");
    return true;
}

void DeviceControlCore::linkIdentified(const std::string& unitName) {
    // Name and state are set before the report, so whoever receives it finds the link up to date.
    m_link.setUnitName(unitName);
    m_link.setState(CConnectionState::Connected);
    m_link.report(CConnectionState::Connected);
}

void DeviceControlCore::storeUnit(const std::string& unitType, const std::string& unitName) {
    ZynParameterPool* ini = iniStore();
    // An empty unit type leaves the stored one in place, while the name is written even if empty.
    if (!unitType.empty()) ini->setParam("unittype", Variant(unitType));
    ini->setParam("unitname", Variant(unitName));
    if (!ini->save()) {
        ZYN_LOG(LoggerInterface::WARN, m_logName + "::identified",
                "ParameterPool konnten nicht ordnungsgemäß gespeichert werden.");
    }
}
