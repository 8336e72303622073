/*
 * Runs the link to one instrument: the text given to open becomes a connection from m_factory, and
 * a StdAsciiTransportProtocol on top of it carries commands out and answer lines in. Repeated
 * calls of poll drive the rest in a fixed order: a lost line first, then a watched port, then an
 * identification step or the connected check. m_connection owns the line while m_serial and the
 * protocol only point at it, so teardown stops the notifier and detaches the protocol before the
 * connection goes. m_connectionText is filled while a line is open, m_watchedText while a lost one
 * is awaited.
 */
#include "devices/frame/DeviceLink.h"

#include <algorithm>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/Connection.h"
#include "comm/SerialPort.h"
#include "devices/frame/DeviceControlInterfaces.h"

DeviceLink::DeviceLink(ConnectionFactory factory, PortListSource ports, StateReport report)
    : m_factory(std::move(factory)), m_ports(std::move(ports)), m_report(std::move(report)) {}

DeviceLink::~DeviceLink() {
    m_arrivals.reset();
    m_protocol.reset();
    m_connection.reset();
}

// The reference returned is to m_portList, which the next call overwrites.
const std::vector<std::string>& DeviceLink::portList(bool rescan) {
    m_portList = m_ports ? m_ports(rescan) : getComPortList(rescan);
    return m_portList;
}

// The clock is stored as well as passed on, because handleLoss destroys the protocol and open
// gives the stored clock to the new one.
void DeviceLink::setClock(LineClock clock) {
    m_clock = clock;
    if (m_protocol) m_protocol->setClock(clock);
}

// The protocol object survives with a null connector until open points it at the next connection;
// handleLoss destroys it instead.
void DeviceLink::dropConnection() {
    stopArrivals();
    if (m_protocol) m_protocol->setConnector(nullptr);
    m_serial = nullptr;
    m_connection.reset();
}

bool DeviceLink::open(const std::string& text) {
    if (text.empty()) {
        ZYN_LOG(LoggerInterface::STD, "DeviceLink::open", "leerer COM-Port übergeben");
        return false;
    }
    // Only a successful open leaves its text in m_connectionText, so a text that failed before is
    // tried again here.
    if (text == m_connectionText) return true;
    setState(CConnectionState::Unconnected);
    report(CConnectionState::Unconnected);
    if (m_identifyRestart) m_identifyRestart();
    m_portName.clear();
    m_unitName.clear();
    m_unitType.clear();
    m_connectionText = text;
    dropConnection();
    m_connection = m_factory(text, m_serial);
    bool opened = false;
    if (m_connection) {
        try {
            opened = m_connection->open(text);
        } catch (const YXOLiteException&) {
            opened = false;  // logged by the thrower
        }
    }
    // The connection object of a failed open is kept, so its port name can still be read below;
    // the cleared text marks the link as not open.
    if (!opened) m_connectionText.clear();
    if (m_connection) m_portName = m_connection->getSettings().name;
    if (m_protocol) {
        m_protocol->setConnector(m_connection.get());
    } else if (m_connection) {
        m_protocol = std::make_unique<StdAsciiTransportProtocol>(m_connection.get());
        m_protocol->setClock(m_clock);
    }
    return opened;
}

// Clearing m_watchedText keeps the next poll from reopening a line that was closed on purpose. The
// new state is not passed to report.
void DeviceLink::close() {
    dropConnection();
    m_watchedText.clear();
    m_connectionText.clear();
    if (m_identifyRestart) m_identifyRestart();
    setState(CConnectionState::Unconnected);
}

void DeviceLink::detach() {
    // This comes first because close still calls m_identifyRestart, which the next line drops.
    close();
    setIdentification({}, {});
    setLossHandler({});
    setConnectedCheck({});
}

// A text beginning "name:COM3;" gives "COM3". With no semicolon after the key, find returns npos
// and everything behind the key is taken.
std::string DeviceLink::portFromConnectionText() const {
    const std::string key = "name:";
    std::size_t at = m_connectionText.find(key);
    if (at == std::string::npos) return {};
    std::string rest = m_connectionText.substr(at + key.size());
    return rest.substr(0, rest.find(';'));
}

