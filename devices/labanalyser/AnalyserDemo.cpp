/*
 * Simulates a laboratory analyser: process() receives a command split into tokens and queues the
 * answer lines, so the software can be run without a device. Commands it does not know go to the
 * next processor in the chain, if there is one. A small state is kept between commands, namely the
 * selected parameter set and a measurement counter that makes successive results differ. An Fm
 * measurement takes two steps: resultLine() announces the number of records, and command 306 then
 * fetches them from fmBlock().
 */
#include "devices/labanalyser/AnalyserDemo.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/Base64.h"
#include "devices/labanalyser/AnalyserRecord.h"

namespace {

// to_chars ignores the locale, so the decimal sign is a point: -97.5 gives "-97.50".
std::string number(double v) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// The text begins with a blank, so blocks can be appended to a line as they are. With sign -1, the
// values 97 and 96.5 under C9 give " C9 -97.00 -96.50".
std::string block(const char* key, const double* values, int count, double sign = 1.0) {
    std::string text = std::string(" ") + key;
    for (int i = 0; i < count; ++i) text += " " + number(sign * values[i]);
    return text;
}

// The sizes are compared first, which keeps t[i++] within the tokens and makes this a match of the
// whole command, not of its beginning.
bool is(const TokenList& t, std::initializer_list<const char*> words) {
    if (t.size() != words.size()) return false;
    std::size_t i = 0;
    for (const char* w : words)
        if (t[i++] != w) return false;
    return true;
}

}  // namespace

// Takes ownership of next and destroys a successor set before. Returning next lets calls be
// chained to append further processors; null changes nothing and returns this one.
CDemoConnectionCommandProcessorInterface* AnalyserDemoProcessor::setNext(CDemoConnectionCommandProcessorInterface* next) {
    if (!next) return this;
    m_next.reset(next);
    return next;
}

bool AnalyserDemoProcessor::stopSplitting(const TokenList& tokens, const std::string&) {
    // The name after "134 1011" may hold blanks.
    return tokens.size() == 2 && tokens[0] == "134" && tokens[1] == "1011";
}

// Returns true for a command it handles, even one that has no answer and leaves the queue
// untouched. A read of an unknown parameter ("134 5") is answered with the 801 error here and does
// not reach m_next, whereas an unknown command does.
bool AnalyserDemoProcessor::process(const TokenList& t, AnswerQueue& answers) {
    if (t.empty()) return false;
    auto say = [&](std::string line) { answers.push_back(std::move(line) + "\r\n"); };
    const std::string& code = t[0];
    if (is(t, {"000"})) {
        say("001");
    } else if (code == "134" && t.size() == 2) {
        const std::string& p = t[1];
        // The LED values answered for 13 reach 180 at most, below the lower limit of 199, so
        // ledOverdriven() reports false for them at any software version.
        if (p == "704") say(std::string("135 704 ") + (m_nequira ? "2" : "0"));
        else if (p == "476") say("135 476 4097");
        else if (p == "477") say("135 477 250.5");
        else if (p == "9") say("135 9 " + std::to_string(kSerial));
        else if (p == "1011") say("135 1011 " + m_parameterSet);
        else if (p == "13") say("135 13 120 130 140 150 160 0 170 180");
        else say("801 Error: unknown Code");
    } else if (code == "134" && t.size() >= 3 && t[1] == "1011") {
        // The token holds the whole name, blanks included, because stopSplitting() ends the
        // splitting after "134 1011".
        m_parameterSet = t[2];
        say("135 1011 " + m_parameterSet);
    } else if (code == "134" && t.size() == 3 && t[1] == "39") {
        say("135 39 " + t[2]);
    } else if (code == "134" && t.size() == 3 && t[1] == "477") {
        // the F0 brightness given back: no answer
    } else if (is(t, {"312"})) {
        say("315 Standard");
        say("315 Seawater");
        say("313 END");
    } else if (code == "500") {
        // session on or off: no answer
    } else if (is(t, {"128"})) {
        say("129");
    } else if (is(t, {"138", "1"})) {
        say("139");
    } else if (is(t, {"148"})) {
        say("149");
    } else if (code == "140" && t.size() == 6) {
        // The last token is the phase. atoi gives 0 for text that is no number, and resultLine()
        // answers that with the 801 error.
        resultLine(std::atoi(t[5].c_str()), answers);
    } else if (is(t, {"306"})) {
        fmBlock(answers);
    } else {
        if (m_next) return m_next->process(t, answers);
        say("801 Error: unknown Code");
    }
    return true;
}

