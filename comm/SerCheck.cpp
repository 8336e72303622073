/*
 * Answers single request bytes from a serial line with lines prepared beforehand, and passes start
 * and stop requests on to the device. rebuildLines makes the header and units lines when a device
 * is set, and setDataLine takes finished records from the caller, so processRequests only picks a
 * string and sends it. It handles what is queued and does not wait for more, so it has to be
 * called again and again while the port is open. The lines and the port number are shared without
 * a lock.
 */
#include "comm/SerCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "comm/SerialPort.h"
#include "comm/SerialSettingsHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"

namespace {
const std::string kCrLf = "\r\n";
}

CSerCheck::CSerCheck(CTextResultViewSourceInterface* views) : m_views(views) { rebuildLines(); }

CSerCheck::~CSerCheck() { close(); }

void CSerCheck::close() {
    if (m_port < 0) return;
    serialport::closePort(m_port);
    m_port = -1;
}

bool CSerCheck::open(const std::string& portName, const std::string&) {
    // The old port goes first: its lock would otherwise refuse a second opening of the same
    // device.
    close();
    if (portName.empty()) return false;
    m_port = serialport::openExclusive(serialport::devicePath(portName));
    if (m_port < 0) return false;
    DCB dcb;
    // The port's own settings are read first because readDcb replaces just the entries that are
    // stored.
    if (serialport::getCommState(m_port, dcb)) {
        CSerialSettingsHelper("logportdcb", iniStore()).readDcb(dcb);
    } else {
        dcb = DCB();
    }
    dcb.fDsrSensitivity = 0;
    return serialport::setCommState(m_port, dcb);
}

// The time limit grows with the line: 100 bytes get 2000 + 100 * 10 = 3000 ms.
void CSerCheck::send(const std::string& line) {
    (void)serialport::writeAll(m_port, line.data(), line.size(), 2000 + static_cast<int>(line.size()) * 10);
}

void CSerCheck::processRequests() {
    if (m_port < 0) return;
    int queued = serialport::queuedInput(m_port);
    // A peer that sends without pause gets its bytes answered over several ticks.
    for (int handled = 0; queued > 0 && handled < kMaxRequestsPerCall; ++handled) {
        unsigned char byte = 0;
        if (serialport::readAvailable(m_port, &byte, 1) != 1) break;
        // Counted anew after each byte, so requests that arrive during a long answer are still
        // served in this call, up to the limit.
        queued = std::max(serialport::queuedInput(m_port), 0);
        switch (byte) {
            case 'D': case 'd': send(m_dataLine); break;
            case 'H': case 'h': send(m_headerLine); break;
            case 'U': case 'u': send(m_unitsLine); break;
            case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': {
                // '3' gives index 2; when fewer than three records are kept, the peer gets a bare
                // line end instead of silence.
                std::size_t i = static_cast<std::size_t>(byte - '1');
                send(i < m_storedLines.size() ? m_storedLines[i] : kCrLf);
                break;
            }
            case 'S': case 's':
                if (m_device) m_device->startMeasurement(2);
                break;
            case 'P': case 'p':
                if (m_device) m_device->stopMeasurement();
                break;
            default: break;
        }
    }
}

void CSerCheck::setDevice(CLogPortDeviceInterface* device) {
    m_device = device;
    rebuildLines();
}

void CSerCheck::setDataLine(const std::string& line, unsigned n) {
    // Only the first eight stored records can be asked for: others are not kept.
    if (n > 0 && n <= kStoredLines) {
        // A first record with n = 3 makes three slots: 1 and 2 hold a bare line end until their
        // own records come.
        if (m_storedLines.size() < n) m_storedLines.resize(n, kCrLf);
        m_storedLines[n - 1] = line;
    }
    m_dataLine = line;
}

void CSerCheck::rebuildLines() {
    if (!m_device) {
        m_headerLine = m_unitsLine = m_dataLine = kCrLf;
        return;
    }
    // Without a view source the three lines keep what they held.
    if (!m_views) return;
    TextResultSettings settings = m_device->getTextResultSettings();
    TextResultColumns columns = m_views->getTextResultColumns(m_unitType, settings.view);
    auto* texts = ZynLanguageFormatter::getInstance();
    const std::string& sep = columns.separator;
    // Date and time titles are put in front as ordinary fields, so the count agrees with the
    // records: two columns give 4 here, and a time-stamped record with two fields gives 2 + 2.
    std::string dateTime = texts->getString(40205, false) + sep + texts->getString(40215, false) + sep;
    m_headerLine = buildRecord(0.0, dateTime + columns.titles, sep) + columns.eol;
    m_unitsLine = buildRecord(0.0, dateTime + columns.units, sep) + columns.eol;
}

unsigned char CSerCheck::computeChecksum(const std::string& text) {
    unsigned char sum = 0;
    // XOR over the bytes: "02.00" gives 0x2C.
    for (unsigned char c : text) sum ^= c;
    return sum;
}

std::tm CSerCheck::oleDateToTm(double oleDate) {
    // Not-a-number passes std::clamp: it counts as the earliest date.
    double d = std::isnan(oleDate) ? 25569.0 : std::clamp(oleDate, 25569.0, 50406.0);
    // Days since 1970 become seconds, rounded to the nearest: 25569.5 gives 43200, which is noon
    // on the first day.
    auto seconds = static_cast<std::int64_t>((d - 25569.0) * 86400.0 + 0.5);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

std::string CSerCheck::buildRecord(double oleDate, const std::string& fields, const std::string& sep) {
    // An empty separator would count every position as a field: the text is one field.
    unsigned count = 1;
    if (!sep.empty()) {
        for (auto pos = fields.find(sep); pos != std::string::npos; pos = fields.find(sep, pos + 1)) ++count;
    }
    std::string body = "02.00" + sep;
    if (oleDate != 0.0) {
        std::tm tm = oleDateToTm(oleDate);
        char date[80], time[80];
        // strftime returns 0 when the text does not fit and leaves the buffer undefined, so it is
        // made empty.
        if (std::strftime(date, sizeof date, "%x", &tm) == 0) date[0] = 0;
        if (std::strftime(time, sizeof time, "%X", &tm) == 0) time[0] = 0;
        body += std::to_string(count + 2) + sep + date + sep + time + sep;
    } else {
        body += std::to_string(count) + sep;
    }
    body += fields;
    char head[8];
    // The checksum is taken before the head is added; the head and the separator after it stay
    // outside.
    std::snprintf(head, sizeof head, "P%02X", computeChecksum(body));
    return head + sep + body;
}
