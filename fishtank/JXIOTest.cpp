/*
 * Keeps a table of inputs and outputs plus two readings, and turns state changes into command
 * lines for the transport. setState looks up the item, stores bit 0, sends a channel or heater
 * command if the item is an output, and then tells the registered clients. Sensor states take the
 * same path without sending. Clients get no details with the call and read the new values back
 * through the getters.
 */
#include "fishtank/JXIOTest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "fishtank/JXCommands.h"

namespace {

// The output channel of an item; -1 for the heater, which has a command of its own.
int channelOf(int id) {
    switch (id) {
        case JXIOTestModel::RedLight: return 0;
        case JXIOTestModel::YellowLight: return 1;
        case JXIOTestModel::GreenLight: return 2;
        case JXIOTestModel::TankLight: return 5;
        case JXIOTestModel::MainValve: return 7;
        case JXIOTestModel::AlarmRelay: return 3;
        case JXIOTestModel::HardwareRelay: return 4;
        case JXIOTestModel::Feeding: return 6;
        // The inputs need a channel that is not negative to stay out of the heater branch of
        // setState; since isOutput is false for both, 12 is not sent.
        case JXIOTestModel::Door:
        case JXIOTestModel::LevelSensor: return 12;
        default: return -1;
    }
}

std::string outputCommand(int channel, int bit) { return jxcmd::output(channel, bit != 0); }

}  // namespace

// The start states hold the kind bits with bit 0 clear, so the table begins with everything off: a
// lamp goes from 2 to 3, a relay from 8 to 9, the door from 4 to 5.
JXIOTestModel::JXIOTestModel(Transport transport, Sleep sleep)
    : m_transport(std::move(transport)),
      m_sleep(std::move(sleep)),
      m_items{{RedLight, 2, true},   {YellowLight, 2, true}, {GreenLight, 2, true},    {TankLight, 2, true},
              {Heating, 2, true},    {MainValve, 2, true},   {AlarmRelay, 8, true},    {HardwareRelay, 8, true},
              {Feeding, 32, true},   {Door, 4, false},       {LevelSensor, 16, false}},
      m_temperature(std::numeric_limits<double>::quiet_NaN()),
      m_flowRate(std::numeric_limits<double>::quiet_NaN()) {
    if (!m_sleep) m_sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void JXIOTestModel::addClient(JXIOTestClientInterface* client) {
    if (client && std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end()) m_clients.push_back(client);
}

void JXIOTestModel::removeClient(JXIOTestClientInterface* client) {
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

JXIOTestItem* JXIOTestModel::find(int id) {
    // The returned pointer refers into m_items, which keeps its size after construction; adding
    // items later could leave it dangling.
    auto it = std::find_if(m_items.begin(), m_items.end(), [id](const JXIOTestItem& i) { return i.id == id; });
    return it == m_items.end() ? nullptr : &*it;
}

int JXIOTestModel::getState(int id) const {
    for (const JXIOTestItem& i : m_items) {
        if (i.id == id) return i.state;
    }
    return 0;
}

double JXIOTestModel::getValue(int kind) const {
    if (kind == Temperature) return m_temperature;
    if (kind == FlowRate) return m_flowRate;
    return std::numeric_limits<double>::quiet_NaN();
}

bool JXIOTestModel::setValue(int kind, double value) {
    bool known = true;
    if (kind == Temperature) {
        m_temperature = value;
    } else if (kind == FlowRate) {
        m_flowRate = value;
    } else {
        known = false;
    }
    notifyClients();
    return known;
}

bool JXIOTestModel::setState(int id, int value) {
    JXIOTestItem* item = find(id);
    // Without a transport or a table entry nothing is stored and no client is told, and that holds
    // for the sensors too.
    if (!item || !m_transport) return false;
    bool result = true;
    const int channel = channelOf(id);
    if (channel >= 0) {
        if (value != item->state) {
            int bit = 1;
            // Feeding keeps its state of 32, so a later call with 33 differs again and starts
            // another pulse. For the other items bit 0 of the value replaces that of the state and
            // the kind bits stay.
            if (id != Feeding) {
                item->state = (item->state & ~1) | (value & 1);
                bit = value & 1;
            }
            // The tank light's output is inverted on the wire but not in the table: switching on
            // stores state 3 and sends bit 0 on channel 5.
            if (id == TankLight) bit ^= 1;
            if (item->isOutput) {
                result = m_transport(outputCommand(channel, bit));
                if (id == Feeding) {
                    // The pulse blocks the caller for the 200 ms between the on and off commands.
                    m_sleep(200);
                    result = m_transport(outputCommand(channel, 0));
                }
            }
        }
    } else if (value != item->state) {
        item->state = (item->state & ~1) | (value & 1);
        result = m_transport(jxcmd::heater((value & 1) != 0));
    }
    notifyClients();
    return result;
}

void JXIOTestModel::notifyClients() {
    // Iterates over a copy so that a client may register or remove itself in its callback without
    // invalidating the loop; such changes take effect from the next round.
    const std::vector<JXIOTestClientInterface*> clients = m_clients;
    for (JXIOTestClientInterface* c : clients) c->onModelChanged();
}

unsigned JXIOTestModel::stateTextId(int state) {
    // Bit 0 chooses between the two texts of a kind: 8 gives 33668 and 9 gives 33669. Feeding's 32
    // has no text and falls to 0.
    switch (state) {
        case 2: return 33664;
        case 3: return 33665;
        case 4: return 33666;
        case 5: return 33667;
        case 8: return 33668;
        case 9: return 33669;
        case 16: return 33670;
        case 17: return 33671;
        default: return 0;
    }
}

const std::vector<int>& JXIOTestModel::itemOrder() {
    static const std::vector<int> order = {RedLight, YellowLight,   GreenLight, TankLight, Heating,    MainValve,
                                           AlarmRelay, HardwareRelay, Feeding,    Door,      LevelSensor};
    return order;
}
