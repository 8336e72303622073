#pragma once
// What the fish-tank control shows of the monitor: the live state record for the views, the
// interface through which the result calculator reaches the running monitor's alarms, and the
// client of the control's window.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class JXAlarmInterface;
class JXIOTestModel;
class TwoPointCalibrationModel;

// The live state: a sender starts from an all-zero record, fills one group and sets its flag.
struct JXMonitorState {
    std::uint16_t lbRows[8] = {};
    std::uint32_t lbCounts[64] = {};
    bool lampGreen = false;
    bool lampYellow = false;
    bool lampRed = false;
    bool lbRowsValid = false;
    bool lbCountsValid = false;
    bool lampsValid = false;
};

// A view that shows the live state: the fish-tank view (5) or the alarm view (6).
class JXObserverClientInterface {
public:
    virtual ~JXObserverClientInterface() = default;
    virtual void onStateChanged(const JXMonitorState& state) = 0;
    // The view type of the observer (5 fish tank, 6 alarm display); others receive nothing.
    virtual int observerViewType() const { return 0; }
    // Brings the view's window to the front.
    virtual void activateView() {}
};

// The document's side: its views register, the control passes each new state.
class JXObserverModelInterface {
public:
    virtual ~JXObserverModelInterface() = default;
    virtual void addClient(JXObserverClientInterface* client) = 0;
    virtual void removeClient(JXObserverClientInterface* client) = 0;
    virtual void notifyClients(const JXMonitorState& state) = 0;
    // Hands a view that opens now the newest state of each group received so far.
    virtual void sendLastState(JXObserverClientInterface* client) = 0;
};

// The list of registered views: each at most once, in the order of registration. A state goes
// to the first fish-tank view and the first alarm view only; a view that opens later is handed
// the newest rows, counts and lamps at once.
class JXObserverList : public JXObserverModelInterface {
public:
    void addClient(JXObserverClientInterface* client) override {
        if (client && std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end()) m_clients.push_back(client);
    }
    void removeClient(JXObserverClientInterface* client) override {
        m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    }
    void notifyClients(const JXMonitorState& state) override {
        remember(state);
        bool tank = false, alarm = false;
        const std::vector<JXObserverClientInterface*> clients = m_clients;
        for (JXObserverClientInterface* c : clients) {
            bool& done = c->observerViewType() == 5 ? tank : alarm;
            if (done || (c->observerViewType() != 5 && c->observerViewType() != 6)) continue;
            done = true;
            c->onStateChanged(state);
        }
    }
    void sendLastState(JXObserverClientInterface* client) override {
        if (client && (m_last.lbRowsValid || m_last.lbCountsValid || m_last.lampsValid)) client->onStateChanged(m_last);
    }
    const std::vector<JXObserverClientInterface*>& clients() const { return m_clients; }

private:
    void remember(const JXMonitorState& state) {
        if (state.lbRowsValid) {
            std::copy(std::begin(state.lbRows), std::end(state.lbRows), std::begin(m_last.lbRows));
            m_last.lbRowsValid = true;
        }
        if (state.lbCountsValid) {
            std::copy(std::begin(state.lbCounts), std::end(state.lbCounts), std::begin(m_last.lbCounts));
            m_last.lbCountsValid = true;
        }
        if (state.lampsValid) {
            m_last.lampGreen = state.lampGreen;
            m_last.lampYellow = state.lampYellow;
            m_last.lampRed = state.lampRed;
            m_last.lampsValid = true;
        }
    }

    std::vector<JXObserverClientInterface*> m_clients;
    JXMonitorState m_last;  // the newest of each group, for views that open later
};

// What the control opens for the user: the start dialog, the IO test, the two calibrations and
// the alarm window (dialog 404). The modal ones return when the dialog has closed.
class JXDialogsInterface {
public:
    virtual ~JXDialogsInterface() = default;
    // Shown with the configured fish count; gives back the count and the new-fish check box.
    virtual void runStartDialog(unsigned& fishCount, bool& newFish) = 0;
    virtual void runIOTest(JXIOTestModel& model) = 0;
    // Dialog 401 (temperature) or 402 (flow rate), with its warning and error text ids.
    virtual void runCalibration(TwoPointCalibrationModel& model, int dialogId, unsigned warningId, unsigned errorId) = 0;
    // Appends to the alarm window and shows it (created at the first alarm).
    virtual void addAlarmMessage(const std::string& text, double time) = 0;
    // Confirms and hides the alarm window, if there is one.
    virtual void confirmAlarms() = 0;
};

// The running monitor as the result calculator sees it.
class JXDeviceInterface {
public:
    virtual ~JXDeviceInterface() = default;
    // 0 standby, 1 start-up, 2 run (also with a hardware alarm).
    virtual int getToolbarButtonMode() = 0;
    // 0 the toxicity alarm, 1 the hardware alarm, otherwise null.
    virtual JXAlarmInterface* getAlarm(int kind) = 0;
};

// What the control needs of its window.
class JXControlClientInterface {
public:
    virtual ~JXControlClientInterface() = default;
    // Something the window shows changed.
    virtual void updateFromControl() = 0;
    virtual void onStateChanged(const JXMonitorState& state) = 0;
};
