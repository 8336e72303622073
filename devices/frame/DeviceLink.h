#pragma once
// The link of a device control: it owns the connection to the instrument (a serial line or a
// simulated instrument), the one loop that reads answer lines, the link state with its report
// to the main frame, the identity of the instrument found, and which page holds the link.
//
// A family gives the link how to make a connection for a connection text and one step of its
// identification. The link sees a lost line on the next poll (hang-up, I/O error, device node
// gone): the family's loss handler runs, the line is closed, reported unconnected, and its
// port watched; once the node is back the line is opened again and identification follows.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ConnectionState.h"
#include "comm/LineClock.h"

class CConnectionInterface;
class CZynSearchDeviceClientInterface;
class QSocketNotifier;
class RS232Connection;
class StdAsciiTransportProtocol;

class DeviceLink {
public:
    // A new connection for the text; `serial` is set to the serial line inside it, if any.
    using ConnectionFactory =
        std::function<std::unique_ptr<CConnectionInterface>(const std::string& text, RS232Connection*& serial)>;
    using PortListSource = std::function<std::vector<std::string>(bool rescan)>;
    // Link state, and for a unit found: its type and text.
    using StateReport = std::function<void(int state, const std::string& unitType, const std::string& unitText)>;
    // Takes one answer line (changeable) and the time left; false ends the reading.
    using Take = std::function<bool(std::string& line, std::uint32_t& budgetMs)>;

    DeviceLink(ConnectionFactory factory, PortListSource ports, StateReport report);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // One step of the family's identification, run by poll while the unit is not connected,
    // and its return to the first step (a new or lost line).
    void setIdentification(std::function<void()> step, std::function<void()> restart) {
        m_identify = std::move(step);
        m_identifyRestart = std::move(restart);
    }
    // One identification step now (the page's connect waits on it).
    void identifyStep() {
        if (m_identify) m_identify();
    }
    // Runs before a lost line is closed (a running measurement ends with its lines stored).
    void setLossHandler(std::function<void()> handler) { m_onLoss = std::move(handler); }
    // Runs on each poll of a connected unit.
    void setConnectedCheck(std::function<void()> check) { m_connectedCheck = std::move(check); }
    // The clock the answer time-outs are counted on (the machine's by default).
    void setClock(LineClock clock);

    // --- the connection ------------------------------------------------------------------------
    // Opens the connection of the text (true at once for the text already open); the identity
    // is cleared and the link reported unconnected first. False leaves no connection text.
    bool open(const std::string& text);
    // Closes the connection and stops watching; the link state becomes unconnected.
    void close();
    // Closes and forgets the panel's handlers (identification, loss, connected check): the last
    // step of a panel that goes away.
    void detach();
    CConnectionInterface* connection() const { return m_connection.get(); }
    const std::string& connectionText() const { return m_connectionText; }
    // The port of the open connection text ("" when none).
    std::string portFromConnectionText() const;
    // The name of the connection's port (also after a failed open).
    const std::string& portName() const { return m_portName; }
    const std::vector<std::string>& portList(bool rescan);

    // --- lines ------------------------------------------------------------------------------------
    bool send(const std::string& line, int option = 0);
    // One answer line ("" when none came) and the budget lowered by the time spent.
    void getAnswer(std::string& line, std::uint32_t& budgetMs);
    // The read loop: answer lines while the budget lasts, each to `take`.
    void readLines(std::uint32_t budgetMs, const Take& take);
    // Sends `command` and reads answer lines until one begins with `prefix`; false when the send
    // failed or no such line came within the budget. `decimalComma` turns points into commas.
    bool query(const std::string& command, const std::string& prefix, std::string& answer, std::uint32_t budgetMs,
               bool decimalComma, int option = 0);
    // Reads and drops pending answer lines (100 ms, at most 16 reads); false when lines kept coming
    // (the line is not quiet: nothing is to be sent that wants a clean answer).
    bool drainAnswers();
    // The answer lines that have come whole, each to `take`, without waiting for more.
    void readArrived(const Take& take);
    // The damaged answer lines asked again on the line, as received, since the last call (the
    // line's reader tells whether their repeats came).
    std::vector<std::string> takeDamaged();

    // --- bytes as they arrive --------------------------------------------------------------------
    // Runs on the event loop when bytes arrive on the serial line, once per watchArrivals(true):
    // it reads what came (a damaged line is asked again at once) and arms the watch again. A
    // simulated instrument has no line to watch; the poll reads it.
    void setArrivalHandler(std::function<void()> handler);
    void watchArrivals(bool on);
    // The client that holds the line (null: none).
    CZynSearchDeviceClientInterface* client() const { return m_client; }

    // --- state and identity ---------------------------------------------------------------------
    int state() const { return m_state.getState(); }
    bool isConnected() const { return state() == CConnectionState::Connected; }
    void setState(int state) { m_state.setState(state); }
    void report(int state, const std::string& unitType = {}, const std::string& unitText = {});
    std::string stateText() const { return m_state.getConStateDesc(); }
    // Searching: the next poll identifies the unit again.
    void restartIdentification();
    const std::string& unitType() const { return m_unitType; }
    const std::string& unitName() const { return m_unitName; }
    void setUnitType(const std::string& type) { m_unitType = type; }
    void setUnitName(const std::string& name) { m_unitName = name; }

    // --- the page that holds the link -----------------------------------------------------------
    bool addClient(CZynSearchDeviceClientInterface* client);
    void removeClient(CZynSearchDeviceClientInterface* client);
    // Lost line, watched port, identification step or the connected check; true when the unit
    // is connected and `client` holds the link.
    bool poll(CZynSearchDeviceClientInterface* client);

    // --- a lost line ------------------------------------------------------------------------------
    // The serial line under the connection went away (not yet handled).
    bool lineLost() const;
    // When the line went away: the loss handler runs, the line is closed, reported unconnected
    // and its port watched. False when the line is sound.
    bool handleLoss();
    // The port whose return the link waits for ("" when it waits for none).
    std::string watchedPort() const;
    void stopWatching() { m_watchedText.clear(); }

private:
    void reopenWhenBack();
    void dropConnection();
    void stopArrivals();

    ConnectionFactory m_factory;
    PortListSource m_ports;
    StateReport m_report;
    std::function<void()> m_identify;
    std::function<void()> m_identifyRestart;
    std::function<void()> m_onLoss;
    std::function<void()> m_connectedCheck;
    std::vector<std::string> m_portList;
    LineClock m_clock;

    std::unique_ptr<CConnectionInterface> m_connection;
    RS232Connection* m_serial = nullptr;  // the serial line inside m_connection, if any
    std::unique_ptr<StdAsciiTransportProtocol> m_protocol;
    std::string m_connectionText;
    std::string m_watchedText;  // the lost line's connection text
    std::string m_portName;
    std::string m_unitType;
    std::string m_unitName;
    CConnectionState m_state;
    CZynSearchDeviceClientInterface* m_client = nullptr;
    std::function<void()> m_onArrival;
    std::unique_ptr<QSocketNotifier> m_arrivals;
    bool m_inArrival = false;
};
