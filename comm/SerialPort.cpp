/*
 * Opens serial devices for one user, moves bytes without blocking reads, and translates line
 * settings between a DCB and termios. The functions keep no state of their own: the caller holds
 * the descriptor from openExclusive, passes it to the others and gives it back with closePort.
 * getCommState and setCommState are counterparts that use the same number codes and the same table
 * of rates, so settings read from a port can be changed and written back. scanPorts works without
 * an open port and leaves the check of ttyS names to a function such as isRealUart.
 */
#include "comm/SerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace serialport {

namespace {

struct RateEntry {
    std::uint32_t rate;
    speed_t speed;
};
// Both directions search this table, so a rate added here can be read, set and reported as
// supported at once.
constexpr RateEntry kRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
};

// For an unknown rate `speed` stays unset, so callers must look at the result before they use it.
bool speedOf(std::uint32_t rate, speed_t& speed) {
    for (const auto& e : kRates) {
        if (e.rate == rate) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

// A speed outside the table reads as 0, which setCommState refuses unless the caller puts in
// another rate.
std::uint32_t rateOf(speed_t speed) {
    for (const auto& e : kRates) {
        if (e.speed == speed) return e.rate;
    }
    return 0;
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void setModemLine(int fd, int line, bool on) {
    int bits = line;
    // Pseudo-terminals have no modem lines; the refusal is harmless.
    (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

}  // namespace

std::string devicePath(const std::string& name) {
    if (name.empty()) return "/dev/ttyS0";
    if (name.front() == '/') return name;
    if (name.size() > 3 && name.compare(0, 3, "COM") == 0 && allDigits(name.substr(3))) {
        long n = std::strtol(name.c_str() + 3, nullptr, 10);
        // "COM3" becomes /dev/ttyS2. Numbers outside 1 to 256, such as "COM0", fall through and
        // are taken as plain names below /dev.
        if (n >= 1 && n <= 256) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + name;
}

int openExclusive(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the line from becoming
    // the controlling terminal, and O_CLOEXEC keeps child programs from holding the port.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isatty(fd)) {
        ::close(fd);
        errno = ENOTTY;
        return -1;
    }
    // TIOCEXCL does not stop a privileged opener; the lock keeps out every program that
    // asks for it (as this one does).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        // close may change errno, so the reason of the refusal is kept over it.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

void closePort(int fd) {
    if (fd < 0) return;
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
}

bool lineHungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    // An interrupted poll says nothing about the line and does not count as a hang-up.
    if (poll(&p, 1, 0) < 0) return errno != EINTR;
    // poll reports these three without being asked for them.
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // A negative time would make poll wait for ever, so it becomes 0. A timeout also returns true:
    // only the read that follows shows whether bytes came.
    return poll(&p, 1, std::max(timeoutMs, 0)) >= 0 || errno == EINTR;
}

int queuedInput(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

long readAvailable(int fd, void* buffer, std::size_t count) {
    ssize_t n = ::read(fd, buffer, count);
    // An empty queue is no failure: EAGAIN becomes 0, the same as the empty read that VMIN 0
    // gives.
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    return static_cast<long>(n);
}

std::size_t writeAll(int fd, const void* data, std::size_t count, int timeoutMs) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    // One deadline holds for the whole call, so partial writes do not start the time anew. The
    // steady clock is not moved by changes of the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (done < count) {
        ssize_t n = ::write(fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Only a full output queue is worth waiting for; other errors end the loop with the count
        // reached so far.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd pfd{fd, POLLOUT, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    }
    // tcdrain may overwrite errno, and the caller may need the reason of a short write.
    const int error = errno;
    if (done > 0) (void)tcdrain(fd);
    errno = error;
    return done;
}

void drainOutput(int fd) { (void)tcdrain(fd); }

bool isSupportedBaudRate(std::uint32_t rate) {
    speed_t s;
    return speedOf(rate, s);
}

bool getCommState(int fd, DCB& dcb) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    dcb = DCB();
    dcb.BaudRate = rateOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5: dcb.ByteSize = 5; break;
        case CS6: dcb.ByteSize = 6; break;
        case CS7: dcb.ByteSize = 7; break;
        default: dcb.ByteSize = 8; break;
    }
    if (t.c_cflag & PARENB) {
        // With CMSPAR the parity bit is constant: PARODD then selects mark (3) instead of odd (1),
        // and its absence space (4) instead of even (2).
        if (t.c_cflag & CMSPAR)
            dcb.Parity = (t.c_cflag & PARODD) ? 3 : 4;
        else
            dcb.Parity = (t.c_cflag & PARODD) ? 1 : 2;
    }
    // The DCB codes two stop bits as 2 and one as 0; the value 1 does not come from here.
    dcb.StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    dcb.fBinary = 1;
    dcb.fParity = (t.c_iflag & INPCK) ? 1 : 0;
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    dcb.fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    int lines = 0;
    bool haveLines = ioctl(fd, TIOCMGET, &lines) == 0;
    // A port that cannot report its modem lines counts as having DTR and RTS on.
    dcb.fDtrControl = (!haveLines || (lines & TIOCM_DTR)) ? 1 : 0;
    // 2 means that RTS follows the hardware handshake, so it goes before the momentary state of
    // the line.
    dcb.fRtsControl = (t.c_cflag & CRTSCTS) ? 2 : ((!haveLines || (lines & TIOCM_RTS)) ? 1 : 0);
    // termios has no such limits: these are fixed values, and setCommState does not read them.
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return true;
}

bool setCommState(int fd, const DCB& dcb) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    speed_t speed;
    if (!speedOf(dcb.BaudRate, speed)) return false;
    // Changes are made to the copy `t` until tcsetattr, so a refused value before that leaves the
    // port as it was. cfmakeraw must come first because it sets 8 bits without parity itself.
    cfmakeraw(&t);
    // CLOCAL ignores the carrier line, and CREAD switches the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (dcb.ByteSize) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        case 8: t.c_cflag |= CS8; break;
        default: return false;
    }
    switch (dcb.Parity) {
        case 0: break;
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 4: t.c_cflag |= PARENB | CMSPAR; break;
        default: return false;
    }
    if (dcb.StopBits != 0) t.c_cflag |= CSTOPB;  // 1.5 stop bits do not exist here: two
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == 2) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (dcb.fOutX) t.c_iflag |= IXON;
    if (dcb.fInX) t.c_iflag |= IXOFF;
    if (dcb.fParity) t.c_iflag |= INPCK;
    // A zero character means none was given, and the port keeps its own.
    if (dcb.XonChar) t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    if (dcb.XoffChar) t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // With both at 0 a read returns at once with what is there, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    // 2 leaves the line alone; for RTS the driver then moves it for the handshake.
    if (dcb.fDtrControl != 2) setModemLine(fd, TIOCM_DTR, dcb.fDtrControl == 1);
    if (dcb.fRtsControl != 2) setModemLine(fd, TIOCM_RTS, dcb.fRtsControl == 1);
    return true;
}

