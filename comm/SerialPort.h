#pragma once
// POSIX serial ports: device paths, exclusive raw opening, queued-byte counts, bounded
// writes, and the line settings as a DCB record mapped onto termios.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The line settings of a port in the layout of the Windows DCB (flags as bit fields).
struct DCB {
    std::uint32_t DCBlength = sizeof(DCB);
    std::uint32_t BaudRate = 0;
    std::uint32_t fBinary : 1;
    std::uint32_t fParity : 1;
    std::uint32_t fOutxCtsFlow : 1;
    std::uint32_t fOutxDsrFlow : 1;
    std::uint32_t fDtrControl : 2;
    std::uint32_t fDsrSensitivity : 1;
    std::uint32_t fTXContinueOnXoff : 1;
    std::uint32_t fOutX : 1;
    std::uint32_t fInX : 1;
    std::uint32_t fErrorChar : 1;
    std::uint32_t fNull : 1;
    std::uint32_t fRtsControl : 2;
    std::uint32_t fAbortOnError : 1;
    std::uint32_t fDummy2 : 17;
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    std::uint16_t wReserved1 = 0;

    DCB()
        : fBinary(0), fParity(0), fOutxCtsFlow(0), fOutxDsrFlow(0), fDtrControl(0),
          fDsrSensitivity(0), fTXContinueOnXoff(0), fOutX(0), fInX(0), fErrorChar(0), fNull(0),
          fRtsControl(0), fAbortOnError(0), fDummy2(0) {}
};

namespace serialport {

// The device path of a port name: a path as it stands, "COMn" the n-th UART
// (/dev/ttyS<n-1>), any other name below /dev; an empty name the first UART.
std::string devicePath(const std::string& name);

// Opens the device for reading and writing without waiting, as the only user (an
// exclusive flock and TIOCEXCL);
// -1 with errno set on failure.
int openExclusive(const std::string& path);
void closePort(int fd);

// The other end hung up, the line failed or the descriptor is no longer valid.
bool lineHungUp(int fd);
// Waits at most `timeoutMs` until the descriptor has bytes to read or the line ended; false
// when the wait failed.
bool waitReadable(int fd, int timeoutMs);
// Bytes waiting in the input queue, -1 when the query fails.
int queuedInput(int fd);
// Reads what is there, never waits; -1 on failure.
long readAvailable(int fd, void* buffer, std::size_t count);
// Writes all bytes, waiting for room at most `timeoutMs` in all, then waits until they
// left the port (tcdrain). Returns the count written.
std::size_t writeAll(int fd, const void* data, std::size_t count, int timeoutMs);

// Waits until the output has left the port.
void drainOutput(int fd);

// The rates the ports accept; false for any other.
bool isSupportedBaudRate(std::uint32_t rate);

// The port's line settings as a DCB (GetCommState); false when the port refuses.
bool getCommState(int fd, DCB& dcb);
// Raw mode with the DCB's rate, byte size, parity, stop bits, flow control and control
// lines (SetCommState); false when the port refuses or the rate is not supported.
bool setCommState(int fd, const DCB& dcb);

// Port enumeration: the device names found under `devDir`, real UARTs only for ttyS*
// (`isRealUart` decides for those), sorted by family (ttyS, ttyUSB, ttyACM, rfcomm) and
// trailing number; full paths.
std::vector<std::string> scanPorts(const std::string& devDir,
                                   const std::function<bool(const std::string& name)>& isRealUart);
// A ttyS name backed by a UART that exists (sysfs driver, and the serial core's port type).
bool isRealUart(const std::string& name);

}  // namespace serialport
