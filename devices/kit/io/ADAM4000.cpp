/*
 * Builds the ASCII commands of a serial IO module and runs them over a connection the driver does
 * not own. Construction asks the module for its name, and that name sets the channel counts which
 * later calls check their channel against. An operation makes its command text, send() clears old
 * input and writes it, a pause gives the module time, and readAnswer() collects the reply. Relay
 * switching alone repeats a failed command, reopening the port between tries.
 */
#include "devices/kit/io/ADAM4000.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "DBCommon/Logger.h"
#include "comm/Connection.h"

namespace adam {

std::string addressDigits(unsigned address) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", address);
    return text;
}

namespace {
// printf's "%+07.03lf" in the C locale, whatever the process locale.
std::string signedMilliAmps(double value) {
    // An empty text stands for a value that cannot be written. aoutCommand passes it on as an
    // empty command and setAOut then returns false without sending.
    if (!std::isfinite(value)) return {};
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, 3);
    if (result.ec != std::errc()) return {};
    std::string body(digits, result.ptr);
    std::string text(1, std::signbit(value) ? '-' : '+');
    // Zeros go between sign and digits until the text has seven characters: 4 gives "4.000", one
    // zero is added and the result is "+04.000"; 12.5 gives "+12.500" with no padding.
    if (body.size() + 1 < 7) text.append(7 - 1 - body.size(), '0');
    return text + body;
}
}  // namespace

std::string identifyCommand(unsigned address) { return "$" + addressDigits(address) + "M\r"; }

std::string aoutCommand(unsigned address, unsigned channel, double milliAmps) {
    std::string value = signedMilliAmps(milliAmps);
    if (value.empty()) return {};
    return "#" + addressDigits(address) + "C" + std::to_string(channel) + value + "\r";
}

// The state is the last digit, after a fixed zero: address 1, channel 2, on gives "#011201" and
// the carriage return.
std::string doutCommand(unsigned address, unsigned channel, bool on) {
    return "#" + addressDigits(address) + "1" + std::to_string(channel) + "0" + (on ? "1" : "0") + "\r";
}

std::string trimCommand(unsigned address, unsigned channel, int counts) {
    if (counts < -15 || counts > 15) return {};
    // Sign and magnitude, not two's complement: bit 7 marks a negative count. For -3 this is 128 +
    // 3 = 131, sent as "83"; +3 is sent as "03".
    unsigned byte = counts >= 0 ? static_cast<unsigned>(counts) : 128u + static_cast<unsigned>(-counts);
    return "$" + addressDigits(address) + "3C" + std::to_string(channel) + addressDigits(byte) + "\r";
}

std::string calibrateCommand(unsigned address, unsigned channel, bool at20mA) {
    return "$" + addressDigits(address) + (at20mA ? "1" : "0") + "C" + std::to_string(channel) + "\r";
}

}  // namespace adam

namespace {
// Size of one read and also the upper limit of a collected answer, so a line that keeps sending
// cannot make the text grow without end.
constexpr std::size_t kBufferSize = 80;

void logDebug(const std::string& text) { ZYN_LOG(LoggerInterface::DBG, "CADAM4000::setDOut", text); }
}  // namespace

CADAM4000::CADAM4000(unsigned address, CConnectionInterface* connection)
    : CADAM4000(address, connection, Timing{}) {}

CADAM4000::CADAM4000(unsigned address, CConnectionInterface* connection, const Timing& timing)
    : m_connection(connection), m_address(address), m_timing(timing) {
    // Must come last: it already uses the connection, the address and the timing. The connection
    // is kept as a plain pointer and has to outlive the driver.
    identify();
}

void CADAM4000::pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool CADAM4000::send(const std::string& command) {
    if (!m_connection) return false;
    char buffer[kBufferSize];
    // Drops what is left from earlier traffic until a read brings nothing; otherwise a late answer
    // could be taken for the reply to this command.
    while (m_connection->read(buffer, kBufferSize, m_timing.readTimeout) > 0) {
    }
    if (command.empty()) return false;
    int written = m_connection->write(command.data(), static_cast<std::int32_t>(command.size()), m_timing.readTimeout);
    // A partly written command counts as not sent.
    if (written != static_cast<int>(command.size())) return false;
    m_connection->flush();
    return true;
}

std::string CADAM4000::readAnswer() {
    // The connection never waits; the answer may still be on the line after the pause.
    std::string answer;
    char buffer[kBufferSize];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timing.answerTimeout);
    while (answer.size() < kBufferSize) {
        // Asks only for the room left below the limit. The deadline is tested after the read, so
        // at least one read is made even with a time-out of zero.
        int n = m_connection->read(buffer, static_cast<std::uint32_t>(kBufferSize - answer.size()), m_timing.readTimeout);
        if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.find('\r') != std::string::npos || std::chrono::steady_clock::now() >= deadline) break;
        if (n <= 0) pause(1);
    }
    return answer;
}

