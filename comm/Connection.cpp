/*
 * A connection text is split into port name and baud rate, and the serial port behind it is
 * opened, configured, read and written through the serialport functions. m_fd is the central
 * state: below 0 means closed, and then read and write return 0. When the device vanishes,
 * lineLost closes the port and sets m_lost, which tells a lost line from one closed on purpose
 * until the next open clears it. read reports the loss by an exception, write by a short count.
 */
#include "comm/Connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/SerialPort.h"

namespace {

constexpr const char* kOpenFn = "RS232Connection::open";

// The format must hold exactly one %s. Port names go in as the argument, so a percent sign in them
// is not interpreted.
void diag(const char* format, const std::string& arg) {
    std::fprintf(stderr, format, arg.c_str());
    std::fflush(stderr);
}

std::string lastError() { return std::to_string(errno); }

// Write time-out of the serial connection: ample for the slowest line the port accepts.
int writeBoundMs(std::size_t count) { return 2000 + static_cast<int>(std::min<std::size_t>(count, 1000000)) * 10; }

}  // namespace

// "name:/dev/ttyS0;baudrate:19200" gives "/dev/ttyS0" and 19200. The labels before the colons are
// not compared, only the order counts. A second semicolon is refused, even one at the very end.
void parseConnectionText(const std::string& text, std::string& name, std::int32_t& baudrate) {
    auto semi = text.find(';');
    if (semi == std::string::npos) YXO_THROW(kOpenFn, "kein ConnectionName im ConnectionString");
    std::string first = text.substr(0, semi);
    auto colon = first.find(':');
    if (colon == std::string::npos) YXO_THROW(kOpenFn, "ConnectionName fehlerhaft");
    name = first.substr(colon + 1);
    std::string rest = text.substr(semi + 1);
    if (rest.find(';') != std::string::npos)
        YXO_THROW(kOpenFn, "'Bautrate' ist das letzte impletierte Element im ConnectionString");
    auto colon2 = rest.find(':');
    if (colon2 == std::string::npos) YXO_THROW(kOpenFn, "ConnectionBauderate fehlerhaft");
    try {
        baudrate = Variant(rest.substr(colon2 + 1)).getAsInt();
    } catch (const YXOLiteException& e) {
        // The conversion has logged its own message; the caller sees it as the open's.
        throw YXOLiteException(kOpenFn, e.what(), __FILE__, __LINE__);
    }
}

// Builds the form parseConnectionText takes apart, so the two must change together.
std::string makeConnectionText(const std::string& port, std::uint32_t baudrate) {
    return "name:" + port + ";baudrate:" + std::to_string(baudrate);
}

RS232Connection::~RS232Connection() { close(); }

bool RS232Connection::open(const std::string& connectionText) {
    parseConnectionText(connectionText, m_settings.name, m_settings.baudrate);
    close();
    m_lost = false;
    diag("\nopen port '%s'", m_settings.name);
    std::string path = serialport::devicePath(m_settings.name);
    m_fd = serialport::openExclusive(path);
    if (m_fd < 0) {
        const std::string reason = std::strerror(errno);
        diag("\nCould not open port %s", "'" + path + "': " + reason);
        return false;
    }
    diag("\nOpened '%s'", path);
    DCB dcb;
    if (!serialport::getCommState(m_fd, dcb)) {
        diag("\nError from GetCommState: '%s'", lastError());
        return false;
    }
    // A DCB codes one stop bit as 0, one and a half as 1 and two as 2; the setting 15 is therefore
    // mapped to 1.
    switch (m_settings.stopBits) {
        case 2: dcb.StopBits = 2; break;
        case 15: dcb.StopBits = 1; break;
        default: dcb.StopBits = 0; break;
    }
    switch (m_settings.baudrate) {
        case 2400: case 4800: case 9600: case 19200: case 57600: case 115200:
            dcb.BaudRate = static_cast<std::uint32_t>(m_settings.baudrate);
            break;
        // An unlisted rate does not fail the open: with 38400, for instance, the port keeps the
        // rate it had and the rest is still configured.
        default:
            std::fprintf(stderr, "\nBaud rate %d not supported, '%s' keeps %u", m_settings.baudrate,
                         path.c_str(), dcb.BaudRate);
            break;
    }
    dcb.ByteSize = static_cast<std::uint8_t>(m_settings.dataBits & 0xFF);
    if (m_settings.parity >= 0 && m_settings.parity <= 2) dcb.Parity = static_cast<std::uint8_t>(m_settings.parity);
    // All flow control is off, so the XON and XOFF byte values pass as ordinary data and sending
    // does not wait for CTS.
    dcb.fDtrControl = 0;
    dcb.fRtsControl = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    if (!serialport::setCommState(m_fd, dcb)) {
        diag("\nError from SetCommState: '%s'", lastError());
        return false;
    }
    return true;
}

