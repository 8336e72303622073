#include "comm/KVDemoConnectionFactory.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "comm/DemoProcessors.h"

namespace {

// --- parameter memory -------------------------------------------------------------------

// The classes of the fit set and their fingerprints over the LEDs 0 to 7 (LED 0 measures the
// transmission, LED 1 is not fitted).
constexpr unsigned kFitClasses = 4;
constexpr float kFingerprints[kFitClasses][8] = {
    {0, 0, 0.45f, 0.30f, 0.75f, 0.20f, 1.00f, 0.55f},  // Green Algae
    {0, 0, 0.25f, 0.15f, 0.30f, 0.10f, 0.55f, 1.00f},  // Bluegreen
    {0, 0, 0.90f, 0.45f, 0.70f, 0.35f, 0.85f, 0.40f},  // Diatoms
    {0, 0, 0.30f, 0.25f, 1.00f, 0.15f, 0.60f, 0.35f},  // Cryptophyta
};
// The signal of each LED without algae, in digits.
constexpr float kLedOffsets[8] = {0, 0, 0.40f, 0.30f, 0.50f, 0.30f, 0.60f, 0.40f};

struct Block {
    unsigned char bytes[CKVDemoConnectionFactory::kBlockSize];

    void word(unsigned parameter, unsigned value) {
        bytes[2 * parameter] = static_cast<unsigned char>(value >> 8);
        bytes[2 * parameter + 1] = static_cast<unsigned char>(value);
    }
    void floatBits(unsigned offset, std::uint32_t bits) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(bits >> (24 - 8 * i));
    }
    void floatAt(unsigned offset, float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        floatBits(offset, bits);
    }
    void text(unsigned offset, unsigned size, const char* value) {
        std::memset(bytes + offset, 0, size);
        std::memcpy(bytes + offset, value, std::min<std::size_t>(std::strlen(value), size - 1));
    }
};

void fillFirstBlock(Block& b) {
    std::memset(b.bytes, 0, sizeof b.bytes);
    std::memset(b.bytes + 1406, 0xFF, sizeof b.bytes - 1406);
    b.word(0, 2577);
    b.word(1, 702);  // highest parameter number
    b.word(6, 227);  // sversion
    b.word(9, 1709);  // serial: unit KV-17-09
    b.word(11, 1);    // sendresults: it sends its results while measuring
    b.word(17, 1);    // storeresults: and keeps them in its data memory
    static const unsigned char dac[8] = {0, 0, 180, 143, 172, 146, 170, 174};
    std::memcpy(b.bytes + 26, dac, sizeof dac);
    b.floatBits(38, 0x000047C8u);  // trans_offset, a denormal near 2.575e-41
    b.floatAt(42, 0.283359f);      // trans_gradient
    b.word(39, 10);                // measurement time in tenths of a second
    static const unsigned ledSetPoints[8] = {0, 0, 2100, 1850, 1990, 1760, 2040, 1930};
    for (unsigned i = 0; i < 8; ++i) b.word(50 + i, ledSetPoints[i]);
    static const char* const names[8] = {"Green Algae", "Bluegreen", "Diatoms", "Cryptophyta",
                                         "#5",          "#6",        "#7",      "Yellow substances"};
    for (unsigned i = 0; i < 8; ++i) b.text(244 + 20 * i, 20, names[i]);
    // The fit set the measurement's signals are made of (see profileLine): the fingerprints of
    // four classes over the LEDs ("fingerprint_led<L>_class<C>" at 404 + 32 L + 4 C), their
    // deviations, the four classes marked for the fit and the LEDs' small offsets.
    for (unsigned led = 0; led < 8; ++led) {
        for (unsigned c = 0; c < 8; ++c) {
            b.floatAt(404 + 32 * led + 4 * c, c < kFitClasses ? kFingerprints[c][led] : 0.0f);
            b.floatAt(660 + 32 * led + 4 * c, 0.05f);  // "stddev_led<L>_class<C>"
        }
        b.floatAt(204 + 4 * led, kLedOffsets[led]);  // "offset_led<L>"
    }
    for (unsigned c = 0; c < kFitClasses; ++c) b.bytes[916 + c] = 1;  // "useforfit<C>"
    b.word(463, 1);  // transmission sensor present
    b.word(464, 1);  // sample-temperature sensor present
    b.word(465, 118);
    b.floatAt(932, 0.084952f);  // sampletemp_gradient
    b.word(476, 0);             // capabilities: a probe
    static const float offsets[8] = {12.5f, 13.25f, 11.75f, 12.0f, 14.5f, 13.0f, 12.25f, 15.0f};
    for (unsigned i = 0; i < 8; ++i) b.floatAt(962 + 4 * i, offsets[i]);
    static const unsigned wavelengths[8] = {700, 0, 525, 570, 610, 370, 590, 470};
    for (unsigned i = 0; i < 8; ++i) b.word(606 + i, wavelengths[i]);
}

