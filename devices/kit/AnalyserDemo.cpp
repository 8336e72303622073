/*
 * Plays an analyser for a demo connection: it prepares a parameter memory and answers text
 * commands from it. The constructor starts from the demo image, writes identity and fit values by
 * name through parsed layouts, and then copies the lower half to the upper, so every value must be
 * in place before that copy. process answers the commands it knows, gives others to a chain of
 * processors that work on the same memory, and may pass what is left to m_next. Measurements are
 * computed by resultLine, whose counter varies them, and by fmBlock, which sends the records that
 * an Fm result line only announces.
 */
#include "devices/kit/AnalyserDemo.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <map>
#include <sstream>

#include "comm/Base64.h"
#include "comm/DemoProcessors.h"
#include "comm/KVDemoConnectionFactory.h"
#include "devices/kit/AnalyserRecord.h"
#include "parameters/ParamConfigs.h"
#include "services/NLSHelper.h"
#include "services/UnitCatalogue.h"

namespace {

// to_chars ignores the locale, so the decimal separator is a point everywhere: 400 gives 400.00.
// The text must fit the 48 characters, which the signals made here do easily.
std::string number(double v) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// The text starts with a blank so that it can be appended to a line as it is. Key C4 with the
// values 400 and 455 and sign -1 gives " C4 -400.00 -455.00".
std::string block(const char* key, const double* values, int count, double sign = 1.0) {
    std::string text = std::string(" ") + key;
    for (int i = 0; i < count; ++i) text += " " + number(sign * values[i]);
    return text;
}

// The whole command must match, including its length: {"138", "1"} accepts "138 1" but neither
// "138" nor "138 1 2".
bool is(const TokenList& t, std::initializer_list<const char*> words) {
    if (t.size() != words.size()) return false;
    std::size_t i = 0;
    for (const char* w : words)
        if (t[i++] != w) return false;
    return true;
}

// The entries of a parameter-memory layout: name -> (offset, type).
std::map<std::string, std::pair<unsigned, std::string>> layoutOf(const std::string& unitType) {
    std::map<std::string, std::pair<unsigned, std::string>> entries;
    std::istringstream in(paramConfigText(unitType));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        unsigned offset = 0;
        std::string type, name;
        // A line "12 f32be gain" gives entries["gain"] = {12, "f32be"}. Text after the third field
        // is ignored, a line without a leading number or with too few fields is skipped, and a
        // repeated name keeps its last entry.
        if (fields >> offset >> type >> name) entries[name] = {offset, type};
    }
    return entries;
}

// Parameter n occupies bytes 2n and 2n + 1, high byte first. Parameter 476 with 4145 (0x1031) puts
// 0x10 at byte 952 and 0x31 at byte 953.
void putWord(unsigned char* m, unsigned parameter, unsigned value) {
    m[2 * parameter] = static_cast<unsigned char>(value >> 8);
    m[2 * parameter + 1] = static_cast<unsigned char>(value);
}

// The bits are assembled by shifts, so the result does not depend on the host's byte order and the
// offset need not be aligned. For big-endian data the lowest byte is read from at + 3.
float floatAt(const unsigned char* m, unsigned at, bool bigEndian) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{m[at + (bigEndian ? 3 - i : i)]} << (8 * i);
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void putFloat(unsigned char* m, unsigned at, float v, bool bigEndian) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) m[at + (bigEndian ? 3 - i : i)] = static_cast<unsigned char>(bits >> (8 * i));
}

using Layout = std::map<std::string, std::pair<unsigned, std::string>>;

// Names the layout lacks are ignored, which lets one fit set be written through different layouts;
// types not handled below are ignored too. The value must not be negative, even for a float entry,
// because it is converted to unsigned before the type is examined. As u16be, 525 is stored as 0x02
// 0x0D.
void putNamed(unsigned char* m, const Layout& layout, const std::string& name, double v) {
    const auto it = layout.find(name);
    if (it == layout.end()) return;
    const auto& [at, type] = it->second;
    const auto word = static_cast<unsigned>(v);
    if (type == "f32be" || type == "f32le") {
        putFloat(m, at, static_cast<float>(v), type == "f32be");
    } else if (type == "u8") {
        m[at] = static_cast<unsigned char>(word);
    } else if (type == "u16be") {
        m[at] = static_cast<unsigned char>(word >> 8);
        m[at + 1] = static_cast<unsigned char>(word);
    }
}

