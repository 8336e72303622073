#pragma once
// The importer's side of an instrument line: the borrowed connection, the line protocol of a
// record transfer, single queries with an awaited answer prefix, the hello, the transfer flag
// and the progress display of the running operation.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/LineClock.h"
#include "devices/kit/InstrumentCommands.h"

class CConnectionInterface;
class FortschrittsanzeigeInterface;
class StdAsciiTransportProtocol;

class KvfDeviceLink {
public:
    // The waits of the instrument dialogue.
    struct Timeouts {
        std::uint32_t answerMs = 1000;        // hello, record count, record time
        std::uint32_t recordLineMs = 2000;    // each line of a record block
        std::uint32_t drainMs = 100;          // each line discarded after an answer
        std::uint32_t transferStallMs = 2500;  // a block transfer without progress
        std::uint32_t parameterMs = 3000;      // a parameter query
        std::uint32_t optionalParameterMs = 500;  // parameters 476 and 704
        // The pause of a block transfer before each command (null: the transfer's own sleep).
        void (*transferPause)(std::uint32_t ms) = nullptr;
    };

    KvfDeviceLink();
    ~KvfDeviceLink();
    KvfDeviceLink(const KvfDeviceLink&) = delete;
    KvfDeviceLink& operator=(const KvfDeviceLink&) = delete;

    void setConnection(CConnectionInterface* connection) {
        m_connection = connection;
        m_lost = false;
    }
    CConnectionInterface* connection() const { return m_connection; }
    // Keeps the connection and makes a new line protocol on it; false without a connection.
    bool prepareTransfer(CConnectionInterface* connection);

    // Sends the command on a protocol of its own and reads lines until one begins with the
    // prefix (true, the line in `answer`) or the time is up; other lines are passed over.
    bool queryDevice(const std::string& command, const std::string& prefix, std::string& answer,
                     std::uint32_t timeoutMs);
    bool queryDevice(const instrcmd::Command& command, std::string& answer, std::uint32_t timeoutMs) {
        return queryDevice(command.line, command.answerPrefix, answer, timeoutMs);
    }
    // The hello answered, up to three times.
    bool pingDevice();

    // On the transfer's protocol: one command; one answer line within the time ("" when none
    // came, or the line was garbled); pending lines discarded.
    bool sendCommand(const std::string& line);
    std::string readAnswer(std::uint32_t timeoutMs);
    void drainAnswers();

    // Tells whether the line under the connection is gone (pulled adapter); null: never. Once
    // it is, every query and answer fails at once instead of waiting out its time.
    void setLineCheck(std::function<bool()> check) { m_lineCheck = std::move(check); }
    bool lineLost();

    Timeouts& timeouts() { return m_timeouts; }
    // The clock the waits are counted on (the machine's by default).
    void setClock(LineClock clock) { m_clock = clock; }
    const LineClock& clock() const { return m_clock; }

    void setProgress(FortschrittsanzeigeInterface* progress) { m_progress = progress; }
    FortschrittsanzeigeInterface* progress() const { return m_progress; }

private:
    CConnectionInterface* m_connection = nullptr;
    std::unique_ptr<StdAsciiTransportProtocol> m_protocol;
    FortschrittsanzeigeInterface* m_progress = nullptr;
    Timeouts m_timeouts;
    LineClock m_clock;
    std::function<bool()> m_lineCheck;
    bool m_lost = false;
};
