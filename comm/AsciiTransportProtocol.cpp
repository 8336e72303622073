/*
 * Exchanges text lines with an instrument over a connection that can be swapped. A command is
 * framed and written; the answer is gathered from raw bytes into lines, checked against its
 * checksum and handed out one line per call. A refused or damaged line triggers a resend or a
 * request for a repeat from within the wait for the answer. Unfinished input stays in the buffer
 * and the pending line between calls. The adapter at the end offers the same kind of connection
 * with a stored write timeout.
 */
#include "comm/AsciiTransportProtocol.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/LineCodec.h"
#include "platform/Tick.h"

namespace {
constexpr const char* kGetAnswer = "StdAsciiTransportProtocol::getAnswer";
constexpr const char* kSendCmd = "StdAsciiTransportProtocol::sendCmd";
constexpr const char* kRepeatRequest = "NAKNAKNAKNAKNAK";
}  // namespace

StdAsciiTransportProtocol::StdAsciiTransportProtocol(CConnectionInterface* connection)
    : m_connection(connection) {
    std::memset(m_buffer, 0, sizeof m_buffer);
}

void StdAsciiTransportProtocol::setConnector(CConnectionInterface* connection) { m_connection = connection; }

void StdAsciiTransportProtocol::resetChecksumState() { m_checksumText.clear(); }

// Drops the raw bytes only; the part of a line already taken over stays in m_pendingLine.
void StdAsciiTransportProtocol::clearBuffer() {
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_length = 0;
}

void StdAsciiTransportProtocol::fail(const char* message) { YXO_THROW(kGetAnswer, message); }

// A new command ends the wait for repeats of earlier damaged lines. Requests for a repeat go
// through transmit instead, which leaves that list alone.
bool StdAsciiTransportProtocol::sendCmd(std::string command, int timeoutMs) {
    m_awaited.clear();
    return transmit(std::move(command), timeoutMs);
}

bool StdAsciiTransportProtocol::transmit(std::string command, int timeoutMs) {
    ZYN_LOG(LoggerInterface::CON, kSendCmd, command);
    // Remembered without framing, because a resend passes through here again and is framed anew.
    m_lastCommand = command;
    resetChecksumState();
    m_checksumText = linecodec::commandChecksumText(command);
    std::string line = linecodec::frameCommand(command);
    if (!m_connection) YXO_THROW(kSendCmd, "Connector nicht gesetzt. ");
    int n = m_connection->write(line.data(), static_cast<std::int32_t>(line.size()), timeoutMs);
    // A partial write counts as failure.
    return n == static_cast<int>(line.size());
}

void StdAsciiTransportProtocol::askRepeat() {
    // Transmitting the request overwrites m_lastCommand. Putting the copy back afterwards makes a
    // later resend send the real command and not the request.
    const std::string command = m_lastCommand;
    (void)transmit(kRepeatRequest, -1);
    m_lastCommand = command;
}

// Hands the lines over and empties the store, so a second call gives none. The repeats still
// awaited are tracked separately and do not change.
std::vector<std::string> StdAsciiTransportProtocol::takeDamaged() {
    std::vector<std::string> lines(std::make_move_iterator(m_damaged.begin()), std::make_move_iterator(m_damaged.end()));
    m_damaged.clear();
    return lines;
}

// Takes what has arrived without waiting and returns true when m_pendingLine holds a whole line
// with its line end. One byte of the buffer is kept back for the terminating zero.
bool StdAsciiTransportProtocol::collect() {
    std::size_t room = kBufferSize - 1 - m_length;
    int n = m_connection->read(m_buffer + m_length, static_cast<std::uint32_t>(room), 0);
    if (n > 0) {
        if (static_cast<std::size_t>(n) > room) {
            clearBuffer();
            fail("Antwortbuffer zu klein !!");
        }
        m_length += static_cast<std::size_t>(n);
    }
    m_buffer[m_length] = 0;
    for (;;) {
        if (m_overlong) {
            // The rest of a dropped line goes with it, through its line end.
            const bool ended = linecodec::dropThroughLineEnd(m_buffer, m_length);
            m_buffer[m_length] = 0;
            if (!ended) return false;
            m_overlong = false;
        }
        bool complete = false;
        try {
            complete = linecodec::takeLine(m_buffer, m_length, m_pendingLine);
        } catch (...) {
            fail("Unbekannter Fehler");
        }
        // A line longer than the buffer is dropped up to its line end, which still ends it: the
        // line after it comes whole. A line that never ends cannot grow without limit.
        if (m_pendingLine.size() - (complete ? 1 : 0) <= kBufferSize - 1) return complete;
        // The line end does not count towards the limit: with a buffer of 256 bytes, 255
        // characters and a CR would pass, 256 characters would not.
        ZYN_LOG(LoggerInterface::ERR, kGetAnswer, "Antwortbuffer zu klein !! Zeile bis zum Zeilenende verworfen");
        // Skipping is needed only while the end of the line is still to come. The loop then goes
        // round again for whatever follows in the buffer.
        m_overlong = !complete;
        m_pendingLine.clear();
    }
}