void putNamedText(unsigned char* m, const Layout& layout, const std::string& name, const std::string& text) {
    const auto it = layout.find(name);
    if (it == layout.end() || it->second.second.rfind("str", 0) != 0) return;
    // The field width follows "str" in the type and must be at least 1. A type "str12" clears 12
    // bytes and takes at most 11 characters, so a closing zero remains; "Cryptophyta" would just
    // fit.
    const auto size = static_cast<std::size_t>(std::atoi(it->second.second.c_str() + 3));
    std::memset(m + it->second.first, 0, size);
    std::memcpy(m + it->second.first, text.data(), std::min(text.size(), size - 1));
}

// A fit set of four algae classes that the simulated F signals fit: fingerprints per LED,
// their deviations, class names, wavelengths, and a neutral transmission calibration.
void putDemoFit(unsigned char* m, const Layout& layout) {
    // One row per class and one column per LED, each row scaled so that its strongest LED is 1.0.
    static constexpr double kPrints[4][8] = {{0.5, 0.6, 1.0, 0.9, 0.5, 0.2, 0.3, 0.2},
                                             {0.2, 0.3, 0.3, 0.4, 0.6, 0.3, 1.0, 0.9},
                                             {0.4, 0.5, 0.7, 1.0, 0.8, 0.3, 0.4, 0.3},
                                             {0.3, 0.3, 0.4, 0.5, 1.0, 0.4, 0.6, 0.5}};
    static constexpr const char* kNames[4] = {"Green algae", "Bluegreen", "Diatoms", "Cryptophyta"};
    static constexpr int kWavelengths[8] = {400, 450, 470, 525, 570, 370, 590, 610};
    putNamed(m, layout, "transcoeff", 0.0);
    for (int l = 0; l < 8; ++l) {
        const std::string led = std::to_string(l);
        // Classes 4 to 7 have no row in kPrints but are still written, as zeros, so that
        // fingerprints already in the memory do not survive. The loop over twelve classes below
        // likewise switches off and blanks classes 4 to 11.
        for (int c = 0; c < 8; ++c) {
            const std::string suffix = led + "_class" + std::to_string(c);
            putNamed(m, layout, "fingerprint_led" + suffix, c < 4 ? kPrints[c][l] : 0.0);
            putNamed(m, layout, "stddev_led" + suffix, 0.05);
        }
        for (const char* prefix : {"offset_led", "offset_ys_led", "fmoffset_led", "fmoffset_ys_led", "f0offset_led",
                                   "f0offset_ys_led", "transoffset_led"})
            putNamed(m, layout, prefix + led, 0.0);
        putNamed(m, layout, "transgradient_led" + led, 1.0);
        putNamed(m, layout, "wavelength_led" + led, kWavelengths[l]);
    }
    for (int c = 0; c < 12; ++c) {
        putNamed(m, layout, "useforfit" + std::to_string(c), c < 4 ? 1 : 0);
        putNamed(m, layout, "isys" + std::to_string(c), 0);
        putNamedText(m, layout, "algaename" + std::to_string(c), c < 4 ? kNames[c] : "");
    }
}

// The layout of the single-detector analyser, whose fit values the two-detector ones follow.
Layout singleDetectorLayout() { return layoutOf(std::string(units::kAnalyserFitCode)); }

