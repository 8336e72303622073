/*
 * Computes the answers of the simulated instrument from random numbers, the clock, stored
 * calibration values, scripted measurement lines and a block of parameter memory. Several
 * processors only supply the text for the "$" of their answer, while others build or suppress
 * whole lines in respond. Parameter memory is addressed through raw pointers, so a write shows up
 * in later reads of the same block. It holds 16-bit words, high byte first, with parameter i at
 * byte 2 * i. Bulk transfers and measurements keep state between calls: a bulk write needs its
 * opening command before data lines, and a measurement must be started before polls yield lines.
 */
#include "comm/DemoProcessors.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale>
#include <random>
#include <sstream>

#include "services/NLSHelper.h"
#include "services/Timer.h"

namespace {

// One generator serves all callers, so the value a request gets depends on how many were drawn
// before it.
std::minstd_rand& generator() {
    static std::minstd_rand g;  // never seeded: the same sequence in every run
    return g;
}

// The classic locale keeps the decimal point a "." whatever the global locale is. Floating-point
// values come out with the stream's default six significant digits, so 19.77123 becomes "19.7712".
template <class T>
std::string streamText(T value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// An unsigned decimal number at the start of `text` (digits only).
bool readUnsigned(const std::string& text, unsigned& value) {
    // strtoul alone would skip blanks and accept a sign, turning "-1" into a huge number. On
    // failure `value` is left untouched.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (v > 0xFFFFFFFFul) return false;
    value = static_cast<unsigned>(v);
    return true;
}

// Two hexadecimal numbers, as "%x %x" reads the two tokens joined by a blank.
bool readHexPair(const TokenList& tokens, unsigned& a, unsigned& b) {
    // The command itself is token 0, so at least three tokens are needed. "1A" and "20" give 26
    // and 32.
    if (tokens.size() <= 2) return false;
    std::string joined = tokens[1] + " " + tokens[2];
    return std::sscanf(joined.c_str(), "%x %x", &a, &b) == 2;
}

// The high byte comes first: 0x12, 0x34 gives 0x1234. The caller must have checked that offset + 1
// lies inside the memory.
unsigned wordAt(const unsigned char* memory, unsigned offset) {
    return (static_cast<unsigned>(memory[offset]) << 8) | memory[offset + 1];
}

// The sums are 64 bits wide so that an address near the top cannot wrap round and pass. With base
// 0x1000 and size 0x100, address 0x10F0 passes with count 0x10, as it ends exactly at 0x1100, and
// fails with 0x11.
bool inRange(unsigned address, unsigned count, unsigned base, unsigned size) {
    return address >= base && static_cast<unsigned long long>(address) + count <= static_cast<unsigned long long>(base) + size;
}

}  // namespace

// --- RandomRange ----------------------------------------------------------------------------

CKVDemoConnectionRandomRangeCommandProcessor::CKVDemoConnectionRandomRangeCommandProcessor(
    std::string command, std::string answer, std::string selector, double low, double high, double step)
    : CKVDemoConnectionSimpleCommandWithPlaceholderProcessor(std::move(command), std::move(answer)),
      m_selector(std::move(selector)),
      m_low(low),
      m_high(high),
      m_step(step) {}

bool CKVDemoConnectionRandomRangeCommandProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    // False hands the command down the chain, so several processors can share one command and
    // differ in their selector.
    if (tokens.size() < 2 || tokens[1] != m_selector) return false;
    return CKVDemoConnectionSimpleCommandWithPlaceholderProcessor::respond(tokens, answers);
}

std::string CKVDemoConnectionRandomRangeCommandProcessor::getPlaceholderValue(const TokenList&) {
    double range = m_high - m_low;
    double start = m_low;
    // Limits given in reverse order are swapped, so counting always goes upwards from the smaller
    // one.
    if (range < 0) {
        range = -range;
        start = m_high;
    }
    double step = m_step < 0 ? -m_step : m_step;
    if (step == 0) return streamText(start);
    // Adding 0.5 rounds to the nearest count, as a quotient such as 0.3 / 0.1 can fall just below
    // 3. Limits 1 and 2 with step 0.25 give n = 4 and the values 1, 1.25, 1.5 and 1.75; the upper
    // limit itself is not drawn.
    auto n = static_cast<unsigned>(range / step + 0.5);
    // A range under half a step leaves no steps, and r % n would divide by zero.
    if (n == 0) return streamText(start);
    unsigned r = static_cast<unsigned>(generator()());
    return streamText(start + static_cast<double>(r % n) * step);
}

