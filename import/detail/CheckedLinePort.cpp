/*
 * Each read moves one chunk from the inner port into a pending buffer, cuts the complete lines out
 * of it, drops those whose checksum field does not match and hands out the rest from a ready
 * buffer in portions the caller can take.
 */
#include "import/detail/CheckedLinePort.h"

#include <cstring>

#include "DBCommon/Logger.h"
#include "comm/LineCodec.h"

namespace importdetail {

namespace {
// A line that never ends is handed on as it is; the transfer drops such garbage itself.
constexpr std::size_t kLongestLine = 4096;
}  // namespace

int CheckedLinePort::read(char* buffer, std::uint32_t count) {
    char chunk[1024];
    int n = m_inner.read(chunk, sizeof chunk);
    if (n > 0) m_pending.append(chunk, static_cast<std::size_t>(n));
    for (;;) {
        std::size_t end = m_pending.find_first_of("\r\n");
        if (end == std::string::npos) break;
        std::string line = m_pending.substr(0, end);
        std::size_t next = end + 1;
        // CR and LF count as one ending only when both have arrived; an LF that comes with a later
        // chunk is cut as an empty line of its own.
        if (next < m_pending.size() && m_pending[end] == '\r' && m_pending[next] == '\n') ++next;
        std::string ending = m_pending.substr(end, next - end);
        m_pending.erase(0, next);
        linecodec::ChecksumSplit split = linecodec::splitChecksum(line);
        if (split.field != linecodec::ChecksumField::None && !linecodec::checksumMatches(split)) {
            ++m_dropped;
            ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::waitForTransfer", "Zeile mit falscher Prüfsumme verworfen: " + line);
            continue;
        }
        m_ready += line;
        m_ready += ending;
    }
    if (m_pending.size() > kLongestLine) {
        m_ready += m_pending;
        m_pending.clear();
    }
    std::size_t give = std::min<std::size_t>(count, m_ready.size());
    std::memcpy(buffer, m_ready.data(), give);
    m_ready.erase(0, give);
    // The result is 0 while a line is still incomplete or was dropped, even if bytes came in.
    return static_cast<int>(give);
}

}  // namespace importdetail
