#pragma once
// Byte connections to an instrument: the interface, the settings record, the serial
// connection and the machine's list of serial ports.
//
// A connection is opened with a connection text "name:<port>;baudrate:<rate>"; `read`
// never waits for data. The port name may be any device path, "COMn" (the n-th UART) or a
// name below /dev.

#include <cstdint>
#include <string>
#include <vector>

struct ConnectionSettings {
    std::string name;
    std::int32_t baudrate = 9600;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
    std::int32_t dataBits = 8;
    std::int32_t stopBits = 1;  // 1 one, 2 two, 15 one and a half
    std::int32_t parity = 0;    // 0 none, 1 odd, 2 even

    ConnectionSettings() = default;
    ConnectionSettings(std::string portName, std::int32_t rate) : name(std::move(portName)), baudrate(rate) {}
};

class CConnectionInterface {
public:
    virtual ~CConnectionInterface() = default;
    virtual bool open(const std::string& connectionText) = 0;
    virtual void close() = 0;
    // Bytes delivered (at most `count`); never waits for data.
    virtual int read(char* buffer, std::uint32_t count, int timeoutMs) = 0;
    // Waits at most `timeoutMs` until bytes (or the line's end) can be read; false when the
    // connection cannot wait, and the caller paces its reads itself.
    virtual bool waitReadable(int timeoutMs) {
        (void)timeoutMs;
        return false;
    }
    // Bytes written.
    virtual int write(const char* data, std::int32_t count, int timeoutMs) = 0;
    virtual void flush() = 0;
    virtual ConnectionSettings getSettings() = 0;
};

// Splits a connection text into port name and baud rate. Only the positions of ";" and
// ":" count, the keys are not compared. Throws YXOLiteException (function
// "RS232Connection::open"); `name` is set as soon as it is known, also when the rate fails.
void parseConnectionText(const std::string& text, std::string& name, std::int32_t& baudrate);

// The connection text for a port and a rate.
std::string makeConnectionText(const std::string& port, std::uint32_t baudrate);

class RS232Connection : public CConnectionInterface {
public:
    RS232Connection() = default;
    ~RS232Connection() override;
    RS232Connection(const RS232Connection&) = delete;
    RS232Connection& operator=(const RS232Connection&) = delete;

    // Opens the port exclusively, raw, 8 data bits, one stop bit, no parity, no handshake.
    // Rates 2400, 4800, 9600, 19200, 57600 and 115200 are set; with any other the port keeps
    // its rate and a diagnostic says so. Diagnostics go to the standard error stream. A read
    // that finds the line lost throws YXOLiteException "connection lost: <port>".
    bool open(const std::string& connectionText) override;
    void close() override;
    int read(char* buffer, std::uint32_t count, int timeoutMs) override;
    bool waitReadable(int timeoutMs) override;
    int write(const char* data, std::int32_t count, int timeoutMs) override;
    // Waits until the output has left the port.
    void flush() override;
    ConnectionSettings getSettings() override { return m_settings; }

    bool isOpen() const { return m_fd >= 0; }
    // The open port's descriptor, to be watched for arriving bytes (-1 while closed).
    int descriptor() const { return m_fd; }
    // The line went away while open (hang-up, I/O error, device node gone): the port was
    // closed at once and "connection lost" logged; `read` threw. Cleared by the next open.
    bool isLost() const { return m_lost; }
    // Looks for a hang-up without reading; false when the line is lost.
    bool checkLine();

private:
    void lineLost(int error);

    ConnectionSettings m_settings;
    int m_fd = -1;
    bool m_lost = false;
};

// The machine's serial ports, rebuilt on every call into one process-wide list (see
// serialport::scanPorts); the first four UARTs when none is found. `rescan` is passed on
// by the callers and changes nothing.
const std::vector<std::string>& getComPortList(bool rescan);