// A two-detector analyser's fit values from the single-detector analyser's of the same memory:
// per detector the values of the LED and class (classes 8 to 11 none), the second detector at
// 80 %.
void fillNequiraFit(unsigned char* m, const std::string& unitType) {
    // The source values are read from m itself at the single-detector offsets, so putDemoFit must
    // have run with that layout first.
    const auto mnd = singleDetectorLayout();
    for (const auto& [name, entry] : layoutOf(unitType)) {
        const auto& [offset, type] = entry;
        // The flags belong to a class and not to a detector, so they are copied under the same
        // name; a class unknown to the single-detector layout gets 0.
        if (type == "u8" && (name.rfind("useforfit", 0) == 0 || name.rfind("isys", 0) == 0)) {
            const auto from = mnd.find(name);
            m[offset] = from != mnd.end() ? m[from->second.first] : 0;
            continue;
        }
        const auto det = name.find("_det");
        if (type != "f32le" || det == std::string::npos) continue;
        // Cutting the name at "_det" gives the source entry: fingerprint_led0_class0_det0_m0 takes
        // its value from fingerprint_led0_class0. The source is big-endian and the target
        // little-endian, so the value is decoded and written anew, not copied as bytes.
        const auto from = mnd.find(name.substr(0, det));
        float value = from != mnd.end() && from->second.second == "f32be" ? floatAt(m, from->second.first, true) : 0.0f;
        // Only fingerprints are scaled, 0.5 becoming 0.4, while deviations and offsets stay equal
        // for both detectors. The factor matches the 0.8 that resultLine applies to the second
        // detector's F and F0 signals.
        if (name.compare(det, 5, "_det1") == 0 && name.rfind("fingerprint", 0) == 0) value *= 0.8f;
        putFloat(m, offset, value, false);
    }
}

}  // namespace

void putAnalyserDemoFit(unsigned char* memory, const std::string& unitType) {
    const Layout layout = layoutOf(unitType);
    // The layout decides which way is taken: an entry per detector marks a two-detector memory. No
    // length is passed, so the memory must reach past the offsets of the layouts used.
    if (layout.count("fingerprint_led0_class0_det0_m0") == 0) {
        putDemoFit(memory, layout);
        return;
    }
    // The single-detector values come first because fillNequiraFit derives from them; the second
    // call fills the entries that the unit's own layout shares by name.
    putDemoFit(memory, singleDetectorLayout());
    putDemoFit(memory, layout);
    fillNequiraFit(memory, unitType);
}

namespace {
bool hasTwoDetectors(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    // A unit type missing from the catalogue counts as having one detector.
    return unit && unit->twoDetectors;
}
}  // namespace

AnalyserDemoProcessor::AnalyserDemoProcessor(const std::string& unitType) : m_nequira(hasTwoDetectors(unitType)) {
    const bool nequira = m_nequira;
    // The simulated probe's memory, made this analyser's: parameters up to 1100, serial,
    // family (laboratory analyser), variant and set name; a Nequira's larger memory carries
    // its per-detector fit values.
    const std::string image = CKVDemoDataFactory().getParameterMemory();
    // The larger memory has halves of 16384 bytes. Parameter 8000 starts at byte 16000 and so
    // still lies in the lower half, which is later copied to the upper.
    m_memorySize = nequira ? 0x8000 : static_cast<unsigned>(image.size());
    m_memory = std::make_unique<unsigned char[]>(m_memorySize);
    std::memset(m_memory.get(), 0, m_memorySize);
    std::memcpy(m_memory.get(), image.data(), std::min<std::size_t>(image.size(), m_memorySize));
    unsigned char* m = m_memory.get();
    putWord(m, 1, nequira ? 8000 : 1100);  // the highest parameter: the whole layout lies below it
    putWord(m, 9, kSerial);
    putWord(m, 476, 4145);
    putWord(m, 704, 0);
    // Byte 2022 is parameter 1011, the set name. Clearing 25 bytes first removes the remains of a
    // longer name and leaves zeros after the eight characters of "Standard".
    std::memset(m + 2022, 0, 25);
    std::memcpy(m + 2022, "Standard", 8);
    putDemoFit(m, singleDetectorLayout());
    if (nequira) {
        putDemoFit(m, layoutOf(unitType));
        fillNequiraFit(m, unitType);
        // Bytes 1408 and 1409 are parameter 704 again. putWord would store the high byte first, so
        // the two bytes are set by hand here.
        m[1408] = 2;  // the variant, little-endian in the layout
        m[1409] = 0;
    }
    // The upper half of the memory holds the factory defaults: those it was delivered with.
    std::memcpy(m + m_memorySize / 2, m, m_memorySize / 2);
    char range[32];
    std::snprintf(range, sizeof range, "171 %X %X\r", kBaseAddress, m_memorySize);
    // The processors hold the raw pointer m, so m_memory must not be replaced while the chain is
    // in use. p moves along to the newest link while head keeps the first. The entries for
    // parameters 13 and 122 stand before the single-parameter one, which is given the same code
    // 134.
    auto head = std::make_unique<CKVDemoConnectionByteArrayParamCommandProcessor>("134", "135 $\r", m, m_memorySize, "13", 26, 8, 8);
    CDemoConnectionCommandProcessorInterface* p = head.get();
    p = p->setNext(new CKVDemoConnectionStringArrayParamCommandProcessor("134", "135 $\r", m, m_memorySize, "122", 244, 160, 8));
    p = p->setNext(new CKVDemoConnectionSingleParamCommandProcessor("134", "135 $\r", m, m_memorySize));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("170", range));
    p = p->setNext(new CKVDemoConnectionBulkReadParamCommandProcessor("152", "153\r", m, m_memorySize, kBaseAddress));
    p = p->setNext(new CKVDemoConnectionBulkWriteParamCommandProcessor("154", "155 $\r", m, m_memorySize, kBaseAddress, "156"));
    // The calibration dialogs' commands: sensor session and readings, Fm phase switch.
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("142", "143 $\r"));
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("208", "209 $\r"));
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("150", "151 $\r"));
    p = p->setNext(new CKVDemoConnectionSensorCalibrationProcessor("146", "147"));
    // Readings 1 and 2 centre on 24.5 and 23.8, the same values that resultLine sends after C3 in
    // an F line.
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 1 $\r", "1", 24.4, 24.6, 0.01));
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 2 $\r", "2", 23.7, 23.9, 0.01));
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 3 $\r", "3", 1.01, 1.02, 0.002));
    p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 4 $\r", "4", 12.5, 12.6, 0.01));
    m_memoryChain = std::move(head);
}

