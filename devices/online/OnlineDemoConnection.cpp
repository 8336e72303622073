#include "devices/online/OnlineDemoConnection.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "comm/DemoProcessors.h"
#include "comm/KVDemoConnectionFactory.h"
#include "devices/kit/AnalyserDemo.h"

namespace {

constexpr unsigned kBlock = CKVDemoConnectionFactory::kBlockSize;
// The highest parameter: the whole layout of the unit lies below it.
constexpr unsigned kHighestParameter = 1100;
constexpr unsigned kTwoDetectorHighestParameter = 8000;
constexpr unsigned kTwoDetectorMemory = 0x6000;

void putWord(unsigned char* block, unsigned parameter, unsigned value) {
    block[2 * parameter] = static_cast<unsigned char>(value >> 8);
    block[2 * parameter + 1] = static_cast<unsigned char>(value);
}

void putText(unsigned char* block, unsigned offset, unsigned size, const char* text) {
    std::memset(block + offset, 0, size);
    std::memcpy(block + offset, text, std::min<std::size_t>(std::strlen(text), size - 1));
}

// Fixed answers to whole command lines (one or more answer lines each).
class LineAnswers : public CKVDemoConnectionSimpleCommandProcessor {
public:
    explicit LineAnswers(std::map<std::string, std::vector<std::string>> answers)
        : CKVDemoConnectionSimpleCommandProcessor("", ""), m_answers(std::move(answers)) {}
    bool respond(const TokenList& tokens, AnswerQueue& answers) override {
        std::string line;
        for (const std::string& t : tokens) line += (line.empty() ? "" : " ") + t;
        auto it = m_answers.find(line);
        if (it == m_answers.end()) return false;
        for (const std::string& a : it->second) answers.push_back(a);
        return true;
    }

private:
    std::map<std::string, std::vector<std::string>> m_answers;
};

// The cleaning piston: "504 1" raises, "504 0" lowers; "505 <position>" once it arrived. The
// arrival is told on its own: a command that comes in meanwhile is answered as well.
class Piston : public CKVDemoConnectionSimpleCommandProcessor {
public:
    Piston(CTimerInterface* timer, int travelMs)
        : CKVDemoConnectionSimpleCommandProcessor("", ""), m_timer(timer), m_travelMs(travelMs) {}
    bool respond(const TokenList& tokens, AnswerQueue& answers) override {
        if (tokens.size() >= 2 && tokens[0] == "504") {
            m_target = tokens[1] == "1" ? "1" : "0";
            m_timer->startCountdown(static_cast<std::uint32_t>(m_travelMs));
            m_moving = true;
            return true;
        }
        if (m_moving && m_timer->getRemaining() == 0) {
            answers.push_back("505 " + m_target + "\r");
            m_moving = false;
            return tokens.empty();
        }
        return false;
    }

private:
    std::unique_ptr<CTimerInterface> m_timer;
    int m_travelMs;
    std::string m_target = "1";
    bool m_moving = false;
};

// The measurement commands, answered as the laboratory analyser of the same detectors would
// (LED check, measuring times, F0, Fm with its data block, F, transmission), and the
// Brundel's shutter ("166", no answer) and humidity sensor ("146 7").
class MeasurementAnswers : public CKVDemoConnectionSimpleCommandProcessor {
public:
    explicit MeasurementAnswers(const std::string& unitType)
        : CKVDemoConnectionSimpleCommandProcessor("", ""), m_analyser(unitType) {}
    bool respond(const TokenList& t, AnswerQueue& answers) override {
        if (t.empty()) return false;
        const std::string& code = t[0];
        if (code == "166") return true;
        if (code == "146" && t.size() == 2 && t[1] == "7") {
            answers.push_back("147 7 12\r");
            return true;
        }
        const bool measurement = code == "128" || code == "138" || code == "148" || code == "140" || code == "306" ||
                                 (code == "134" && t.size() >= 2 && (t[1] == "13" || t[1] == "39"));
        return measurement && m_analyser.process(t, answers);
    }

private:
    AnalyserDemoProcessor m_analyser;
};

}  // namespace

unsigned COnlineDemoConnectionFactory::featuresOf(const std::string&) { return 0x0001 | 0x0004 | 0x0010 | 0x0020; }

unsigned COnlineDemoConnectionFactory::variantOf(const std::string& unitType) {
    if (unitType == "wz") return 0x8;
    if (unitType == "brund") return 0x4;
    return 0;
}

