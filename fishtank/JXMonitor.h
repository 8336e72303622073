#pragma once
// What the fish-tank control shows of the monitor: the live state record for the views, the
// interface through which the result calculator reaches the running monitor's alarms, and the
// client of the control's window.

#include <cstdint>
#include <string>

class JXAlarmInterface;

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
    // An alarm text for the alarm list, with its time (OLE date).
    virtual void addAlarmMessage(const std::string& text, double time) = 0;
};