AnalyserDemoProcessor::~AnalyserDemoProcessor() = default;

// Takes ownership of next and destroys an earlier successor. Returning next lets calls be strung
// together; null changes nothing and returns this processor.
CDemoConnectionCommandProcessorInterface* AnalyserDemoProcessor::setNext(CDemoConnectionCommandProcessorInterface* next) {
    if (!next) return this;
    m_next.reset(next);
    return next;
}

// Splitting ends once these two tokens are read, so "134 1011 My set" arrives in process with "My
// set" whole as its third token.
bool AnalyserDemoProcessor::stopSplitting(const TokenList& tokens, const std::string&) {
    // The name after "134 1011" may hold blanks.
    return tokens.size() == 2 && tokens[0] == "134" && tokens[1] == "1011";
}

// Returns true once a command is dealt with, even if the answer is an error or silence. The order
// of the branches matters: parameters named here are answered before the memory chain sees them,
// so their fixed answers win over the bytes in memory. A read of one parameter that the chain does
// not know ends in the 801 error without reaching m_next.
bool AnalyserDemoProcessor::process(const TokenList& t, AnswerQueue& answers) {
    if (t.empty()) return false;
    auto say = [&](std::string line) { answers.push_back(std::move(line) + "\r\n"); };
    const std::string& code = t[0];
    if (is(t, {"000"})) {
        say("001");
    } else if (code == "134" && t.size() == 2) {
        const std::string& p = t[1];
        if (p == "704") say(std::string("135 704 ") + (m_nequira ? "2" : "0"));
        else if (p == "476") say("135 476 4145");  // laboratory analyser with activity and transmission
        else if (p == "477") say("135 477 250.5");
        else if (p == "9") say("135 9 " + std::to_string(kSerial));
        else if (p == "1011") say("135 1011 " + m_parameterSet);
        else if (p == "13") say("135 13 120 130 140 150 160 0 170 180");
        else if (!m_memoryChain->process(t, answers)) say("801 Error: unknown Code");
    } else if (code == "134" && t.size() >= 3 && t[1] == "1011") {
        // The name is kept in m_parameterSet, from which later reads of 1011 are answered.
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
        // The phase is the last of the six tokens. Text that is no number becomes 0, which
        // resultLine answers with its error.
        resultLine(std::atoi(t[5].c_str()), answers);
    } else if (is(t, {"306"})) {
        fmBlock(answers);
    } else if (m_memoryChain->process(t, answers)) {
        return true;
    } else {
        if (m_next) return m_next->process(t, answers);
        say("801 Error: unknown Code");
    }
    return true;
}