// --- SingleParam ----------------------------------------------------------------------------

CKVDemoConnectionSingleParamCommandProcessor::CKVDemoConnectionSingleParamCommandProcessor(
    std::string command, std::string answer, unsigned char* memory, unsigned memorySize)
    : CKVDemoConnectionSimpleCommandWithPlaceholderProcessor(std::move(command), std::move(answer)),
      m_memory(memory),
      m_memorySize(memorySize) {}

// An empty result does not decline the command: the base class still sends the answer, with
// nothing in place of the "$".
std::string CKVDemoConnectionSingleParamCommandProcessor::getPlaceholderValue(const TokenList& tokens) {
    if (tokens.size() < 2) return {};
    unsigned index = 0;
    if (!readUnsigned(tokens[1], index)) return {};
    // The word of parameter 1, at bytes 2 and 3, holds the highest index that may be read. In a
    // block too small to contain it, only index 0 passes.
    unsigned maxIndex = (m_memory && m_memorySize > 3) ? wordAt(m_memory, 2) : 0;
    // The 64-bit product matters for large indexes: 2 * 2147483648 would wrap to 0 in 32 bits and
    // pass the size check.
    if (!m_memory || index > maxIndex || 2ull * index + 1 >= m_memorySize) return {};
    // Words are shown signed, so 0xFFFE is answered as -2.
    auto value = static_cast<std::int16_t>(wordAt(m_memory, 2 * index));
    return tokens[1] + " " + std::to_string(value);
}

// --- SingleFloatParam -----------------------------------------------------------------------

CKVDemoConnectionSingleFloatParamCommandProcessor::CKVDemoConnectionSingleFloatParamCommandProcessor(
    std::string command, std::string answer, unsigned char* memory, unsigned memorySize, std::string selector)
    : CKVDemoConnectionSingleParamCommandProcessor(std::move(command), std::move(answer), memory, memorySize),
      m_selector(std::move(selector)) {}

bool CKVDemoConnectionSingleFloatParamCommandProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    if (tokens.size() < 2 || tokens[1] != m_selector) return false;
    return CKVDemoConnectionSimpleCommandWithPlaceholderProcessor::respond(tokens, answers);
}

std::string CKVDemoConnectionSingleFloatParamCommandProcessor::getPlaceholderValue(const TokenList& tokens) {
    if (tokens.size() < 2) return {};
    unsigned index = 0;
    if (!readUnsigned(tokens[1], index)) return {};
    // A float spans two words, hence four bytes from 2 * index. Just the memory size limits the
    // index here, not the word of parameter 1.
    if (!m_memory || 2ull * index + 3 >= m_memorySize) return {};
    // The word at the lower index is the upper half: 0x41A0 followed by 0x0000 gives 0x41A00000,
    // which is 20.
    std::uint32_t bits = (wordAt(m_memory, 2 * index) << 16) | wordAt(m_memory, 2 * index + 2);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return tokens[1] + " " + streamText(value);
}

// --- ParamWrite ----------------------------------------------------------------------------

CKVDemoConnectionParamWriteCommandProcessor::CKVDemoConnectionParamWriteCommandProcessor(
    std::string command, std::string answer, unsigned char* memory, unsigned memorySize,
    std::vector<unsigned> floatParams)
    : CKVDemoConnectionSimpleCommandProcessor(std::move(command), std::move(answer)),
      m_memory(memory),
      m_memorySize(memorySize),
      m_floatParams(std::move(floatParams)) {}

// Stores a number and answers with the value as stored. Each check comes before the first byte is
// written, so a declined command leaves the memory unchanged and goes on down the chain.
bool CKVDemoConnectionParamWriteCommandProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    unsigned index = 0;
    if (tokens.size() != 3 || !m_memory || m_memorySize < 4 || !readUnsigned(tokens[1], index)) return false;
    if (index > wordAt(m_memory, 2)) return false;
    std::istringstream in(tokens[2]);
    in.imbue(std::locale::classic());
    double value = 0.0;
    // Reaching the end of the token proves that all of it was a number; "12x" is declined.
    if (!(in >> value) || !in.eof()) return false;
    const bool isFloat = std::find(m_floatParams.begin(), m_floatParams.end(), index) != m_floatParams.end();
    // This cannot overflow, because index was held to a 16-bit limit above.
    const unsigned offset = 2 * index;
    std::string shown;
    if (isFloat) {
        if (offset + 3 >= m_memorySize) return false;
        const auto f = static_cast<float>(value);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        // The shifts 24, 16, 8 and 0 store the high byte first, the order in which the float
        // reader puts the two words together.
        for (int i = 0; i < 4; ++i) m_memory[offset + i] = static_cast<unsigned char>(bits >> (24 - 8 * i));
        shown = streamText(f);
    } else {
        // The range covers signed and unsigned notation of a word: 65535 is stored as 0xFFFF and
        // shown as -1.
        if (offset + 1 >= m_memorySize || value < -32768.0 || value > 65535.0) return false;
        // The fraction is dropped, so 12.7 becomes 12. Going through int32_t keeps negative values
        // defined, as converting a negative double straight to an unsigned type is not; -2 becomes
        // 0xFFFE.
        const auto word = static_cast<std::uint16_t>(static_cast<std::int32_t>(value));
        m_memory[offset] = static_cast<unsigned char>(word >> 8);
        m_memory[offset + 1] = static_cast<unsigned char>(word);
        shown = std::to_string(static_cast<std::int16_t>(word));
    }
    answers.push_back(m_answer + " " + tokens[1] + " " + shown + "\r");
    return true;
}