void AnalyserDemoProcessor::resultLine(int phase, AnswerQueue& answers) {
    // The counter advances with each call, whatever the phase, so results vary but repeat from run
    // to run. For the first measurement wave is about 0.644, and the first value of phase 4 is
    // sent as -97.64.
    const double wave = std::sin(0.7 * ++m_measurement);
    double values[8];
    char now[48];
    auto written = std::to_chars(now, now + sizeof now, mndrecord::localOleNow(), std::chars_format::fixed, 6);
    std::string line = "555 C1 " + std::string(now, written.ptr);
    switch (phase) {
        case 1:  // F
            for (int i = 0; i < 8; ++i) values[i] = 400.0 + 55.0 * i + 20.0 * wave + 3.0 * (m_measurement % 3);
            line += " C3 24.50 23.80" + block("C4", values, 8, -1.0);
            if (m_nequira) {
                // The second channel is 0.8 of the first. The array itself is scaled, so this must
                // come after C4 has been written; phase 2 gets the same ratio through the sign
                // factor -0.8.
                for (double& v : values) v *= 0.8;
                line += block("C104", values, 8, -1.0);
            }
            break;
        case 2:  // F0
            for (int i = 0; i < 8; ++i) values[i] = 300.0 + 40.0 * i + 10.0 * wave;
            line += block("C7", values, 8, -1.0);
            if (m_nequira) line += block("C107", values, 8, -0.8);
            break;
        case 3:  // Fm: announces the data block
            line += " C8 " + std::to_string(kFmRecords) + " 1000";
            break;
        case 4:  // transmission
            for (int i = 0; i < 8; ++i) values[i] = 97.0 - i * 0.5 + wave;
            line += block("C9", values, 8, -1.0);
            break;
        default:
            answers.push_back("801 Error: unknown Code\r\n");
            return;
    }
    answers.push_back(line + "\r\n");
    // Phase 3 sends no end line here; its data is still to be fetched, and fmBlock() closes it
    // with 307.
    if (phase != 3) answers.push_back("141\r\n");
}

// Sends the records as raw floats in the machine's byte order, one record after another with its
// channels side by side, encoded as Base64 and cut into numbered lines. The record count must stay
// the one announced in phase 3.
void AnalyserDemoProcessor::fmBlock(AnswerQueue& answers) {
    const int channels = m_nequira ? 16 : 8;
    std::vector<float> samples(static_cast<std::size_t>(kFmRecords * channels));
    for (int s = 0; s < kFmRecords; ++s)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(s * channels + c)] = static_cast<float>(500.0 + 30.0 * c + 5.0 * std::sin(s * 0.3));
    std::vector<unsigned char> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    CBase64 codec;
    (void)codec.initEncode(bytes.data(), static_cast<int>(bytes.size()));
    char text[CBase64::kLineChars + 1];
    for (unsigned n = 0;; ++n) {
        const int last = codec.encodeLine(text);
        // Tested before the line is queued, so that no numbered line without data is sent. The
        // other way out is the flag for the last line, checked after queuing.
        if (text[0] == '\0') break;
        char head[16];
        std::snprintf(head, sizeof head, "557 %04u ", n % 10000);
        answers.push_back(std::string(head) + text + "\r\n");
        if (last) break;
    }
    answers.push_back("307\r\n");
}

// The flag selects the simulated family: a Nequira answers 704 with 2, adds the blocks C104 and
// C107 and sends 16 channels per Fm record instead of 8.
std::unique_ptr<CDemoConnectionInterface> createAnalyserDemoConnection(bool nequira) {
    auto connection = std::make_unique<CKVDemoConnection>(nullptr);
    (void)connection->setCommandProcessor(new AnalyserDemoProcessor(nequira));
    return connection;
}