std::vector<std::string> scanPorts(const std::string& devDir,
                                   const std::function<bool(const std::string& name)>& isUart) {
    static const char* const kFamilies[] = {"ttyS", "ttyUSB", "ttyACM", "rfcomm"};
    struct Found {
        int family;
        long number;
        std::string path;
    };
    std::vector<Found> found;
    std::error_code ec;
    // A directory that cannot be opened sets `ec` and gives an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(devDir, ec)) {
        std::string name = entry.path().filename().string();
        for (int f = 0; f < 4; ++f) {
            std::string prefix = kFamilies[f];
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
            std::string digits = name.substr(prefix.size());
            // The rest of the name must be a number: "ttyS" also begins "ttySAC0", which is
            // dropped here.
            if (!allDigits(digits)) continue;
            // Without a check function the ttyS names are all kept.
            if (f == 0 && isUart && !isUart(name)) continue;
            found.push_back({f, std::strtol(digits.c_str(), nullptr, 10), entry.path().string()});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Compared as numbers, so ttyS2 comes before ttyS10.
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.path));
    return out;
}

bool isRealUart(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path sys = fs::path("/sys/class/tty") / name / "device";
    if (!fs::exists(sys, ec)) return false;
    fs::path driver = fs::read_symlink(sys / "driver", ec);
    if (ec) return false;
    // Other drivers are believed without opening the port.
    if (driver.filename() != "serial8250") return true;
    // The 8250 driver registers placeholder ports: only those with a port type are real.
    int fd = ::open(("/dev/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A port that cannot be opened cannot be asked for its type and counts as not real.
    if (fd < 0) return false;
    serial_struct info{};
    bool real = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}

}  // namespace serialport
