#pragma once
// Keeping the computer awake while a device measures, and hearing when it suspends,
// resumes or shuts down: through logind on the system bus where it runs, otherwise
// nothing happens.

#include <functional>
#include <memory>

class CPowerManagementInterface {
public:
    // The power events as the main frame knows them.
    enum Event { Suspend = 4, Resume = 7, SessionEnd = 22 };
    using EventHandler = std::function<void(int event)>;

    virtual ~CPowerManagementInterface() = default;
    // On: the system must not sleep (the display may). Off: it may sleep again.
    virtual void setSystemRequired(bool on) = 0;
    // Receives Suspend before the system sleeps, Resume after it woke up and SessionEnd
    // before it shuts down.
    virtual void setEventHandler(EventHandler handler) = 0;
};

// Nothing is kept awake and no event comes.
class CNoPowerManagement : public CPowerManagementInterface {
public:
    void setSystemRequired(bool) override {}
    void setEventHandler(EventHandler) override {}
};

// The logind power management when logind answers on the system bus, else CNoPowerManagement.
std::unique_ptr<CPowerManagementInterface> createPowerManagement();
