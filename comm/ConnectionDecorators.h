#pragma once
// Connections that wrap another one: the RS485 address prefix with its line pauses, and
// the traffic log.

#include <string>

#include "comm/Connection.h"

// Puts `prefix` in front of every written block and pauses 3 ms after every transfer that
// moved bytes. Closes (and, when it owns it, deletes) the inner connection on destruction.
class RS485Connection : public CConnectionInterface {
public:
    RS485Connection(CConnectionInterface* inner, bool ownsInner);
    ~RS485Connection() override;
    RS485Connection(const RS485Connection&) = delete;
    RS485Connection& operator=(const RS485Connection&) = delete;

    bool open(const std::string& connectionText) override;
    void close() override;
    int read(char* buffer, std::uint32_t count, int timeoutMs) override;
    bool waitReadable(int timeoutMs) override { return m_inner && m_inner->waitReadable(timeoutMs); }
    // The caller's count on a complete write; the inner count less the prefix length
    // otherwise (a failed write behind five carriage returns gives -5).
    int write(const char* data, std::int32_t count, int timeoutMs) override;
    void flush() override;
    ConnectionSettings getSettings() override;
    virtual void setAddress(char ch, unsigned count);
    // The pause after a transfer (null: the 3 ms; tests shorten it).
    using Pause = void (*)();
    void setLinePause(Pause pause) { m_pause = pause; }

private:
    CConnectionInterface* m_inner;
    bool m_ownsInner;
    std::string m_prefix;
    Pause m_pause = nullptr;
};

// Passes everything through and logs the traffic under module CON, one log line per
// carriage-return-terminated line of each direction.
class CLoggedConnection : public CConnectionInterface {
public:
    CLoggedConnection(CConnectionInterface* inner, bool ownsInner);
    ~CLoggedConnection() override;
    CLoggedConnection(const CLoggedConnection&) = delete;
    CLoggedConnection& operator=(const CLoggedConnection&) = delete;

    bool open(const std::string& connectionText) override;
    void close() override;
    int read(char* buffer, std::uint32_t count, int timeoutMs) override;
    bool waitReadable(int timeoutMs) override { return m_inner && m_inner->waitReadable(timeoutMs); }
    int write(const char* data, std::int32_t count, int timeoutMs) override;
    void flush() override;
    ConnectionSettings getSettings() override;

    // Bytes of one direction kept while waiting for a carriage return; beyond it the
    // pending bytes are logged as they stand and dropped.
    static constexpr std::size_t kPendingLimit = 8192;

private:
    void logReceived();
    void logSent();
    static void logLines(std::string& pending, const char* function);
    // The text before the first carriage return, removed with it from `pending`; empty
    // when there is none.
    static std::string nextLine(std::string& pending);

    CConnectionInterface* m_inner;
    bool m_ownsInner;
    std::string m_receivedText;
    std::string m_sentText;
};
