/*
 * Runs the memory transfer as a state machine that the caller drives by repeated step() calls
 * after startRead or startWrite. Both directions share the opening: hello (states 1, 2), highest
 * parameter (3), memory flags (4) and range (5). A read then alternates between receiving a block
 * (6) and a hello before the next one (7, 8); a write alternates between sending a line (9) and
 * its acknowledgement (10). State 0 means idle or ended. Commands leave through sendCmd and lines
 * come back through getAnswer, which deals with rejections and checksums, so the steps see an
 * accepted payload or an empty string.
 */
#include "comm/DataTransfer.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/LineCodec.h"
#include "platform/Tick.h"

namespace {

constexpr std::uint32_t kHelloTimeoutMs = 500;
constexpr std::uint32_t kBetweenBlocksHelloMs = 250;
// Serves both directions: a block being read and the acknowledgement of a written line.
constexpr std::uint32_t kSilenceMs = 700;
constexpr std::uint32_t kDrainMs = 100;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string hexText(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
    return text;
}

std::string format(const char* fmt, unsigned a, unsigned b) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

}  // namespace

bool CQELDataTransfer::parseRange(const std::string& line, unsigned& start, unsigned& length) const {
    // "171 <start> <length>", two hexadecimal numbers of at most 32 bits (checked before
    // adding) whose range is no longer than the limit and lies within the addresses.
    std::string_view rest(line);
    // The caller has already matched "171 ", so the four characters exist; remove_prefix itself
    // does not check.
    rest.remove_prefix(4);
    std::uint64_t values[2] = {0, 0};
    for (std::uint64_t& v : values) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const char* first = rest.data();
        const char* last = rest.data() + rest.size();
        // Takes no sign and no 0x: "0x10" reads as 0 and is refused at the x below. A number
        // beyond 64 bits comes back as an error.
        auto [ptr, ec] = std::from_chars(first, last, v, 16);
        if (ec != std::errc() || ptr == first) return false;
        rest.remove_prefix(static_cast<std::size_t>(ptr - first));
        if (!rest.empty() && rest.front() != ' ') return false;
    }
    // The end may touch the top of the address space but not pass it: start FFFFF000 with length
    // 1000 sums to 100000000 and is accepted, length 1001 is refused.
    if (values[0] > 0xFFFFFFFFull || values[1] > m_rangeLimit || values[0] + values[1] > 0x100000000ull) return false;
    start = static_cast<unsigned>(values[0]);
    length = static_cast<unsigned>(values[1]);
    return true;
}

void CQELDataTransfer::sleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Only notes port and direction; the first command goes out with the next step(). The port is not
// owned and must live as long as the transfer is stepped.
int CQELDataTransfer::startRead(CComPortInterface* port) {
    m_port = port;
    m_direction = 2;
    m_state = 1;
    return 0;
}

int CQELDataTransfer::startWrite(CComPortInterface* port) {
    m_port = port;
    m_direction = 1;
    m_state = 1;
    return 0;
}

// While a read runs the buffer already has its full length but the size is still 0, so the size,
// not the pointer, tells whether data is there. The pointer lasts until the buffer is refilled or
// cleared.
unsigned char* CQELDataTransfer::getData(int* size) {
    if (size) *size = m_dataSize;
    return m_data.empty() ? nullptr : m_data.data();
}

// Copies the bytes; null or a size of 0 or less leaves nothing, and a write then fails once the
// range is known.
void CQELDataTransfer::setData(const unsigned char* data, int size) {
    m_data.clear();
    m_dataSize = 0;
    if (size > 0 && data) {
        m_data.assign(data, data + size);
        m_dataSize = size;
    }
}

int CQELDataTransfer::getStatus() {
    if ((m_memoryFlags & 0x2000) && (m_memoryFlags & 0x4000)) return 4;
    if (m_memoryFlags & 0x2000) return 3;
    return m_memoryFlags != 0 ? 1 : 2;
}

