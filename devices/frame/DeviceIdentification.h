#pragma once
// A family's identification on its link: one step per poll while the unit is not connected,
// and back to the first step on a new or lost line.

class DeviceIdentification {
public:
    virtual ~DeviceIdentification() = default;
    virtual void step() = 0;
    virtual void restart() = 0;
};