// --- lines -----------------------------------------------------------------------------------------

bool DeviceLink::send(const std::string& line, int option) {
    if (!m_protocol || !m_connection) return false;
    return m_protocol->sendCmd(line, option);
}

void DeviceLink::getAnswer(std::string& line, std::uint32_t& budgetMs) {
    if (!m_protocol || !m_connection) {
        // The zero budget ends the loops of readLines and readArrived, which would otherwise spin
        // on empty lines.
        budgetMs = 0;
        return;
    }
    m_protocol->getAnswer(line, budgetMs);
}

// An empty answer does not end the reading; a used-up budget or a false from take does. The budget
// goes to take by reference, so take can also shorten the reading.
void DeviceLink::readLines(std::uint32_t budgetMs, const Take& take) {
    std::uint32_t budget = budgetMs;
    while (budget > 0) {
        std::string line;
        getAnswer(line, budget);
        if (line.empty()) continue;
        if (!take(line, budget)) break;
    }
}

// Lines that do not match are dropped, and answer keeps its old content when none does.
bool DeviceLink::query(const std::string& command, const std::string& prefix, std::string& answer,
                       std::uint32_t budgetMs, bool decimalComma, int option) {
    if (!send(command, option)) return false;
    bool found = false;
    readLines(budgetMs, [&](std::string& line, std::uint32_t&) {
        // The exchange comes before the comparison, so with decimalComma a prefix needs commas
        // too: "T 1.5" cannot match a line that has become "T 1,5".
        if (decimalComma) std::replace(line.begin(), line.end(), '.', ',');
        if (line.compare(0, prefix.size(), prefix) != 0) return true;
        answer = line;
        found = true;
        return false;
    });
    return found;
}

void DeviceLink::readArrived(const Take& take) {
    for (;;) {
        // Set to zero again for each line, so that no read is given time to wait.
        std::uint32_t budget = 0;
        std::string line;
        getAnswer(line, budget);
        if (budget == 0) return;     // no whole line is left
        if (line.empty()) continue;  // a damaged one, asked again
        if (!take(line, budget)) return;
    }
}

std::vector<std::string> DeviceLink::takeDamaged() { return m_protocol ? m_protocol->takeDamaged() : std::vector<std::string>{}; }

void DeviceLink::setArrivalHandler(std::function<void()> handler) {
    m_onArrival = std::move(handler);
    if (!m_onArrival) stopArrivals();
}

void DeviceLink::watchArrivals(bool on) {
    // Without a handler, a serial line or an application the descriptor counts as -1, and an
    // existing notifier is only switched off, not destroyed.
    const int fd = on && m_onArrival && m_serial && QCoreApplication::instance() ? m_serial->descriptor() : -1;
    if (fd < 0) {
        if (m_arrivals) m_arrivals->setEnabled(false);
        return;
    }
    // A notifier is bound to one descriptor, so a reopened line with another number needs a new
    // one.
    if (m_arrivals && m_arrivals->socket() != fd) stopArrivals();
    if (!m_arrivals) {
        m_arrivals = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_arrivals.get(), &QSocketNotifier::activated, m_arrivals.get(), [this] {
            // Until the handler (or the next poll) arms it again: bytes it leaves do not call
            // it over and over.
            m_arrivals->setEnabled(false);
            if (!m_onArrival) return;
            m_inArrival = true;
            try {
                m_onArrival();
            } catch (const std::exception& e) {
                // Nothing leaves the event loop's call.
                ZYN_LOG(LoggerInterface::ERR, "DeviceLink::watchArrivals", std::string("reading arrived lines: ") + e.what());
            }
            m_inArrival = false;
        });
    }
    m_arrivals->setEnabled(true);
}

// Deleting a QObject while its own signal is being delivered is unsafe, so a handler that closes
// the line leaves the notifier to deleteLater. m_arrivals is empty afterwards in both cases, and
// watchArrivals can make a new one at once.
void DeviceLink::stopArrivals() {
    if (!m_arrivals) return;
    m_arrivals->setEnabled(false);
    // Inside its own call it goes once the call has returned.
    if (m_inArrival)
        m_arrivals.release()->deleteLater();
    else
        m_arrivals.reset();
}