// m_quarter is the start in quarters of the range, m_share the length in ten-thousandths. Type 4
// on a range of 0x4000 starts 0x1000 in and covers 0x1000 bytes. A share of 0 means the whole
// range, not an empty one.
void CQELDataTransfer::setTransferType(unsigned type) {
    switch (type) {
        case 1: m_quarter = 0; m_share = 5000; break;
        case 2: m_quarter = 2; m_share = 5000; break;
        case 3: m_quarter = 0; m_share = 2500; break;
        case 4: m_quarter = 1; m_share = 2500; break;
        case 5: m_quarter = 2; m_share = 2500; break;
        case 6: m_quarter = 3; m_share = 2500; break;
        default: m_quarter = 0; m_share = 0; break;
    }
}

int CQELDataTransfer::fillReceiveBuffer() {
    if (!m_port) return 0;
    // While a finished line waits in the buffer nothing more is read, so 0 means no new bytes, not
    // an empty buffer.
    if (std::memchr(m_receive, '\r', m_receiveLength)) return 0;
    // One byte stays free for the terminating zero written below.
    std::size_t room = kReceiveSize - 1 - m_receiveLength;
    if (room == 0) return 0;
    int n = 0;
    try {
        n = m_port->read(m_receive + m_receiveLength, static_cast<std::uint32_t>(room));
    } catch (const YXOLiteException&) {
        // The line is gone (logged by the thrower): the transfer ends without its data.
        fail();
        return 0;
    }
    if (n <= 0 || static_cast<std::size_t>(n) > room) return 0;
    m_receiveLength += static_cast<std::size_t>(n);
    m_receive[m_receiveLength] = 0;
    return n;
}

// Bytes still arriving are collected first and kept for getAnswer, not thrown away. The text is
// taken by value because getAnswer passes m_lastCommand, which is assigned in here. An empty
// command sends just the line end.
bool CQELDataTransfer::sendCmd(std::string command) {
    if (!m_port) return false;
    m_pause(10);
    while (fillReceiveBuffer() != 0) m_pause(10);
    m_lastCommand = command;
    command += "\r\n";
    ZYN_LOG(LoggerInterface::CON, "CQELDataTransfer::sendCmd", command);
    return m_port->write(command.data(), static_cast<std::uint32_t>(command.size()));
}

// An empty result stands for no whole line yet as well as for a dropped, rejected or damaged one;
// the steps treat these alike and look again on their next call.
std::string CQELDataTransfer::getAnswer() {
    fillReceiveBuffer();
    if (m_overlong) {
        // The rest of a dropped line goes with it: its line end still ends it.
        m_overlong = !linecodec::dropThroughLineEnd(m_receive, m_receiveLength);
        m_receive[m_receiveLength] = 0;
        if (m_overlong) return {};
    }
    const bool whole = linecodec::takeLine(m_receive, m_receiveLength, m_pendingLine);
    m_receive[m_receiveLength] = 0;
    if (!whole) {
        // A line that does not end within the buffer's size is garbage: dropped.
        if (m_pendingLine.size() >= kReceiveSize - 1) {
            ZYN_LOG(LoggerInterface::WARN, "CQELDataTransfer::getAnswer",
                    "Zeile ohne Zeilenende verworfen (" + std::to_string(m_pendingLine.size()) + " Byte)");
            m_pendingLine.clear();
            m_overlong = true;
        }
        return {};
    }
    std::string line = std::move(m_pendingLine);
    m_pendingLine.clear();
    line.pop_back();  // the CR
    if (line.size() >= kReceiveSize) {
        ZYN_LOG(LoggerInterface::WARN, "CQELDataTransfer::getAnswer",
                "Zeile länger als der Empfangspuffer verworfen (" + std::to_string(line.size()) + " Byte)");
        return {};
    }
    ZYN_LOG(LoggerInterface::CON, "CQELDataTransfer::getAnswer", line);
    if (linecodec::isNakRun(line)) {
        // The instrument rejected the command: it goes out again, twice in a row at most.
        if (m_rejections < kMaxCommandRepeats) {
            ++m_rejections;
            ZYN_LOG(LoggerInterface::WARN, "CQELDataTransfer::getAnswer", "NAK vom Gerät, Befehl wiederholt: " + m_lastCommand);
            (void)sendCmd(m_lastCommand);
        }
        return {};
    }
    m_rejections = 0;
    linecodec::ChecksumSplit split = linecodec::splitChecksum(line);
    if (split.field != linecodec::ChecksumField::None && !linecodec::checksumMatches(split)) {
        // The probe repeats its line on a NAK run; a line that stays damaged is dropped
        // and the exchange's own retries take over.
        if (m_nakCount < kMaxNakRepeats) {
            ++m_nakCount;
            ZYN_LOG(LoggerInterface::WARN, "CQELDataTransfer::getAnswer", "Prüfsumme falsch, Zeile erneut angefordert: " + line);
            (void)sendCmd("NAKNAKNAKNAKNAK");
        } else {
            ZYN_LOG(LoggerInterface::WARN, "CQELDataTransfer::getAnswer", "Prüfsumme falsch, Zeile verworfen: " + line);
        }
        return {};
    }
    m_nakCount = 0;
    return std::move(split.payload);
}