CDemoConnectionInterface* COnlineDemoConnectionFactory::create() {
    auto* connection = new (std::nothrow) CKVDemoConnection(m_paced ? new CWin32Timer(m_paceClock) : nullptr);
    if (!connection) return nullptr;
    // The probe's memory image, made an online analyser's: family, variant, serial and set name.
    // A Wezzit's and a Brundel's memory is larger: the probe's image, repeated.
    const bool twoDetectors = m_unitType == "wz" || m_unitType == "brund";
    const std::string probeImage = CKVDemoDataFactory().getParameterMemory();
    std::string image = probeImage;
    while (twoDetectors && image.size() < kTwoDetectorMemory) image += probeImage;
    if (twoDetectors) image.resize(kTwoDetectorMemory);
    const unsigned memorySize = twoDetectors ? kTwoDetectorMemory : CKVDemoConnectionFactory::kMemorySize;
    auto memory = std::make_unique<unsigned char[]>(image.size());
    std::memcpy(memory.get(), image.data(), image.size());
    const auto identify = [this, twoDetectors](unsigned char* block) {
        putWord(block, 1, twoDetectors ? kTwoDetectorHighestParameter : kHighestParameter);
        putWord(block, 9, kSerial);
        putWord(block, 476, featuresOf(m_unitType));
        putWord(block, 477, 1800);
        putWord(block, 704, variantOf(m_unitType));
        putText(block, 2022, 25, "Standard");
    };
    for (std::size_t at = 0; at + kBlock <= image.size(); at += kBlock) identify(memory.get() + at);
    unsigned char* m = memory.get();
    // The fit set that the simulated F signals fit, so that concentrations come out; the
    // identification's words of the first block stay.
    putAnalyserDemoFit(m, m_unitType);
    identify(m);
    // A one-detector analyser's layout lies in the lower half; the upper half holds the factory
    // defaults (those it was delivered with).
    if (!twoDetectors) std::memcpy(m + image.size() / 2, m, image.size() / 2);
    connection->setParameterMemory(std::move(memory), image.size());

    connection->setDelayedCommandProcessor(new Piston(new CWin32Timer(m_tick), m_pistonTravelMs));

    const unsigned block = kBlock;
    CDemoConnectionCommandProcessorInterface* p =
        connection->setCommandProcessor(new MeasurementAnswers(m_unitType));
    p = p->setNext(new LineAnswers({
        {"000", {"001\r"}},
        {"312", {"315 Standard\r", "315 River\r", "313 2\r"}},
        {"134 1011", {"135 1011 Standard\r"}},
        {"500 1", {"501 1\r"}},
        {"500 0", {"501 0\r"}},
    }));
    // The calibration dialogs' commands: sensor session and readings (fluorescence and sample
    // temperature, pressure, supply), the transmission offset and Fm phase switches.
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("142", "143 $\r"));
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("208", "209 $\r"));
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("150", "151 $\r"));
    p = p->setNext(new CKVDemoConnectionSensorCalibrationProcessor("146", "147"));
    const struct {
        const char* sensor;
        double low, high, step;
    } sensors[] = {{"1", 22.7, 22.8, 0.01}, {"2", 21.4, 21.6, 0.01}, {"3", 1.01, 1.02, 0.002}, {"4", 12.5, 12.6, 0.01},
                   {"5", 15.4, 15.6, 0.01}};
    for (const auto& s : sensors)
        p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", std::string("147 ") + s.sensor + " $\r",
                                                                        s.sensor, s.low, s.high, s.step));
    p = p->setNext(new CKVDemoConnectionByteArrayParamCommandProcessor("134", "135 $\r", m, block, "13", 26, 8, 8));
    p = p->setNext(new CKVDemoConnectionStringArrayParamCommandProcessor("134", "135 $\r", m, block, "122", 244, 160, 8));
    p = p->setNext(new CKVDemoConnectionSingleParamCommandProcessor("134", "135 $\r", m, block));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("170", twoDetectors ? "171 7000 6000\r" : "171 7000 2000\r"));
    p = p->setNext(new CKVDemoConnectionBulkReadParamCommandProcessor("152", "153\r", m, memorySize,
                                                                     CKVDemoConnectionFactory::kBaseAddress));
    p = p->setNext(new CKVDemoConnectionBulkWriteParamCommandProcessor("154", "155 $\r", m, memorySize,
                                                                      CKVDemoConnectionFactory::kBaseAddress, "156"));
    p->setNext(new CKVDemoConnectionSimpleCommandProcessor("", "801 Error: unknown Code\r"));
    return connection;
}