void CADAM4000::identify() {
    if (!send(adam::identifyCommand(m_address))) return;
    const std::string digits = adam::addressDigits(m_address);
    std::string received;
    int budget = m_timing.identifyBudget;
    bool answered = false;
    char buffer[kBufferSize];
    while (budget > 0) {
        if (received.size() < kBufferSize) {
            int n = m_connection->read(buffer, static_cast<std::uint32_t>(kBufferSize - received.size()), budget);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        }
        // A full answer is "!", the two address digits, the four-character name and at least one
        // more character, for example "!014024" with its carriage return. The length test keeps
        // the name from being cut out of a half-received line.
        if (received.size() > 7 && received[0] == '!' && received.compare(1, 2, digits) == 0) {
            answered = true;
            break;
        }
        // A finished line that did not match is dropped, so that the answer can still be found at
        // the start of the text behind it.
        if (auto cr = received.find('\r'); cr != std::string::npos) received.erase(0, cr + 1);
        pause(m_timing.identifyStep);
        // The budget falls by the pauses alone: with 100 and steps of 10 there are at most ten
        // rounds. Clamping at zero ends the loop when the last step is larger than the rest.
        budget = budget > m_timing.identifyStep ? budget - m_timing.identifyStep : 0;
    }
    if (!answered) return;
    m_name = received.substr(3, 4);
    if (m_name == "4024") m_aoutCount = 4;
    if (m_name == "4060") m_doutCount = 4;
}

bool CADAM4000::setAOut(unsigned channel, double milliAmps) {
    if (!m_connection || channel >= m_aoutCount) return false;
    std::string command = adam::aoutCommand(m_address, channel, milliAmps);
    if (command.empty()) return false;
    bool sent = send(command);
    pause(m_timing.aoutPause);
    std::string answer = readAnswer();
    // Success needs the module's own address in the answer, so a reply from another module on the
    // line does not count.
    return sent && answer.size() >= 3 && answer[0] == '!' && answer.compare(1, 2, adam::addressDigits(m_address)) == 0;
}

bool CADAM4000::setDOut(unsigned channel, int on, int tries) {
    if (!m_connection || channel >= m_doutCount) return false;
    const std::string command = adam::doutCommand(m_address, channel, on != 0);
    // Zero tries still means one command. With 3, up to three commands are sent and the port is
    // reopened twice; the loop leaves before reopening after the last failure.
    int left = tries == 0 ? 1 : tries;
    unsigned failed = 0;
    bool ok = false;
    while (true) {
        --left;
        bool sent = send(command);
        pause(m_timing.doutPause);
        std::string answer = readAnswer();
        // The relay reply is judged by its first character only; it is not compared with the
        // address as in setAOut.
        ok = sent && !answer.empty() && answer[0] == '>';
        if (ok) break;
        ++failed;
        if (left <= 0) break;
        logDebug(left == 1 ? "setDOut failed, last retry..." : "setDOut failed, retrying...");
        // The settings are fetched before closing because the port is opened again from their name
        // and baud rate.
        ConnectionSettings settings = m_connection->getSettings();
        m_connection->close();
        pause(m_timing.reopenPause);
        m_connection->open("name:" + settings.name + ";baudrate:" + std::to_string(settings.baudrate));
    }
    const std::string values = std::to_string(m_address) + ", channel " + std::to_string(channel) + ", value " +
                               std::to_string(on) + " after trying " + std::to_string(failed) + " time(s)";
    if (!ok) logDebug("setDOut failed for module @ " + values);
    else if (failed > 0) logDebug("setDOut succeeded for module id " + values);
    return ok;
}

bool CADAM4000::trimAOut(unsigned channel, int counts) {
    if (!m_connection || channel >= m_aoutCount) return false;
    std::string command = adam::trimCommand(m_address, channel, counts);
    if (command.empty()) return false;
    return sendUnchecked(command);
}

bool CADAM4000::calibrate4mA(unsigned channel) {
    if (!m_connection || channel >= m_aoutCount) return false;
    return sendUnchecked(adam::calibrateCommand(m_address, channel, false));
}

bool CADAM4000::calibrate20mA(unsigned channel) {
    if (!m_connection || channel >= m_aoutCount) return false;
    return sendUnchecked(adam::calibrateCommand(m_address, channel, true));
}

bool CADAM4000::sendUnchecked(const std::string& command) {
    const bool sent = send(command);
    pause(m_timing.aoutPause);
    // Its answer is not tested, but taken off the line: the next command's answer is its own.
    if (sent) (void)readAnswer();
    return sent;
}
