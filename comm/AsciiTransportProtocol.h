#pragma once
// The instrument line protocol on a connection, and the port interface of the block
// transfer with its adapter over a connection.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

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
// is answered by "NAKNAKNAKNAKNAK" (the instrument repeats its line) and the damaged line is
// kept as received for its reader (takeDamaged). A NAK run from the instrument makes what it did
// not take go out again: the request for a repeat while a damaged line's repeat is awaited (asked
// since the last command, linecodec::isRepeatOf tells it when it comes), else the command; at most
// twice in a row, until a line that is no NAK run comes. The connection is not owned.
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
    // False when the connection wrote fewer bytes; throws without a connection. A new command:
    // no repeat is awaited any more.
    bool sendCmd(std::string command, int timeoutMs) override;

    virtual void resetChecksumState();
    // Empties the receive buffer; the line begun stays.
    virtual void clearBuffer();
    virtual void setOption(int) {}

    const std::string& getLastCommand() const { return m_lastCommand; }
    // The damaged answer lines as received (checksum field included), oldest first, since the
    // last call; the oldest go once more than kDamagedKept wait.
    static constexpr std::size_t kDamagedKept = 64;
    std::vector<std::string> takeDamaged();
    const std::string& getChecksumText() const { return m_checksumText; }

private:
    // Reads once and collects; true when a whole line is pending.
    bool collect();
    void fail(const char* message);
    bool transmit(std::string command, int timeoutMs);
    // "NAKNAKNAKNAKNAK": the instrument is to send its last line again; the command a NAK run
    // of the instrument repeats later stays the last one sent.
    void askRepeat();

    CConnectionInterface* m_connection;
    LineClock m_clock;
    std::string m_lastCommand;
    std::string m_pendingLine;
    int m_nakCount = 0;
    std::deque<std::string> m_awaited;  // damaged lines asked again since the last command, not yet repeated
    std::deque<std::string> m_damaged;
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