// remainingMs is the budget on entry and the time left on return; 0 means it ran out without a
// line. Resends and repeats within the call use up the same budget, and even a budget of 0 polls
// once.
void StdAsciiTransportProtocol::getAnswer(std::string& answer, std::uint32_t& remainingMs) {
    if (!m_connection) YXO_THROW(kGetAnswer, "Connector nicht gesetzt. ");
    const std::uint32_t start = m_clock.now();
    for (;;) {
        bool complete = collect();
        if (complete) {
            bool delivered = false;
            try {
                m_pendingLine.pop_back();  // the CR
                if (linecodec::isNakRun(m_pendingLine)) {
                    // The first and second refusal in a row lead to a resend; from the third on it
                    // just waits. Any other line sets the count back to 0.
                    if (m_nakCount < 3) ++m_nakCount;
                    m_pendingLine.clear();
                    // The instrument did not take what went last: the request for a repeat
                    // (its "say again" to it), or the command.
                    if (m_nakCount < 3) {
                        if (!m_awaited.empty())
                            askRepeat();
                        else
                            sendCmd(m_lastCommand, -1);
                    }
                    answer.clear();
                } else {
                    m_nakCount = 0;
                    linecodec::ChecksumSplit split = linecodec::splitChecksum(m_pendingLine);
                    // A line without a checksum field is accepted as it is; one whose checksum
                    // matches is passed on without the field.
                    if (split.field == linecodec::ChecksumField::None || linecodec::checksumMatches(split)) {
                        if (split.field != linecodec::ChecksumField::None) m_pendingLine = std::move(split.payload);
                        const auto repeated = std::find_if(m_awaited.begin(), m_awaited.end(), [&](const std::string& d) {
                            return linecodec::isRepeatOf(m_pendingLine, d);
                        });
                        if (repeated != m_awaited.end()) m_awaited.erase(repeated);
                    } else {
                        // Kept as received for its reader, who tells whether its repeat came.
                        m_awaited.push_back(m_pendingLine);
                        if (m_awaited.size() > kDamagedKept) m_awaited.pop_front();
                        // The copy for the awaited list is taken before this move, which leaves
                        // the pending line unspecified. Both lists hold at most kDamagedKept
                        // lines, the oldest falling out first.
                        m_damaged.push_back(std::move(m_pendingLine));
                        if (m_damaged.size() > kDamagedKept) m_damaged.pop_front();
                        m_pendingLine.clear();
                        askRepeat();
                    }
                    // After a damaged line this is an empty text: the caller gets control back at
                    // once and picks up the repeat with a further call.
                    answer = std::move(m_pendingLine);
                    m_pendingLine.clear();
                    delivered = true;
                }
            } catch (...) {
                // Exceptions from a resend in this block also arrive here and leave under this one
                // message.
                fail("Unbekannter Fehler");
            }
            if (delivered) {
                std::uint32_t elapsed = platform::ticksSince(start, m_clock.now());
                remainingMs = elapsed < remainingMs ? remainingMs - elapsed : 0;
                // Tells a line that came at the last moment from a timeout: a budget of 100 ms
                // with 100 ms gone would otherwise give 0.
                if (remainingMs == 0) remainingMs = 1;
                ZYN_LOG(LoggerInterface::CON, kGetAnswer, answer);
                return;
            }
        }
        std::uint32_t elapsed = platform::ticksSince(start, m_clock.now());
        if (elapsed >= remainingMs) {
            remainingMs = 0;
            return;
        }
        // Nothing came and nothing is left to look at: wait for the line's next bytes, or
        // give it a moment, rather than spinning on the connection.
        if (m_length == 0 && !(m_clock.machine() && m_connection->waitReadable(static_cast<int>(remainingMs - elapsed))))
            m_clock.pause();
    }
}

// --- CConnectionAdapter ------------------------------------------------------------------

bool CConnectionAdapter::open(const char* portName, std::uint32_t baudrate, int writeTimeoutMs) {
    if (!m_connection) return false;
    // Stored before opening, so it holds for later writes even if opening fails. Without a
    // connection the adapter's calls report false or 0 instead of throwing.
    m_writeTimeout = writeTimeoutMs;
    return m_connection->open(makeConnectionText(portName ? portName : "", baudrate));
}

// Takes effect with the next write and needs no connection.
bool CConnectionAdapter::setTimeout(int writeTimeoutMs) {
    m_writeTimeout = writeTimeoutMs;
    return true;
}

bool CConnectionAdapter::flush() {
    if (!m_connection) return false;
    m_connection->flush();
    return true;
}

bool CConnectionAdapter::close() {
    if (!m_connection) return false;
    m_connection->close();
    return true;
}

bool CConnectionAdapter::write(const char* data, std::uint32_t count) {
    if (!m_connection) return false;
    return m_connection->write(data, static_cast<std::int32_t>(count), m_writeTimeout) == static_cast<int>(count);
}

// Does not wait: it returns what is there, so a caller that needs more has to ask again.
int CConnectionAdapter::read(char* buffer, std::uint32_t count) {
    if (!m_connection) return 0;
    return m_connection->read(buffer, count, 0);
}