void RS232Connection::close() {
    if (m_fd < 0) return;
    serialport::closePort(m_fd);
    m_fd = -1;
}

// A hung-up line counts as lost only once its queued input is used up, so that the last bytes
// received can still be read. A port that was closed normally is not lost and gives true.
bool RS232Connection::checkLine() {
    if (m_fd < 0) return !m_lost;
    if (serialport::lineHungUp(m_fd) && serialport::queuedInput(m_fd) <= 0) lineLost(EIO);
    return !m_lost;
}

// The check on m_fd makes the loss reported once per open. The path is taken from m_settings,
// which still names the vanished device.
void RS232Connection::lineLost(int error) {
    if (m_fd < 0) return;
    const std::string path = serialport::devicePath(m_settings.name);
    diag("\nconnection lost: %s", "'" + path + "': " + std::strerror(error));
    ZYN_LOG(LoggerInterface::WARN, "RS232Connection::read", "connection lost: '" + path + "' (" + std::strerror(error) + ")");
    // The device node is let go at once, so that the device can come back under its name.
    serialport::closePort(m_fd);
    m_fd = -1;
    m_lost = true;
}

// Does not wait: it takes what is queued, at most count bytes, and returns 0 when there is
// nothing. Use waitReadable first to wait for data. After a loss it throws once; later calls find
// the port closed and return 0.
int RS232Connection::read(char* buffer, std::uint32_t count, int) {
    if (m_fd < 0 || !buffer || count == 0) return 0;
    int queued = serialport::queuedInput(m_fd);
    if (queued < 0 || (queued == 0 && serialport::lineHungUp(m_fd))) {
        lineLost(queued < 0 ? errno : EIO);
        YXO_THROW("RS232Connection::read", "connection lost: " + m_settings.name);
    }
    if (queued == 0) return 0;
    std::uint32_t want = std::min<std::uint32_t>(static_cast<std::uint32_t>(queued), count);
    long n = serialport::readAvailable(m_fd, buffer, want);
    if (n < 0) {
        // Saved at once, because the calls that follow may change errno.
        const int error = errno;
        // These three codes mean that the device is gone. Other errors are only noted and count as
        // no bytes read, so the caller may try again.
        if (error == EIO || error == ENXIO || error == ENODEV) {
            lineLost(error);
            YXO_THROW("RS232Connection::read", "connection lost: " + m_settings.name);
        }
        diag("\nError ReadFile: '%s'", std::to_string(error));
        n = 0;
    } else {
        ZYN_LOG(LoggerInterface::RS232, "RS232Connection::read", std::string(buffer, static_cast<std::size_t>(n)));
    }
    if (static_cast<std::uint32_t>(n) < want) std::fprintf(stderr, "\nError ReadFile A");
    return static_cast<int>(n);
}

bool RS232Connection::waitReadable(int timeoutMs) {
    if (m_fd < 0) return false;
    return serialport::waitReadable(m_fd, timeoutMs);
}

int RS232Connection::write(const char* data, std::int32_t count, int) {
    if (m_fd < 0 || !data || count <= 0) return 0;
    // Cleared so that a value left by an earlier call cannot make a write that merely timed out
    // look like a lost line.
    errno = 0;
    // The time-out passed by the caller is not used; it comes from the length instead, such as
    // 2000 + 100 * 10 = 3000 ms for 100 bytes.
    auto n = serialport::writeAll(m_fd, data, static_cast<std::size_t>(count), writeBoundMs(static_cast<std::size_t>(count)));
    if (n > 0) ZYN_LOG(LoggerInterface::RS232, "RS232Connection::write", std::string(data, n));
    if (n < static_cast<std::size_t>(count) && (errno == EIO || errno == ENXIO || errno == ENODEV)) lineLost(errno);
    return static_cast<int>(n);
}

void RS232Connection::flush() {
    if (m_fd >= 0) serialport::drainOutput(m_fd);
}

// The reference is to one static list that the next call overwrites, so a caller that wants to
// keep or compare it must copy it. The argument has no effect: each call scans again. If no port
// is found, four usual names are offered so that the list is never empty.
const std::vector<std::string>& getComPortList(bool) {
    static std::vector<std::string> list;
    list = serialport::scanPorts("/dev", serialport::isRealUart);
    if (list.empty()) list = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    return list;
}
