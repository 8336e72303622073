/*
 * Connects a TCP socket to a host and port and offers it through the serial line interface.
 * Opening drops any earlier connection and leaves a non-blocking descriptor in m_fd, which reading
 * and writing share; while it is -1 both return 0. A lost peer surfaces in read, which closes and
 * throws, whereas write just returns a short count.
 */
#include "devices/kit/io/TcpSerialConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"

CTcpSerialConnection::CTcpSerialConnection(std::string address) : m_address(std::move(address)) {}

CTcpSerialConnection::~CTcpSerialConnection() { close(); }

bool CTcpSerialConnection::open(const std::string& connectionText) {
    close();
    parseConnectionText(connectionText, m_settings.name, m_settings.baudrate);
    // The last colon splits the address, so a host may contain colons: "::1:4001" gives host "::1"
    // and service "4001".
    auto colon = m_address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == m_address.size()) return false;
    const std::string host = m_address.substr(0, colon);
    const std::string service = m_address.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return false;
    // The 2000 ms wait applies to each resolved address, so three silent ones can take six
    // seconds.
    for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // A refused connect also makes the socket writable; SO_ERROR tells the two apart.
            if (poll(&p, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) rc = 0;
        }
        if (rc == 0) m_fd = fd;
        else ::close(fd);
    }
    freeaddrinfo(found);
    return m_fd >= 0;
}

void CTcpSerialConnection::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int CTcpSerialConnection::read(char* buffer, std::uint32_t count, int) {
    if (m_fd < 0 || count == 0) return 0;
    ssize_t n = ::recv(m_fd, buffer, count, MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // Closing first makes later calls return 0 instead of throwing again.
        close();
        YXO_THROW("CTcpSerialConnection::read", "connection lost: " + m_settings.name);
    }
    return 0;
}

int CTcpSerialConnection::write(const char* data, std::int32_t count, int timeoutMs) {
    if (m_fd < 0 || count <= 0) return 0;
    std::int32_t done = 0;
    while (done < count) {
        // Without MSG_NOSIGNAL a send to a closed peer would raise SIGPIPE, which by default ends
        // the process.
        ssize_t n = ::send(m_fd, data + done, static_cast<std::size_t>(count - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::int32_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, timeoutMs > 0 ? timeoutMs : 20) == 1) continue;
        }
        break;
    }
    return done;
}