// --- Echo ----------------------------------------------------------------------------------

std::string CKVDemoConnectionEchoCommandProcessor::getPlaceholderValue(const TokenList& tokens) {
    std::string args;
    // The arguments are joined by single blanks, whatever spacing they arrived with; a command
    // without arguments gives an empty text.
    for (std::size_t i = 1; i < tokens.size(); ++i) args += (i > 1 ? " " : "") + tokens[i];
    return args;
}

// --- SensorCalibration ----------------------------------------------------------------------

bool CKVDemoConnectionSensorCalibrationProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    if (tokens.size() < 2) return false;
    auto it = std::find_if(m_values.begin(), m_values.end(), [&](const auto& v) { return v.first == tokens[1]; });
    // A third token makes this a write, and the reply then shows the new value just as a read
    // would. Without it the stored text is looked up.
    if (tokens.size() >= 3) {
        std::istringstream in(tokens[2]);
        in.imbue(std::locale::classic());
        double value = 0.0;
        if (!(in >> value)) return false;
        // The insertion may invalidate `it`, so it is taken anew from the result.
        if (it == m_values.end()) it = m_values.insert(m_values.end(), {tokens[1], std::string()});
        // The value is kept as text in its printed form, so "1.50" is answered as "1.5".
        it->second = streamText(value);
    }
    // Reading a name that has not been stored leaves the command to the next link.
    if (it == m_values.end()) return false;
    answers.push_back(m_answer + " " + tokens[1] + " " + it->second + "\r");
    return true;
}

// --- ArrayParam -----------------------------------------------------------------------------

CKVDemoConnectionArrayParamCommandProcessor::CKVDemoConnectionArrayParamCommandProcessor(
    std::string command, std::string answer, unsigned char* memory, unsigned memorySize, std::string selector,
    unsigned offset, unsigned length, unsigned count)
    : CKVDemoConnectionSimpleCommandWithPlaceholderProcessor(std::move(command), std::move(answer)),
      m_memory(memory),
      m_memorySize(memorySize),
      m_selector(std::move(selector)),
      m_offset(offset),
      m_length(length),
      m_count(count) {}

bool CKVDemoConnectionArrayParamCommandProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    if (tokens.size() < 2 || tokens[1] != m_selector) return false;
    return CKVDemoConnectionSimpleCommandWithPlaceholderProcessor::respond(tokens, answers);
}

std::string CKVDemoConnectionByteArrayParamCommandProcessor::getPlaceholderValue(const TokenList& tokens) {
    unsigned size = elementSize();
    // The widened product keeps a large count from wrapping past the size check. tokens[1] below
    // exists because respond demands two tokens.
    if (!m_memory || m_count == 0 || static_cast<unsigned long long>(m_count) * size + m_offset > m_memorySize)
        return {};
    std::string value = tokens[1];
    for (unsigned i = 0; i < m_count; ++i) value += " " + std::to_string(m_memory[m_offset + i]);
    return value;
}

std::string CKVDemoConnectionStringArrayParamCommandProcessor::getPlaceholderValue(const TokenList& tokens) {
    if (tokens.size() < 3) return {};
    unsigned size = elementSize();
    unsigned element = 0;
    if (!readUnsigned(tokens[2], element)) return {};
    if (!m_memory || element >= m_count ||
        (static_cast<unsigned long long>(element) + 1) * size + m_offset > m_memorySize)
        return {};
    // With offset 100 and size 16, element 2 starts at byte 132 and needs a memory of at least 148
    // bytes.
    const char* text = reinterpret_cast<const char*>(m_memory + m_offset + element * size);
    // strnlen ends at the first zero byte or at the element size, so a text that fills its element
    // needs no terminator.
    return tokens[1] + " " + tokens[2] + " " + std::string(text, strnlen(text, size));
}