// --- measurement profile ----------------------------------------------------------------

constexpr int kLines = 372;
constexpr int kSurfaceLines = 84;

std::string number(double v) {
    char text[48];
    auto res = std::to_chars(text, text + sizeof text, std::round(v * 100.0) / 100.0, std::chars_format::fixed, 2);
    std::string s(text, res.ptr);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

double between(double x, double x0, double y0, double x1, double y1) {
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// Line i of the profile: every line's LED signals are the fit set's algae seen through their
// fingerprints, so the probe's own parameters explain each of them.
std::string profileLine(int i) {
    double x = i;
    double pressure, sampleTemp;
    if (i < kSurfaceLines) {
        pressure = 1.0;  // at the surface: the air pressure, never below it
        sampleTemp = 15.09 + 0.18 * std::sin(x / 7.0);
    } else if (i < 185) {
        pressure = between(x, kSurfaceLines - 1, 1.0, 185, 4.09);
        sampleTemp = between(x, kSurfaceLines, 15.0, 185, 6.8);
    } else {
        pressure = between(x, 185, 4.09, kLines - 1, 9.44);
        sampleTemp = between(x, 185, 6.8, kLines - 1, 4.69);
    }
    std::string line = "C2 " + number(pressure);
    line += " C3 " + number(15.6 + 2.0 * std::sin(x / 23.0)) + " " + number(15.0 + std::cos(x / 31.0));
    line += " C4 " + number(-390.0 - 60.0 * std::sin(x / 17.0)) + " -0";
    // The algae of the water column: four classes whose concentrations (µg/l) vary along the
    // profile and fall below the surface layer; each LED sees their fingerprints.
    const double below = i < kSurfaceLines ? 1.0 : between(x, kSurfaceLines, 1.0, kLines - 1, 0.45);
    const double conc[kFitClasses] = {below * (7.0 + 3.0 * std::sin(x / 29.0)),
                                      below * (2.5 + 2.0 * std::sin(x / 19.0 + 1.0)),
                                      below * (3.0 + 2.0 * std::cos(x / 37.0)),
                                      below * (1.2 + 0.8 * std::sin(x / 13.0 + 2.0))};
    for (int led = 2; led < 8; ++led) {
        double signal = kLedOffsets[led] + 0.15 * std::sin(1.7 * x + led);
        for (unsigned c = 0; c < kFitClasses; ++c) signal += conc[c] * kFingerprints[c][led];
        line += " " + number(-signal);
    }
    line += " C5 " + number(sampleTemp);
    if (i >= kLines - 254) line += " ";
    return line;
}

}  // namespace

std::string CKVDemoDataFactory::getParameterMemory() {
    Block first, second;
    fillFirstBlock(first);
    second = first;
    static const float offsets[8] = {12.75f, 13.5f, 11.5f, 12.25f, 14.25f, 13.75f, 12.5f, 14.75f};
    for (unsigned i = 0; i < 8; ++i) second.floatAt(962 + 4 * i, offsets[i]);
    std::string image(reinterpret_cast<const char*>(first.bytes), sizeof first.bytes);
    image.append(reinterpret_cast<const char*>(second.bytes), sizeof second.bytes);
    return image;
}

std::vector<std::string> CKVDemoDataFactory::getMeasurementData() {
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) lines.push_back(profileLine(i));
    return lines;
}

