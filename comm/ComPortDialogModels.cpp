/*
 * Both dialogs share the state machine in tick, which opens a port, polls it for a while and moves
 * on, wrapping round at the end of the list. The derived models supply how the position advances,
 * how the list is renewed and what happens on success. init must run first, as it fills the port
 * list without which tick only refreshes the status text.
 */
#include "comm/ComPortDialogModels.h"

#include <algorithm>

#include "comm/Connection.h"
#include "services/ZynLanguageFormatter.h"

CComPortSearchModel::~CComPortSearchModel() { release(); }

// Also run by the destructor, so the search object must outlive the model. The flag makes a second
// call harmless.
void CComPortSearchModel::release() {
    if (m_search && m_clientRegistered) m_search->removeConnectionClient(this);
    m_clientRegistered = false;
}

std::string CComPortSearchModel::connectionText(const std::string& port) const {
    return makeConnectionText(port, kBaudRate);
}

void CComPortSearchModel::setFoundStatus() {
    m_status = ZynLanguageFormatter::getInstance()->getString(40109, false);
    m_step = Idle;
}

void CComPortSearchModel::tick() {
    // Taken before the step, so that the text set by found in the same tick is not overwritten.
    if (m_search) m_status = m_search->getSearchStatusText();
    if (!m_search || m_ports.empty()) return;
    switch (m_step) {
        case TryPort: {
            if (m_position >= m_ports.size()) break;
            m_shownPort = m_ports[m_position];
            if (m_search->open(connectionText(m_shownPort))) {
                m_clientRegistered = m_search->addConnectionClient(this);
                m_countdown = kTicksPerPort;
                m_step = WaitForDevice;
                (void)m_search->pollConnection(this);
            } else {
                m_step = MoveOn;
            }
            break;
        }
        case WaitForDevice:
            (void)m_search->pollConnection(this);
            // Checked before the countdown, so an answer on the last tick still counts. With 22
            // set at the open, the 22nd waiting tick reaches 0, the next one advances and the one
            // after opens the next port.
            if (m_search->isDeviceFound()) {
                found(m_shownPort);
                break;
            }
            if (m_countdown > 0) --m_countdown;
            if (m_countdown == 0) m_step = MoveOn;
            break;
        case MoveOn:
            advance();
            if (m_position >= m_ports.size()) {
                // The list is read again only after a full round, so a port plugged in meanwhile
                // is tried in the next one.
                renewList();
                m_position = 0;
            }
            m_step = TryPort;
            break;
        default: break;
    }
}

// --- CConnectComportModel ------------------------------------------------------------------

void CConnectComportModel::init() {
    fillPortList();
    // One past the end means that no port is current; a search started now wraps at once and
    // begins with the first port.
    m_position = m_ports.size();
    if (m_search) m_shownPort = m_search->getComPort();
    m_step = Idle;
}

void CConnectComportModel::fillPortList() {
    if (!m_search) return;
    const std::vector<std::string>* list = m_search->getPortList(true);
    // Compared first, so that a renewal in each round raises the flag only when the ports really
    // differ.
    if (list && *list != m_ports) {
        m_ports = *list;
        m_listChanged = true;
    }
}

bool CConnectComportModel::takePortListChanged() {
    bool changed = m_listChanged;
    m_listChanged = false;
    return changed;
}

void CConnectComportModel::advance() {
    if (m_position < m_ports.size()) ++m_position;
}

// A port not in the list is neither opened nor stored, but in either case a running search stops.
// Choosing the second of three ports sets position 1, so a later search starts at the third.
void CConnectComportModel::onSelchangePort(const std::string& port) {
    auto it = std::find(m_ports.begin(), m_ports.end(), port);
    if (it != m_ports.end() && m_search) {
        m_position = static_cast<std::size_t>(it - m_ports.begin());
        m_shownPort = port;
        (void)m_search->open(connectionText(port));
        m_search->setComPort(port);
    }
    m_step = Idle;
}

void CConnectComportModel::found(const std::string& port) {
    setFoundStatus();
    m_search->setComPort(port);
}

// --- CSearchComportModel -------------------------------------------------------------------

void CSearchComportModel::init() {
    if (m_search) {
        if (const auto* list = m_search->getPortList(false)) m_ports = *list;
    }
    m_position = 0;
    m_step = TryPort;
}

void CSearchComportModel::renewList() {
    if (const auto* list = m_search->getPortList(true)) m_ports = *list;
}

// Unlike the connect dialog, this one does not store the port in the search object; it is left in
// m_foundPort for whoever closes the dialog.
void CSearchComportModel::found(const std::string& port) {
    setFoundStatus();
    m_foundPort = port;
    m_closeRequested = true;
}