// The 100 ms are shared by all reads, not given to each. The counter falls from 15 to -1, so a
// line that keeps talking is left after the 16th read with false.
bool DeviceLink::drainAnswers() {
    std::uint32_t budget = 100;
    int counter = 15;
    std::string line;
    do {
        line.clear();
        getAnswer(line, budget);
        --counter;
    } while (!line.empty() && counter >= 0);
    // Drained when the last read brought nothing.
    return line.empty();
}

// --- state ---------------------------------------------------------------------------------------

void DeviceLink::report(int state, const std::string& unitType, const std::string& unitText) {
    if (m_report) m_report(state, unitType, unitText);
}

// Only the state and the report change here; m_identifyRestart is not called.
void DeviceLink::restartIdentification() {
    setState(CConnectionState::Searching);
    report(CConnectionState::Searching);
}

bool DeviceLink::addClient(CZynSearchDeviceClientInterface* client) {
    // The holder may register again, but another client is refused until removeClient has run.
    if (m_client && m_client != client) return false;
    m_client = client;
    return true;
}

void DeviceLink::removeClient(CZynSearchDeviceClientInterface* client) {
    if (client != m_client) {
        ZYN_LOG(LoggerInterface::WARN, "DeviceLink::removeClient", "unerwartete Instanz eines ConnectionClients");
    }
    m_client = nullptr;
}

// A handled loss ends this call, so reopening starts with a later poll at the earliest. After a
// successful reopen the first identification step runs in the same call, as open leaves the state
// unconnected.
bool DeviceLink::poll(CZynSearchDeviceClientInterface* client) {
    if (handleLoss()) return false;
    if (!m_watchedText.empty()) reopenWhenBack();
    if (!isConnected()) {
        try {
            if (m_identify) m_identify();
        } catch (const YXOLiteException&) {
            // Logged by the thrower.
            if (!handleLoss()) restartIdentification();
        }
        return false;
    }
    if (m_connectedCheck) m_connectedCheck();
    return client == m_client;
}

// --- a lost line -----------------------------------------------------------------------------------

bool DeviceLink::lineLost() const { return m_serial && (m_serial->isLost() || !m_serial->checkLine()); }

// The loss handler runs while the connection, protocol and text are still in place. Clearing
// m_serial afterwards makes lineLost false, so one loss is handled once.
bool DeviceLink::handleLoss() {
    if (!lineLost()) return false;
    stopArrivals();  // the line's descriptor is gone
    if (m_onLoss) m_onLoss();
    m_watchedText = m_connectionText;
    m_connectionText.clear();
    // The next line starts with an empty receive buffer.
    m_protocol.reset();
    m_serial = nullptr;
    m_connection.reset();
    if (m_identifyRestart) m_identifyRestart();
    setState(CConnectionState::Unconnected);
    report(CConnectionState::Unconnected);
    return true;
}

// A watched text that cannot be parsed gives an empty name, and reopenWhenBack then does nothing.
std::string DeviceLink::watchedPort() const {
    std::string name;
    std::int32_t rate = 0;
    if (m_watchedText.empty()) return {};
    try {
        parseConnectionText(m_watchedText, name, rate);
    } catch (const YXOLiteException&) {
        return {};
    }
    return name;
}

void DeviceLink::reopenWhenBack() {
    const std::string port = watchedPort();
    if (port.empty() || ::access(serialport::devicePath(port).c_str(), F_OK) != 0) return;
    // The copy keeps the text intact while open runs the report and restart handlers, whatever
    // they do to m_watchedText.
    const std::string text = m_watchedText;
    if (!open(text)) return;  // not usable yet: the next poll tries again
    m_watchedText.clear();
    ZYN_LOG(LoggerInterface::WARN, "DeviceLink::reopenWhenBack", "port back: " + port + ", identifying the device");
}