// The offset must be below m_length, or the subtraction wraps. A length of 0x500 gives blocks of
// 512, 512 and 256 bytes. m_requestedTotal grows here only, not when a block is asked again, so it
// can be compared with the decoded size.
bool CQELDataTransfer::requestBlock(unsigned offset) {
    unsigned block = std::min(kBlockSize, m_length - offset);
    std::string cmd = format("152 %X %X", m_startAddress + offset, block);
    m_requestedTotal += block;
    m_currentBlock = block;
    if (!sendCmd(cmd)) return false;
    m_lastRequest = cmd;
    m_retryCount = 0;
    m_requestTime = now();
    m_pendingLines.clear();
    m_pendingBytes = 0;
    return true;
}

void CQELDataTransfer::startRange(unsigned start, unsigned length) {
    // Start and length are first set for the whole range or a quarter position, then narrowed by
    // the share.
    m_startAddress = start + (length / 4) * static_cast<unsigned>(m_quarter);
    m_length = length;
    if (m_share != 0) {
        // A range of 0x6000 is not halved evenly: the first half is its first 0x4000 bytes, the
        // second is fetched as 0x5000 bytes from offset 0x1000, and stepReceive cuts 0x1000 out of
        // it.
        if (length == 0x6000 && m_share == 5000) {
            m_length = 0x4000;
            if (m_quarter == 2) {
                m_length = 0x5000;
                m_startAddress = start + 0x1000;
            }
        } else {
            // The 64-bit product keeps a large range from overflowing: 0x100000 * 5000 no longer
            // fits 32 bits. The division rounds down, so a very short range can become 0.
            m_length = static_cast<unsigned>(static_cast<std::uint64_t>(length) * static_cast<unsigned>(m_share) / 10000);
        }
    }
    // An empty range has nothing to move: the transfer ends without data.
    if (m_length == 0) {
        fail();
        return;
    }
    if (m_direction == 2) {
        m_requestedTotal = 0;
        if (!requestBlock(0)) {
            fail();
            return;
        }
        m_codec = std::make_unique<CBase64>();
        m_data.assign(m_length, 0);
        m_dataSize = 0;
        // The codec gets a raw pointer into m_data, so the vector must not be resized while the
        // decoder is in use.
        m_codec->initDecode(m_data.data(), static_cast<int>(m_length));
        m_state = 6;
        return;
    }
    if (m_data.empty()) {
        fail();
        return;
    }
    m_codec = std::make_unique<CBase64>();
    // Only what fits into the range goes out.
    m_length = std::min(m_length, static_cast<unsigned>(m_dataSize));
    m_codec->initEncode(m_data.data(), static_cast<int>(m_length));
    m_linesLeft = m_codec->getEncodedLineCount();
    m_bytesWritten = 0;
    if (m_linesLeft > 0) {
        m_state = 9;
    } else {
        m_codec.reset();
        m_state = 0;
    }
}

// Does one stage per call. A failure does not show in the returned progress; callers find it
// through hasFailed().
int CQELDataTransfer::step() {
    if (!m_port) return m_progress;
    switch (m_state) {
        case 1: stepHello(2); break;
        case 2: stepHelloAnswer(); break;
        case 3: stepHighestParameter(); break;
        case 4: stepMemoryFlags(); break;
        case 5: stepRange(); break;
        case 6: stepReceive(); break;
        case 7: stepHello(8); break;
        case 8: stepBetweenBlocks(); break;
        case 9: stepWriteLine(); break;
        case 10: stepAcknowledge(); break;
        default: break;
    }
    return m_progress;
}

