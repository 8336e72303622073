#pragma once
// The IO test of the fish-tank monitor: eleven inputs and outputs with their states, the
// temperature and the flow rate. A state change of an output goes to the monitor as an output
// command ("702 c v"), the heater as "720 10 v", feeding as a 200 ms pulse; the control feeds
// the door and level sensor states and the calibrated readings in.

#include <functional>
#include <string>
#include <vector>

class JXIOTestClientInterface {
public:
    virtual ~JXIOTestClientInterface() = default;
    virtual void onModelChanged() = 0;
};

class JXIOTestModelInterface {
public:
    virtual ~JXIOTestModelInterface() = default;
    virtual void addClient(JXIOTestClientInterface* client) = 0;
    virtual void removeClient(JXIOTestClientInterface* client) = 0;
    virtual int getState(int id) const = 0;
    virtual double getValue(int kind) const = 0;
    virtual bool setState(int id, int value) = 0;
};

struct JXIOTestItem {
    int id = 0;
    int state = 0;  // bit 0 on/off; the rest names the kind of texts
    bool isOutput = false;
};

class JXIOTestModel : public JXIOTestModelInterface {
public:
    enum Item : int {
        RedLight = 1, YellowLight = 2, GreenLight = 3, TankLight = 4, Heating = 5, MainValve = 7,
        AlarmRelay = 8, HardwareRelay = 9, Feeding = 10, Door = 11, LevelSensor = 12
    };
    enum Value : int { Temperature = 13, FlowRate = 14 };
    // Sends one command line without waiting for an answer; empty: no transport.
    using Transport = std::function<bool(const std::string& line)>;
    using Sleep = std::function<void(unsigned ms)>;

    explicit JXIOTestModel(Transport transport, Sleep sleep = {});
    void addClient(JXIOTestClientInterface* client) override;
    void removeClient(JXIOTestClientInterface* client) override;
    // 0 for an id not in the table.
    int getState(int id) const override;
    // Temperature (13) or flow rate (14); NaN otherwise and before the first reading.
    double getValue(int kind) const override;
    bool setState(int id, int value) override;
    virtual bool setValue(int kind, double value);
    void notifyClients();
    const std::vector<JXIOTestItem>& items() const { return m_items; }

    // The string id of a state's text (0: none).
    static unsigned stateTextId(int state);
    // The item ids in the order of the dialog's fields.
    static const std::vector<int>& itemOrder();

private:
    JXIOTestItem* find(int id);
    std::vector<JXIOTestClientInterface*> m_clients;
    Transport m_transport;
    Sleep m_sleep;
    std::vector<JXIOTestItem> m_items;
    double m_temperature;
    double m_flowRate;
};
