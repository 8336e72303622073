#pragma once
// The connection state of a device control and its status text in the active language.

#include <string>

class CConnectionState {
public:
    enum State { Unconnected = 0, Searching = 1, Connected = 2, UnknownDevice = 3 };

    virtual ~CConnectionState() = default;
    virtual int getState() const { return m_state; }
    virtual void setState(int state) { m_state = state; }
    // "Status: unconnected" (0 and 4), "searching for device" (1), "connected" (2),
    // "unknown device" (3); any other state "Status: unknown" and a WARN line.
    virtual std::string getConStateDesc() const;

    // The string id of a state's text.
    static unsigned stringIdOf(int state);

private:
    int m_state = 0;
};