// The hello sent (the answer's time-out counted from now), then `next`.
void CQELDataTransfer::stepHello(int next) {
    // Taken before sending, so the pauses inside sendCmd count toward the time-out.
    m_helloTime = now();
    if (next == 2) m_port->setTimeout(50);
    if (sendCmd("000"))
        m_state = next;
    else
        fail();
}

void CQELDataTransfer::stepHelloAnswer() {
    std::string line = getAnswer();
    if (startsWith(line, "001")) {
        m_parameter1 = 0;
        if (sendCmd("134 1"))
            m_state = 3;
        else
            fail();
    } else if (since(m_helloTime) > kHelloTimeoutMs) {
        // An empty line, then a new hello on the next step. The number of tries has no limit, so
        // the caller decides when to give up.
        if (sendCmd(""))
            m_state = 1;
        else
            fail();
    }
}

// Parameter 1, the highest parameter: from 476 on the memory flags are asked first.
void CQELDataTransfer::stepHighestParameter() {
    std::string line = getAnswer();
    unsigned value = 0;
    if (startsWith(line, "135 1 ") && std::sscanf(line.c_str(), "135 1 %u", &value) == 1) {
        m_parameter1 = value;
        m_memoryFlags = 0;
        // When parameter 476 is not available the flags stay 0, which getStatus reports as 2.
        bool sent = value >= 476 ? sendCmd("134 476") : sendCmd("170");
        if (sent)
            m_state = value >= 476 ? 4 : 5;
        else
            fail();
    }
}

void CQELDataTransfer::stepMemoryFlags() {
    std::string line = getAnswer();
    if (startsWith(line, "135 476 ")) {
        unsigned value = 0;
        // An unreadable number leaves the flags at 0 and the transfer goes on.
        if (std::sscanf(line.c_str(), "135 476 %u", &value) == 1) m_memoryFlags = value;
        if (sendCmd("170"))
            m_state = 5;
        else
            fail();
    }
}

void CQELDataTransfer::stepRange() {
    std::string line = getAnswer();
    if (startsWith(line, "171 ")) {
        unsigned start = 0, length = 0;
        if (!parseRange(line, start, length)) {
            ZYN_LOG(LoggerInterface::WARN, "CQELDataTransfer::step",
                    "Speicherbereich nicht lesbar, länger als " + hexText(m_rangeLimit) + " oder außerhalb der Adressen: " + line);
            fail();
        } else {
            startRange(start, length);
        }
    }
}

void CQELDataTransfer::stepReceive() {
    std::string line = getAnswer();
    int handled = 0;
    // At most ten lines per call, so that one step stays short and the caller can show progress.
    while (startsWith(line, "153") && handled < 10) {
        ++handled;
        if (line.size() > 9) {
            // Skips the nine characters of "153 nnnn " and counts three bytes per four characters,
            // padding included: 72 characters count as 54 bytes. The sum can therefore exceed the
            // true size by the padding, and only serves to tell when the block is complete.
            m_pendingBytes += static_cast<unsigned>((line.size() - 9) / 4 * 3);
            m_pendingLines.push_back(line.substr(9));
            // The block is decoded once its lines can hold the bytes asked for (a last
            // block may be shorter than 512).
            if (m_pendingBytes >= m_currentBlock) {
                for (const auto& text : m_pendingLines) m_codec->decode(text.c_str());
                m_progress = static_cast<int>(static_cast<std::uint64_t>(m_codec->getDecodedSize()) * 10000 / m_length);
                m_pendingLines.clear();
                m_pendingBytes = 0;
            }
        }
        // The division rounds down, so 10000 is reached only when the last byte has been decoded.
        if (m_progress == 10000) {
            m_codec->endDecode();
            m_dataSize = static_cast<int>(m_codec->getDecodedSize());
            m_codec.reset();
            if (m_length == 0x5000 && m_dataSize == 0x5000) {
                // Source and target overlap, hence memmove. Of the 0x5000 bytes the first 0x2000
                // stay, those at 0x2000 to 0x2FFF are overwritten and the last 0x2000 move down,
                // which leaves 0x4000.
                std::memmove(m_data.data() + 0x2000, m_data.data() + 0x3000, 0x2000);
                m_dataSize -= 0x1000;
            }
            m_state = 0;
            m_requestedTotal = 0;
        }
        line = getAnswer();
        if (m_state == 0) {
            std::uint32_t t = now();
            // Takes remaining lines out of the buffer for at most 100 ms, so that they do not turn
            // up as answers in the next exchange.
            while (m_receiveLength > 0 && since(t) < kDrainMs) {
                getAnswer();
                if (m_receiveLength > 0) m_pause(1);
            }
            return;
        }
    }
    // The first two silences lead through a new hello to a repeat of the block; from the third on
    // the state stays and the progress stalls. requestBlock sets the count back for the next
    // block.
    if (m_state == 6 && since(m_requestTime) > kSilenceMs) {
        ++m_retryCount;
        if (m_retryCount < 3) m_state = 7;
    }
    unsigned decoded = m_codec ? m_codec->getDecodedSize() : 0;
    // All that was asked for has been decoded but the range is not finished: a hello comes before
    // the next block.
    if (decoded == m_requestedTotal && decoded < m_length) m_state = 7;
}