// --- DateTime -------------------------------------------------------------------------------

CKVDemoConnectionDateTimeCommandProcessor::CKVDemoConnectionDateTimeCommandProcessor(std::string command,
                                                                                     std::string answer, int mode)
    : CKVDemoConnectionSimpleCommandWithPlaceholderProcessor(std::move(command), std::move(answer)), m_mode(mode) {}

std::string CKVDemoConnectionDateTimeCommandProcessor::getPlaceholderValue(const TokenList&) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // Mode 0 gives year, month and day; other modes give the time, such as "13 05 09".
    std::strftime(text, sizeof text, m_mode == 0 ? "%Y %m %d" : "%H %M %S", &local);
    return text;
}

// --- BulkReadParam --------------------------------------------------------------------------

CKVDemoConnectionBulkReadParamCommandProcessor::CKVDemoConnectionBulkReadParamCommandProcessor(
    std::string command, std::string answer, unsigned char* memory, unsigned memorySize, unsigned baseAddress)
    : CKVDemoConnectionSimpleCommandProcessor(std::move(command), std::move(answer)),
      m_memory(memory),
      m_memorySize(memorySize),
      m_baseAddress(baseAddress) {}

// Answers a valid range with numbered base64 lines followed by the plain answer as the closing
// line. A bad range or unreadable numbers get the closing line alone.
bool CKVDemoConnectionBulkReadParamCommandProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    unsigned address = 0, count = 0;
    if (readHexPair(tokens, address, count) && m_memory && inRange(address, count, m_baseAddress, m_memorySize)) {
        // The line end is split off so that number and data can go before it: an answer "R\r"
        // yields lines of the form "R 0000 data\r".
        std::string tail = answerTail();
        std::string head = m_answer.substr(0, m_answer.size() - tail.size());
        CBase64 encoder;
        encoder.initEncode(m_memory + (address - m_baseAddress), static_cast<int>(count));
        char line[CBase64::kLineChars + 1];
        for (unsigned number = 0;; ++number) {
            int state = encoder.encodeLine(line);
            char label[16];
            std::snprintf(label, sizeof label, " %04u ", number);
            answers.push_back(head + label + line + tail);
            // The line that comes with state 1 still carries output, so the test follows the push.
            if (state == 1) break;
        }
    }
    answers.push_back(m_answer);
    return true;
}

// --- BulkWriteParam -------------------------------------------------------------------------

CKVDemoConnectionBulkWriteParamCommandProcessor::CKVDemoConnectionBulkWriteParamCommandProcessor(
    std::string command, std::string answer, unsigned char* memory, unsigned memorySize, unsigned baseAddress,
    std::string dataCommand)
    : CKVDemoConnectionSimpleCommandWithPlaceholderProcessor(std::move(command), std::move(answer)),
      m_memory(memory),
      m_memorySize(memorySize),
      m_baseAddress(baseAddress),
      m_dataCommand(std::move(dataCommand)) {}

bool CKVDemoConnectionBulkWriteParamCommandProcessor::process(const TokenList& tokens, AnswerQueue& answers) {
    // The base class selects by m_command alone, so data lines, which start with another word, are
    // routed here. They are not offered to later links.
    if (!tokens.empty() && tokens.front() == m_dataCommand) return respond(tokens, answers);
    return CKVDemoConnectionSimpleCommandWithPlaceholderProcessor::process(tokens, answers);
}

// Runs the transfer: the command opens it without an answer, data lines feed the decoder, and one
// answer with the status follows when the data is complete or cannot be decoded.
bool CKVDemoConnectionBulkWriteParamCommandProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    if (tokens.empty()) return true;
    if (tokens.front() == m_command) {
        // A new command abandons a transfer that is still under way.
        m_decoder.reset();
        unsigned address = 0, count = 0;
        if (!readHexPair(tokens, address, count) || !m_memory || !inRange(address, count, m_baseAddress, m_memorySize)) {
            m_status = 1;
            return true;
        }
        m_status = 0;  // a valid transfer reports its own outcome, not an earlier one's
        m_decoder = std::make_unique<CBase64>();
        m_decoder->initDecode(m_memory + (address - m_baseAddress), static_cast<int>(count));
        m_expectedLength = count;
        return true;
    }
    if (tokens.front() == m_dataCommand && tokens.size() > 2 && m_decoder) {
        // The data is the third token; the second is not examined. A decoding error ends the
        // transfer at once, and later data lines are swallowed until a new command opens another.
        if (m_decoder->decode(tokens[2].c_str()) != 0) {
            m_status = 4;
            m_decoder.reset();
            return CKVDemoConnectionSimpleCommandWithPlaceholderProcessor::respond(tokens, answers);
        }
        // Silence until enough has arrived: with 96 bytes expected and 48 decoded per line, the
        // second line triggers the answer.
        if (m_decoder->getDecodedSize() < m_expectedLength) return true;
        m_decoder->endDecode();
        m_decoder.reset();
        return CKVDemoConnectionSimpleCommandWithPlaceholderProcessor::respond(tokens, answers);
    }
    return true;
}