void AnalyserDemoProcessor::resultLine(int phase, AnswerQueue& answers) {
    // The counter advances with each call, whatever the phase, so repeated measurements drift
    // along a sine instead of returning identical values.
    const double wave = std::sin(0.7 * ++m_measurement);
    double values[8];
    char now[48];
    // The time is a count of days, so six decimals resolve about 0.09 seconds.
    auto written = std::to_chars(now, now + sizeof now, localOleNow(), std::chars_format::fixed, 6);
    std::string line = "555 C1 " + std::string(now, written.ptr);
    switch (phase) {
        case 1:  // F
            // With the counter at 1, channel 0 is 400 + 12.88 + 3 = 415.88 and is sent as -415.88;
            // the second detector sends -332.71.
            for (int i = 0; i < 8; ++i) values[i] = 400.0 + 55.0 * i + 20.0 * wave + 3.0 * (m_measurement % 3);
            line += " C3 24.50 23.80" + block("C4", values, 8, -1.0);
            if (m_nequira) {
                // Scaling in place is possible because the C4 text has already been built from the
                // unscaled values.
                for (double& v : values) v *= 0.8;
                line += block("C104", values, 8, -1.0);
            }
            break;
        case 2:  // F0
            for (int i = 0; i < 8; ++i) values[i] = 300.0 + 40.0 * i + 10.0 * wave;
            line += block("C7", values, 8, -1.0);
            // The factor of the second detector travels in the sign argument, so the values
            // themselves stay unchanged.
            if (m_nequira) line += block("C107", values, 8, -0.8);
            break;
        case 3:  // Fm: announces the data block
            // The count must equal the number of records fmBlock sends, hence the shared constant.
            line += " C8 " + std::to_string(kFmRecords) + " 1000";
            break;
        case 4:  // transmission
            // The values stay between 92.5 and 98: the last LED starts at 93.5, the first at 97,
            // and the wave adds at most 1 either way.
            for (int i = 0; i < 8; ++i) values[i] = 97.0 - i * 0.5 + wave;
            line += block("C9", values, 8, -1.0);
            break;
        default:
            answers.push_back("801 Error: unknown Code\r\n");
            return;
    }
    answers.push_back(line + "\r\n");
    // 141 closes a result that is complete in one line. After phase 3 the records are still to be
    // fetched with 306, and fmBlock ends them with 307.
    if (phase != 3) answers.push_back("141\r\n");
}

// The Fm records in the instrument's sign, as its F blocks are.
void AnalyserDemoProcessor::fmBlock(AnswerQueue& answers) {
    const int channels = m_nequira ? 16 : 8;
    // Samples lie record by record with the channels side by side: sample s of channel c is at s *
    // channels + c. Record 0 of channel 2 is -(500 + 60) = -560.
    std::vector<float> samples(static_cast<std::size_t>(kFmRecords * channels));
    for (int s = 0; s < kFmRecords; ++s)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(s * channels + c)] = static_cast<float>(-(500.0 + 30.0 * c + 5.0 * std::sin(s * 0.3)));
    std::vector<unsigned char> bytes(samples.size() * sizeof(float));
    // The floats go out as their raw bytes in host order, 32 bytes per record with 8 channels and
    // 64 with 16, before they are encoded as text lines.
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    for (const std::string& line : numberedBase64Lines("557 ", bytes)) answers.push_back(line + "\r\n");
    answers.push_back("307\r\n");
}

// Each connection gets a processor with a parameter memory of its own, so values written in one
// demo session do not show up in another.
std::unique_ptr<CDemoConnectionInterface> createAnalyserDemoConnection(const std::string& unitType) {
    auto connection = std::make_unique<CKVDemoConnection>(nullptr);
    (void)connection->setCommandProcessor(new AnalyserDemoProcessor(unitType));
    return connection;
}
