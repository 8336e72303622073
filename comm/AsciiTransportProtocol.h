#pragma once
// The instrument line protocol on a connection, and the port interface of the block
// transfer with its adapter over a connection.

#include <cstdint>
#include <string>

#include "comm/Connection.h"
#include "comm/LineClock.h"

class CAsciiTransportProtocolInterface {
public:
    virtual ~CAsciiTransportProtocolInterface() = default;
    virtual void setConnector(CConnectionInterface* connection) = 0;
    virtual void getAnswer(std::string& answer, std::uint32_t& remainingMs) = 0;
    virtual bool sendCmd(std::string command, int timeoutMs) = 0;
};

// Sends one command line and delivers answer lines one at a time within a time budget.
// Answers may carry a checksum field (" P<hex>" behind or "P<hex> " in front): a wrong one
// is answered by "NAKNAKNAKNAKNAK" (the instrument repeats its line), and a NAK run from the
// instrument makes the command go out again (at most twice in a row). The connection is
// not owned.
class StdAsciiTransportProtocol : public CAsciiTransportProtocolInterface {
public:
    static constexpr std::size_t kBufferSize = 8192;

    explicit StdAsciiTransportProtocol(CConnectionInterface* connection);
    ~StdAsciiTransportProtocol() override = default;
    StdAsciiTransportProtocol(const StdAsciiTransportProtocol&) = delete;
    StdAsciiTransportProtocol& operator=(const StdAsciiTransportProtocol&) = delete;

    // Replaces the connection only; received bytes and the line begun stay.
    void setConnector(CConnectionInterface* connection) override;
    // The clock the answer time-outs are counted on (the machine's by default).
    void setClock(LineClock clock) { m_clock = clock; }
    // Delivers the next answer line into `answer` and lowers `remainingMs` by the time
    // spent: to 0 on a time-out (the answer is left as it was, partial data kept), to at
    // least 1 when a line was delivered (empty after a wrong checksum). A line of more than
    // 8191 bytes is dropped up to its line end with "Antwortbuffer zu klein !!" in the log,
    // and the call waits on for the next line; the line after it is delivered whole.
    void getAnswer(std::string& answer, std::uint32_t& remainingMs) override;
    // False when the connection wrote fewer bytes; throws without a connection.
    bool sendCmd(std::string command, int timeoutMs) override;

    virtual void resetChecksumState();
    // Empties the receive buffer; the line begun stays.
    virtual void clearBuffer();
    virtual void setOption(int) {}

    const std::string& getLastCommand() const { return m_lastCommand; }
    // How many damaged answer lines were asked again ("NAK..." sent).
    unsigned repeatsAsked() const { return m_repeatsAsked; }
    const std::string& getChecksumText() const { return m_checksumText; }

private:
    // Reads once and collects; true when a whole line is pending.
    bool collect();
    void fail(const char* message);

    CConnectionInterface* m_connection;
    LineClock m_clock;
    std::string m_lastCommand;
    std::string m_pendingLine;
    int m_nakCount = 0;
    unsigned m_repeatsAsked = 0;
    std::string m_checksumText;
    char m_buffer[kBufferSize];
    std::size_t m_length = 0;
    bool m_overlong = false;  // inside a line that outgrew the buffer, until its line end
};

class CComPortInterface {
public:
    virtual ~CComPortInterface() = default;
    virtual bool open(const char* portName, std::uint32_t baudrate, int writeTimeoutMs) = 0;
    virtual bool setTimeout(int writeTimeoutMs) = 0;
    virtual bool flush() = 0;
    virtual bool close() = 0;
    // True when every byte was written.
    virtual bool write(const char* data, std::uint32_t count) = 0;
    virtual int read(char* buffer, std::uint32_t count) = 0;
};

// A connection as the block transfer's port; the connection is not owned.
class CConnectionAdapter : public CComPortInterface {
public:
    explicit CConnectionAdapter(CConnectionInterface* connection) : m_connection(connection) {}
    bool open(const char* portName, std::uint32_t baudrate, int writeTimeoutMs) override;
    bool setTimeout(int writeTimeoutMs) override;
    bool flush() override;
    bool close() override;
    bool write(const char* data, std::uint32_t count) override;
    int read(char* buffer, std::uint32_t count) override;

private:
    CConnectionInterface* m_connection;
    int m_writeTimeout = 0;
};