void CQELDataTransfer::stepBetweenBlocks() {
    std::string line = getAnswer();
    unsigned decoded = m_codec ? m_codec->getDecodedSize() : 0;
    if (startsWith(line, "001") && decoded == m_requestedTotal) {
        if (decoded < m_length) {
            if (requestBlock(decoded))
                m_state = 6;
            else
                fail();
        }
    } else if (startsWith(line, "001")) {
        m_state = 6;
        if (m_retryCount < 3) {
            m_requestTime = now();
            (void)sendCmd(m_lastRequest);
            // Lines of the incomplete block are discarded because the whole block is sent again.
            // They have not reached the decoder, so it still stands at the end of the previous
            // block.
            m_pendingLines.clear();
            m_pendingBytes = 0;
        }
    } else if (since(m_helloTime) > kBetweenBlocksHelloMs) {
        if (sendCmd(""))
            m_state = 7;
        else
            fail();
    }
}

void CQELDataTransfer::stepWriteLine() {
    // Set first, so that each early return below ends the transfer; only a line fully sent moves
    // on to state 10.
    m_state = 0;
    if (!m_codec) return;
    char line[100] = "156 0000 ";
    m_codec->encodeLine(line + 9);
    std::size_t b64 = std::strlen(line + 9);
    // The byte count follows from the text length less the padding: 10 bytes encode to 16
    // characters ending in "==", so 12 - 2 = 10.
    unsigned count = static_cast<unsigned>(b64 / 4 * 3);
    if (b64 >= 1 && line[9 + b64 - 1] == '=') --count;
    if (b64 >= 2 && line[9 + b64 - 2] == '=') --count;
    if (count == 0) return;
    std::string address = format("154 %04X %04X", m_startAddress + m_bytesWritten, count);
    if (!sendCmd(address)) {
        m_failed = true;
        return;
    }
    // Address and data line are both kept, because a repeat has to send the pair.
    m_lastAddressCommand = address;
    m_requestTime = now();
    if (!sendCmd(line)) {
        m_failed = true;
        return;
    }
    m_lastRequest = line;
    m_retryCount = 0;
    m_bytesWritten += count;
    m_state = 10;
}

void CQELDataTransfer::stepAcknowledge() {
    m_state = 0;
    std::string line = getAnswer();
    if (!m_codec) return;
    m_state = 10;
    if (startsWith(line, "155")) {
        // For 100 bytes the first line of 54 gives 5400 and the second, of 46, gives 10000.
        m_progress = static_cast<int>(static_cast<std::uint64_t>(m_bytesWritten) * 10000 / m_length);
        --m_linesLeft;
        if (m_linesLeft > 0 && m_bytesWritten < m_length) {
            m_state = 9;
        } else {
            m_codec->endEncode();
            m_data.clear();
            m_dataSize = 0;
            m_codec.reset();
            m_state = 0;
        }
    } else if (since(m_requestTime) > kSilenceMs && m_retryCount < 3) {
        ++m_retryCount;
        if (sendCmd(m_lastAddressCommand)) {
            m_requestTime = now();
            (void)sendCmd(m_lastRequest);
        }
    }
}