std::string CKVDemoConnectionBulkWriteParamCommandProcessor::getPlaceholderValue(const TokenList&) {
    return std::to_string(m_status);
}

// --- Measurement ----------------------------------------------------------------------------

CKVDemoConnectionMeasurementCommandProcessor::CKVDemoConnectionMeasurementCommandProcessor(
    std::string command, std::string answer, std::vector<std::string> lines, CTimerInterface* timer)
    : CKVDemoConnectionSimpleCommandProcessor(std::move(command), std::move(answer)),
      m_timer(timer),
      m_lines(std::move(lines)) {}

CKVDemoConnectionMeasurementCommandProcessor::~CKVDemoConnectionMeasurementCommandProcessor() = default;

bool CKVDemoConnectionMeasurementCommandProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    // A command of any kind ends a running measurement, and its closing answer is queued before
    // the command's own. Polls, with their empty list, let it run on.
    if (!tokens.empty() && m_running) stop(answers);
    if (!tokens.empty() && tokens.front() == "140") {
        start(tokens, answers);
        return true;
    }
    // Just polls get this far while running. They count as handled even if the timer holds the
    // line back.
    if (m_running) {
        nextLine(answers);
        return true;
    }
    return false;
}

void CKVDemoConnectionMeasurementCommandProcessor::stop(AnswerQueue& answers) {
    answers.push_back(m_answer);
    m_running = false;
}

void CKVDemoConnectionMeasurementCommandProcessor::start(const TokenList& tokens, AnswerQueue& answers) {
    // nextLine indexes m_lines and takes a remainder by its size, so the list must not be empty.
    if (m_lines.empty())
        m_lines.emplace_back(
            "C2 1.01 C3 19.77 17.92 C4 -44.6681 0 0.159716 0.0669178 -0.691161 -0.198955 -0.551615 -0.458637 C5 22.62");
    m_lineIndex = 0;
    m_linesLeft = 0;
    std::string args;
    for (std::size_t i = 1; i < tokens.size(); ++i) args += (i > 1 ? " " : "") + tokens[i];
    std::istringstream in(args);
    in.imbue(std::locale::classic());
    // Missing or unreadable arguments keep these defaults. "140" alone waits for the timer and
    // then runs without a line limit; "140 1 0 5" skips the wait and ends after five lines.
    unsigned numbers[3] = {1, 1, 0};
    for (unsigned& n : numbers) {
        unsigned v;
        if (!(in >> v)) break;
        n = v;
    }
    unsigned wait = numbers[1];
    m_linesLeft = numbers[2];
    // Must be set before nextLine, which returns at once when no measurement is running.
    m_running = true;
    if (m_timer && wait != 0)
        m_timer->startCountdown(8000);
    else
        nextLine(answers);
}

void CKVDemoConnectionMeasurementCommandProcessor::nextLine(AnswerQueue& answers) {
    if (!m_running || (m_timer && m_timer->getRemaining() != 0)) return;
    std::ostringstream date;
    date.imbue(std::locale::classic());
    // A day count such as 12345.67891 needs ten digits to keep five decimals, which is about a
    // second; the default six would leave steps of 0.1 day.
    date.precision(10);
    date << localOleNow();
    answers.push_back("555 C1 " + date.str() + " " + m_lines[m_lineIndex] + answerTail());
    // The lines repeat in a circle: with two of them the index goes 0, 1, 0.
    m_lineIndex = (m_lineIndex + 1) % m_lines.size();
    if (m_timer) m_timer->startCountdown(333);
    // Zero means no limit, and testing it first keeps the counter from wrapping. With 3 the third
    // line brings it to 0, and the closing answer follows that line directly.
    if (m_linesLeft != 0 && --m_linesLeft == 0) stop(answers);
}
