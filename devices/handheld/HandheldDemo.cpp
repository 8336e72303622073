/*
 * Builds a scripted handheld that answers command lines from memory. create() fills a parameter
 * memory, then strings command processors into a chain in which the first one that takes a command
 * answers it, so special cases stand before general ones and the error answer comes last. The
 * measurement sits outside that chain as the delayed processor, because its result is due by a
 * timer and not by a command. Stored and live data sets both come from record(), so they share one
 * layout apart from the number field.
 */
#include "devices/handheld/HandheldDemo.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

#include "comm/DemoConnection.h"
#include "comm/DemoProcessors.h"
#include "services/NLSHelper.h"

namespace handhelddemo {

namespace {

constexpr unsigned kBaseAddress = 0x7000;
constexpr unsigned kMemorySize = 0x2000;

// The classic locale keeps the decimal point whatever the program's locale is. Ten significant
// digits leave five decimals for an OLE date such as 45000.12345, a resolution of about 0.9 s.
std::string number(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << v;
    return out.str();
}

// "134 <selector>" answered with a fixed value.
class ParameterProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    ParameterProcessor(std::string selector, std::string value)
        : CKVDemoConnectionSimpleCommandProcessor("134", ""), m_selector(std::move(selector)), m_value(std::move(value)) {}
    bool respond(const TokenList& tokens, AnswerQueue& answers) override {
        // False leaves the command to a later processor: several in the chain share the code "134"
        // and differ in the selector.
        if (tokens.size() < 2 || tokens[1] != m_selector) return false;
        answers.push_back("135 " + m_selector + " " + m_value + "\r");
        return true;
    }

private:
    std::string m_selector, m_value;
};

// "106 y m d" / "108 h m s" confirmed with "101 y m d" / "103 h m s".
class EchoProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    EchoProcessor(std::string command, std::string answerCode)
        : CKVDemoConnectionSimpleCommandProcessor(std::move(command), std::move(answerCode)) {}
    bool respond(const TokenList& tokens, AnswerQueue& answers) override {
        // Joins the answer code and the arguments as they came: "106 2024 5 17" is confirmed with
        // "101 2024 5 17".
        std::string line = m_answer;
        for (std::size_t i = 1; i < tokens.size(); ++i) line += " " + tokens[i];
        answers.push_back(line + "\r");
        return true;
    }
};

// The data memory: "300 0 0" the count, "300 count first" the records and the count.
class DataMemoryProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    explicit DataMemoryProcessor(std::vector<std::string> records)
        : CKVDemoConnectionSimpleCommandProcessor("300", ""), m_records(std::move(records)) {}
    bool respond(const TokenList& tokens, AnswerQueue& answers) override {
        unsigned long count = 0, first = 0;
        if (tokens.size() >= 3) {
            count = std::strtoul(tokens[1].c_str(), nullptr, 10);
            first = std::strtoul(tokens[2].c_str(), nullptr, 10);
        }
        // Stops at the end of the memory: with 24 records, "300 10 20" sends records 20 to 23. The
        // count line that follows closes the answer and gives the total stored, not the number
        // sent.
        for (unsigned long i = first; i < first + count && i < m_records.size(); ++i) answers.push_back(m_records[i] + "\r");
        answers.push_back("301 0 " + std::to_string(m_records.size()) + "\r");
        return true;
    }

private:
    std::vector<std::string> m_records;
};

// "140": one result line and "141" after the delay; sees every poll.
class MeasurementProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    // Takes over the timer. The family is held by reference and must outlive the connection that
    // owns this processor.
    MeasurementProcessor(const hhcmd::Family& family, CTimerInterface* timer, unsigned delayMs)
        : CKVDemoConnectionSimpleCommandProcessor("", "141\r"), m_family(family), m_timer(timer), m_delayMs(delayMs) {}
    bool respond(const TokenList& tokens, AnswerQueue& answers) override {
        if (!tokens.empty() && tokens.front() == "140") {
            // Another "140" before the result is out restarts the delay; it does not queue a
            // second result.
            m_armed = true;
            m_timer->startCountdown(m_delayMs);
            return true;
        }
        if (m_armed && m_timer->getRemaining() == 0) {
            // Disarming keeps it to one result per "140". The method still returns false
            // afterwards, so a command that happens to come with this poll is not swallowed.
            m_armed = false;
            const auto line = record(m_family, m_count++, localOleNow(), false);
            answers.push_back(line + "\r");
            answers.push_back(m_answer);
        }
        return false;
    }

    // One data set of the family at `time`; the number field only for the data memory.
    static std::string record(const hhcmd::Family& family, unsigned i, double time, bool numbered) {
        const double x = i;
        std::string line = "555 C1 " + number(time);
        // Swings between 1.5 and 6.5, rounded to two decimals: i = 3 gives 4 + 2.5 * sin(1) = 6.1.
        // The other C20 and C25 values are mostly multiples of it.
        const double chl = std::round((4.0 + 2.5 * std::sin(x / 3.0)) * 100.0) / 100.0;
        // The families differ in their fields and in the order of them. For i = 0 the Wendrik line
        // holds "C20 1.2 4 1.6" and "C25 21200 21200".
        if (std::string(family.unitCode) == "wd") {
            line += " C2 " + number(1.0 + 0.01 * (i % 7)) + " " + number(0.1 * (i % 7));
            line += " C3 21.5 " + number(18.0 + 0.1 * (i % 5));
            line += " C20 " + number(1.2 + 0.1 * (i % 4)) + " " + number(chl) + " " + number(chl * 0.4);
            line += " C24 " + number(120.0 + x) + " " + number(340.0 + 2 * x) + " " + number(95.5) + " " + number(410.0);
            line += " C25 " + number(chl * 5300.0) + " " + number(chl * 5300.0);
        } else {
            line += " C20 " + number(chl) + " " + number(chl * 0.6) + " " + number(chl * 0.3);
            line += " C25 " + number(chl * 5300.0) + " " + number(chl * 3000.0) + " " + number(chl * 1500.0);
            line += " C27 " + number(0.8 + 0.05 * (i % 3));
            line += " C24 " + number(120.0 + x) + " " + number(340.0 + 2 * x) + " " + number(95.5) + " " + number(410.0);
            line += " C3 21.5 " + number(18.0 + 0.1 * (i % 5));
        }
        if (numbered) line += " C6 " + std::to_string(i);
        return line;
    }

