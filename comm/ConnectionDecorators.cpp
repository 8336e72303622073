/*
 * Two wrappers that hand their calls on to an inner connection: one puts the RS485 prefix before
 * written blocks and pauses the line, the other logs the traffic by lines. With a null inner
 * connection they do nothing and answer false, 0 or default settings. The pause blocks the calling
 * thread, and nothing here is locked, so calls from several threads must be serialised by the
 * caller.
 */
#include "comm/ConnectionDecorators.h"

#include <chrono>
#include <thread>

#include "DBCommon/Logger.h"

namespace {
void linePause() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
}  // namespace

// --- RS485Connection ---------------------------------------------------------------------

RS485Connection::RS485Connection(CConnectionInterface* inner, bool ownsInner)
    : m_inner(inner), m_ownsInner(ownsInner) {}

RS485Connection::~RS485Connection() {
    // The inner connection is closed also when it is not owned, so it must still exist at this
    // point; closing comes before the delete.
    RS485Connection::close();
    if (m_ownsInner) delete m_inner;
}

bool RS485Connection::open(const std::string& connectionText) {
    return m_inner ? m_inner->open(connectionText) : false;
}

void RS485Connection::close() {
    if (m_inner) m_inner->close();
}

int RS485Connection::read(char* buffer, std::uint32_t count, int timeoutMs) {
    if (!m_inner) return 0;
    int n = m_inner->read(buffer, count, timeoutMs);
    if (n != 0) (m_pause ? m_pause : &linePause)();
    return n;
}

int RS485Connection::write(const char* data, std::int32_t count, int timeoutMs) {
    if (!m_inner || !data || count <= 0) return 0;
    // Prefix and data go out in one inner write, so no pause falls between them. With a prefix of
    // 5 and 10 data bytes the inner write gets 15, and the caller is told 15 - 5 = 10.
    std::string block;
    block.reserve(m_prefix.size() + static_cast<std::size_t>(count));
    block += m_prefix;
    block.append(data, static_cast<std::size_t>(count));
    int n = m_inner->write(block.data(), static_cast<std::int32_t>(block.size()), timeoutMs);
    if (n != 0) (m_pause ? m_pause : &linePause)();
    return n - static_cast<int>(m_prefix.size());
}

void RS485Connection::flush() {
    if (m_inner) m_inner->flush();
}

ConnectionSettings RS485Connection::getSettings() {
    return m_inner ? m_inner->getSettings() : ConnectionSettings();
}

// A count of 0 removes the prefix; a new address applies from the next write on.
void RS485Connection::setAddress(char ch, unsigned count) { m_prefix.assign(count, ch); }

// --- CLoggedConnection -------------------------------------------------------------------

CLoggedConnection::CLoggedConnection(CConnectionInterface* inner, bool ownsInner)
    : m_inner(inner), m_ownsInner(ownsInner) {}

CLoggedConnection::~CLoggedConnection() {
    // Text still waiting for its carriage return is not logged here.
    if (m_ownsInner) delete m_inner;
}

bool CLoggedConnection::open(const std::string& connectionText) {
    return m_inner ? m_inner->open(connectionText) : false;
}

void CLoggedConnection::close() {
    if (m_inner) m_inner->close();
}

void CLoggedConnection::flush() {
    if (m_inner) m_inner->flush();
}

ConnectionSettings CLoggedConnection::getSettings() {
    return m_inner ? m_inner->getSettings() : ConnectionSettings();
}

int CLoggedConnection::read(char* buffer, std::uint32_t count, int timeoutMs) {
    if (!m_inner) return 0;
    int n = m_inner->read(buffer, count, timeoutMs);
    if (n > 0) m_receivedText.append(buffer, static_cast<std::size_t>(n));
    logReceived();
    return n;
}

int CLoggedConnection::write(const char* data, std::int32_t count, int timeoutMs) {
    if (!m_inner) return 0;
    if (data && count > 0) m_sentText.append(data, static_cast<std::size_t>(count));
    // Logged before the write, so the log shows what was handed over, also when the inner write
    // fails or falls short.
    logSent();
    return m_inner->write(data, count, timeoutMs);
}

void CLoggedConnection::logReceived() { logLines(m_receivedText, "CLoggedConnection::logReceived"); }

void CLoggedConnection::logSent() { logLines(m_sentText, "CLoggedConnection::logSent"); }

void CLoggedConnection::logLines(std::string& pending, const char* function) {
    std::string line = nextLine(pending);
    while (!line.empty()) {
        ZYN_LOG(LoggerInterface::CON, function, line);
        line = nextLine(pending);
    }
    // Traffic without carriage returns would otherwise grow the buffer without end.
    if (pending.size() > kPendingLimit && pending.find('\r') == std::string::npos) {
        ZYN_LOG(LoggerInterface::CON, function, pending);
        pending.clear();
    }
}

std::string CLoggedConnection::nextLine(std::string& pending) {
    auto cr = pending.find('\r');
    if (cr == std::string::npos) return {};
    std::string line = pending.substr(0, cr);
    // A line feed behind the carriage return stays and begins the next line: "A\r\nB\r" gives "A",
    // then "\nB".
    pending.erase(0, cr + 1);
    return line;
}