CDemoConnectionInterface* CKVDemoConnectionFactory::create() {
    auto* connection = new (std::nothrow) CKVDemoConnection(new CWin32Timer(m_tick));
    if (!connection) return nullptr;
    CKVDemoDataFactory data;
    std::string image = data.getParameterMemory();
    auto memory = std::make_unique<unsigned char[]>(image.size());
    std::memcpy(memory.get(), image.data(), image.size());
    unsigned char* m = memory.get();
    connection->setParameterMemory(std::move(memory), image.size());

    CDemoConnectionCommandProcessorInterface* p = connection->setDelayedCommandProcessor(
        new CKVDemoConnectionMeasurementCommandProcessor("", "141\r", data.getMeasurementData(), new CWin32Timer(m_tick)));
    p->setNext(new CKVDemoConnectionSimpleCommandWithDelayProcessor("128", "129\r", new CWin32Timer(m_tick), 1500));

    const unsigned block = kBlockSize;
    p = connection->setCommandProcessor(new CKVDemoConnectionSimpleCommandProcessor("000", "001\r"));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("302", "303 0\r"));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("300", "301 0 0\r"));
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("142", "143 $\r"));
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("208", "209 $\r"));
    p = p->setNext(new CKVDemoConnectionEchoCommandProcessor("150", "151 $\r"));
    p = p->setNext(new CKVDemoConnectionSensorCalibrationProcessor("146", "147"));
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 1 $\r", "1", 22.7, 22.8, 0.01));
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 2 $\r", "2", 21.4, 21.6, 0.01));
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 3 $\r", "3", 1.01, 1.002, 0.002));
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 4 $\r", "4", 12.5, 12.6, 0.01));
    p = p->setNext(new CKVDemoConnectionRandomRangeCommandProcessor("146", "147 5 $\r", "5", 15.4, 15.6, 0.01));
    p = p->setNext(new CKVDemoConnectionDateTimeCommandProcessor("100", "101 $\r", 0));
    p = p->setNext(new CKVDemoConnectionDateTimeCommandProcessor("102", "103 $\r", 1));
    // "134 122 n" reads a class name; every other "134 n value" writes parameter n.
    p = p->setNext(new CKVDemoConnectionStringArrayParamCommandProcessor("134", "135 $\r", m, block, "122", 244, 160, 8));
    p = p->setNext(new CKVDemoConnectionParamWriteCommandProcessor("134", "135", m, block, {19, 21, 466}));
    p = p->setNext(new CKVDemoConnectionSingleFloatParamCommandProcessor("134", "135 $\r", m, block, "466"));
    p = p->setNext(new CKVDemoConnectionSingleFloatParamCommandProcessor("134", "135 $\r", m, block, "19"));
    p = p->setNext(new CKVDemoConnectionSingleFloatParamCommandProcessor("134", "135 $\r", m, block, "21"));
    p = p->setNext(new CKVDemoConnectionByteArrayParamCommandProcessor("134", "135 $\r", m, block, "13", 26, 8, 8));
    p = p->setNext(new CKVDemoConnectionSingleParamCommandProcessor("134", "135 $\r", m, block));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("170", "171 7000 2000\r"));
    p = p->setNext(new CKVDemoConnectionBulkReadParamCommandProcessor("152", "153\r", m, kMemorySize, kBaseAddress));
    p = p->setNext(new CKVDemoConnectionBulkWriteParamCommandProcessor("154", "155 $\r", m, kMemorySize, kBaseAddress, "156"));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("138", "139\r"));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("148", "149 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r"));
    p->setNext(new CKVDemoConnectionSimpleCommandProcessor("", "801 Error: unknown Code\r"));
    return connection;
}
