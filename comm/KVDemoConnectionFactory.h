#pragma once
// The simulated Kavrelscope probe: a demo connection with a copy of a stored parameter
// memory (0x7000 to 0x8FFF), a measurement replaying a recorded depth profile, and the
// command table of the probe. Used whenever a connection text contains "name:DEMO".

#include <string>
#include <vector>

#include "comm/DemoConnection.h"
#include "services/Timer.h"

class CDemoConnectionFactoryInterface {
public:
    virtual ~CDemoConnectionFactoryInterface() = default;
    // A new connection owned by the caller; null when it cannot be created.
    virtual CDemoConnectionInterface* create() = 0;
};

class CKVDemoConnectionFactory : public CDemoConnectionFactoryInterface {
public:
    // `tick` drives every timer of the instrument (the tick counter when null).
    explicit CKVDemoConnectionFactory(TickSource tick = nullptr) : m_tick(tick) {}
    CDemoConnectionInterface* create() override;

    static constexpr unsigned kBaseAddress = 0x7000;
    static constexpr unsigned kMemorySize = 0x2000;
    static constexpr unsigned kBlockSize = 0x1000;

private:
    TickSource m_tick;
};

class CDemoDataFactoryInterface {
public:
    virtual ~CDemoDataFactoryInterface() = default;
    virtual std::string getParameterMemory() = 0;
    virtual std::vector<std::string> getMeasurementData() = 0;
};

class CKVDemoDataFactory : public CDemoDataFactoryInterface {
public:
    // Two 4096-byte parameter blocks; the second differs only in the eight LED offsets.
    std::string getParameterMemory() override;
    // The 372 lines of the depth profile ("C2 p C3 t t C4 v*8 C5 t").
    std::vector<std::string> getMeasurementData() override;
};
