#pragma once
// What the probe page's parts read of the page: whether it is busy or measuring and the state
// of its cycle.

#include "devices/probe/ProbeCycle.h"

class ProbePageState {
public:
    // Connected, and the database reserved or the probe not ready.
    virtual bool isBusy() const = 0;
    virtual bool isMeasuring() const = 0;
    virtual ProbeCycle::State getState() const = 0;

protected:
    ~ProbePageState() = default;
};
