#pragma once
// One ADAM-4000 serial IO module at one address of a port: an ADAM-4024 (four 4-20 mA
// outputs) or an ADAM-4060 (four relays). The module is identified when the driver is
// made; commands are ASCII lines ended by a carriage return, without checksum.
//
// Every command is drained out of the port before the driver waits for the answer, so the
// pauses below are the module's own time to answer, whatever the baud rate. A read that finds
// the line lost throws YXOLiteException out of the operation (the IO manager catches it).

#include <cstdint>
#include <functional>
#include <string>

class CConnectionInterface;

class CIOModuleInterface {
public:
    virtual ~CIOModuleInterface() = default;
    virtual unsigned getAOutCount() = 0;
    virtual unsigned getDOutCount() = 0;
    virtual bool setAOut(unsigned channel, double milliAmps) = 0;
    virtual bool setDOut(unsigned channel, int on, int tries) = 0;
    virtual bool trimAOut(unsigned channel, int counts) = 0;
    virtual bool calibrate4mA(unsigned channel) = 0;
    virtual bool calibrate20mA(unsigned channel) = 0;
};

namespace adam {
// The command texts, with their carriage return; empty when the text cannot be made.
std::string identifyCommand(unsigned address);
std::string aoutCommand(unsigned address, unsigned channel, double milliAmps);
std::string doutCommand(unsigned address, unsigned channel, bool on);
// Counts -15 to 15; empty otherwise.
std::string trimCommand(unsigned address, unsigned channel, int counts);
std::string calibrateCommand(unsigned address, unsigned channel, bool at20mA);
// The two upper-case hexadecimal digits of an address.
std::string addressDigits(unsigned address);
}  // namespace adam

class CADAM4000 : public CIOModuleInterface {
public:
    // Pauses in ms; tests of the retry rule shorten the reconnect pause.
    struct Timing {
        int aoutPause = 10;
        int doutPause = 50;
        int identifyStep = 10;
        int identifyBudget = 100;
        int readTimeout = 20;
        // Longest wait for an answer's end; it returns as soon as the answer is complete.
        int answerTimeout = 20;
        int reopenPause = 150;
    };

    // Identifies the module; without a connection or an answer it has no channels.
    CADAM4000(unsigned address, CConnectionInterface* connection);
    CADAM4000(unsigned address, CConnectionInterface* connection, const Timing& timing);

    unsigned getAOutCount() override { return m_aoutCount; }
    unsigned getDOutCount() override { return m_doutCount; }
    bool setAOut(unsigned channel, double milliAmps) override;
    bool setDOut(unsigned channel, int on, int tries) override;
    bool trimAOut(unsigned channel, int counts) override;
    bool calibrate4mA(unsigned channel) override;
    bool calibrate20mA(unsigned channel) override;


private:
    void identify();
    // Empties the input, writes the command and waits until it has left the port.
    bool send(const std::string& command);
    // What arrives within the read time-out, up to the first carriage return.
    std::string readAnswer();
    // A trim or calibration: sent, its answer read and not tested; true when it was sent.
    bool sendUnchecked(const std::string& command);
    void pause(int ms);

    CConnectionInterface* m_connection;
    unsigned m_address;
    unsigned m_aoutCount = 0;
    unsigned m_doutCount = 0;
    std::string m_name;
    Timing m_timing;
};