private:
    const hhcmd::Family& m_family;
    std::unique_ptr<CTimerInterface> m_timer;
    unsigned m_delayMs;
    bool m_armed = false;
    unsigned m_count = 0;
};

// Stores the high byte first, at twice the parameter number: 702 as parameter 1 puts 02 BE into
// bytes 2 and 3. Bits above the lower 16 are dropped.
void word(unsigned char* memory, unsigned parameter, unsigned value) {
    memory[2 * parameter] = static_cast<unsigned char>(value >> 8);
    memory[2 * parameter + 1] = static_cast<unsigned char>(value);
}

}  // namespace

std::vector<std::string> storedRecords(const hhcmd::Family& family, unsigned count) {
    std::vector<std::string> records;
    // Cut to the full hour, so calls within the same hour give the same times. With 24 records the
    // first lies 24 hours before that hour and the last one hour before it.
    const double now = std::floor(localOleNow() * 24.0) / 24.0;
    for (unsigned i = 0; i < count; ++i) {
        records.push_back(MeasurementProcessor::record(family, i, now - (count - i) / 24.0, true));
    }
    return records;
}

std::unique_ptr<CConnectionInterface> create(const hhcmd::Family& family, TickSource tick, unsigned measurementDelayMs,
                                             unsigned storedCount) {
    const bool wendrik = std::string(family.unitCode) == "wd";
    const std::uint32_t serial = wendrik ? kWendrikSerial : kGowrinSerial;
    const unsigned deviceType = wendrik ? 0x2000 : 0x6000;
    auto connection = std::make_unique<CKVDemoConnection>(new CWin32Timer(tick));

    auto memory = std::make_unique<unsigned char[]>(kMemorySize);
    // The zeros also terminate the names, which are copied below without their end mark.
    std::memset(memory.get(), 0, kMemorySize);
    // Stays valid after the move into the connection, since moving the unique_ptr leaves the block
    // where it is. The memory processors read through this pointer, so the block must live as long
    // as they do.
    unsigned char* m = memory.get();
    word(m, 0, 2577);
    word(m, 1, 702);  // highest parameter number
    word(m, 6, 120);  // firmware level
    // A word holds 16 bits: 12345 fits, but of 1000999 only 17959 remains. The full number comes
    // from the processor for selector "9" below.
    word(m, 9, serial & 0xFFFF);
    word(m, 760, serial & 0xFFFF);  // where the handheld's parameter block keeps its serial number
    word(m, 476, deviceType);
    const char* names[2] = {"Chlorophyll", "Phycocyanin"};
    // Entries lie 20 bytes apart, at 244 and 264; byte 244 is the place of word 122, the selector
    // given to the string processor below.
    for (unsigned i = 0; i < 2; ++i) std::memcpy(m + 244 + 20 * i, names[i], std::strlen(names[i]));
    connection->setParameterMemory(std::move(memory), kMemorySize);

    connection->setDelayedCommandProcessor(new MeasurementProcessor(family, new CWin32Timer(tick), measurementDelayMs));
    CDemoConnectionCommandProcessorInterface* p =
        connection->setCommandProcessor(new CKVDemoConnectionSimpleCommandProcessor("000", "001\r"));
    p = p->setNext(new DataMemoryProcessor(storedRecords(family, storedCount)));
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 4 $\r", "4", 3.62, 3.68, 0.01));
    p = p->setNext(new CKVDemoConnectionDateTimeCommandProcessor("100", "101 $\r", 0));
    p = p->setNext(new CKVDemoConnectionDateTimeCommandProcessor("102", "103 $\r", 1));
    p = p->setNext(new EchoProcessor("106", "101"));
    p = p->setNext(new EchoProcessor("108", "103"));
    // These fixed answers must stand before the two memory processors for "134", which would
    // otherwise answer selector 9 from the shortened word.
    p = p->setNext(new ParameterProcessor("9", std::to_string(serial)));
    p = p->setNext(new ParameterProcessor("476", std::to_string(deviceType)));
    p = p->setNext(new ParameterProcessor("4", "0"));
    p = p->setNext(new CKVDemoConnectionStringArrayParamCommandProcessor("134", "135 $\r", m, 0x1000, "122", 244, 160, 8));
    p = p->setNext(new CKVDemoConnectionSingleParamCommandProcessor("134", "135 $\r", m, 0x1000));
    // Spells out kBaseAddress and kMemorySize as hex text; the three have to change together.
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("170", "171 7000 2000\r"));
    p = p->setNext(new CKVDemoConnectionBulkReadParamCommandProcessor("152", "153\r", m, kMemorySize, kBaseAddress));
    p = p->setNext(new CKVDemoConnectionBulkWriteParamCommandProcessor("154", "155 $\r", m, kMemorySize, kBaseAddress, "156"));
    // Answers what no processor before it has taken, so it must stay the last of the chain.
    p->setNext(new CKVDemoConnectionSimpleCommandProcessor("", "801 Error: unknown Code\r"));
    return connection;
}

}  // namespace handhelddemo
