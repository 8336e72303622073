// The parameter side of KvfDeviceDialogue: identity and parameters, the parameter memory of
// the probes, analysers and handhelds, and the writing of values and dumps.

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/DataTransfer.h"
#include "import/ExtParaArea.h"
#include "devices/kit/KvfDeviceDialogue.h"
#include "import/KvfParameterLists.h"
#include "import/KvfRawDataRows.h"
#include "import/KvfReader.h"
#include "services/Cp1252.h"
#include "parameters/NumberText.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParamConfigs.h"
#include "parameters/SchemaListe.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ImportTransferFlag.h"
#include "services/UnitCatalogue.h"

namespace {

// Blank as the instruments mean it: a control character or a space.
bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The class name of the answer to parameter 122 (its class index, then the name); "" when the
// answer carries none.
std::string classNameOf(const std::string& answer) {
    // Skips the three tokens before the name and returns the rest unsplit, so a name may contain
    // spaces: "135 122 0 Green algae" gives "Green algae".
    std::size_t pos = 0;
    while (pos < answer.size() && blank(answer[pos])) ++pos;
    for (int token = 0; token < 3; ++token) {
        while (pos < answer.size() && !blank(answer[pos])) ++pos;
        while (pos < answer.size() && blank(answer[pos])) ++pos;
    }
    return pos < answer.size() ? answer.substr(pos) : std::string();
}

// The instrument family of the capabilities, as the post-processing decides it.
std::int32_t kindOfCapabilities(std::int32_t caps) {
    // The order decides: 0x6000 gives the Gowrin and 0x2000 without 0x4000 the Wendrik, whatever
    // the lower bits say, and 0x1001 is a lab analyser because 0x1 is looked at last.
    if (caps & 0x2000) return (caps & 0x4000) ? KvfKindGowrin : KvfKindWendrik;
    if (caps & 0x1000) return KvfKindLabAnalyser;
    return (caps & 0x1) ? KvfKindOnlineAnalyser : KvfKindProbe;
}

class TransferProgress {
public:
    explicit TransferProgress(FortschrittsanzeigeInterface* p) : m_p(p) {}
    void show(unsigned upper, int title, int text) {
        if (!m_p) return;
        m_p->setRange(upper, 0);
        m_p->setStep(title);
        m_p->setStepText(text, 0, 0);
    }

private:
    FortschrittsanzeigeInterface* m_p;
};

// The values of a parameter table taken into the image's extended settings by name; a value
// that does not convert throws before anything changes.
class ValueTaker {
public:
    explicit ValueTaker(const std::map<std::string, Variant>& byName) : m_byName(byName) {}

    // A name absent from the table leaves the member as it is. Values taken before a refused one
    // are already in their members, so the members must belong to a working copy, as next does in
    // exportParameterValues.
    void number(const std::string& name, double& member) {
        auto it = m_byName.find(name);
        if (it == m_byName.end()) return;
        double v = 0;
        if (!numtext::toNumber(it->second, v)) refuse(name, "keine Zahl", it->second);
        // The flag only ever turns on. A value equal to the one already held does not count as a
        // change, which lets an unchanged table end without a write.
        m_changed = m_changed || v != member;
        member = v;
    }
    void whole(const std::string& name, std::int32_t& member) {
        auto it = m_byName.find(name);
        if (it == m_byName.end()) return;
        std::int64_t v = 0;
        // The range is tested before the cast: 3000000000 is a whole number but does not fit 32
        // bits and is refused.
        if (!numtext::toInteger(it->second, v) || v < INT32_MIN || v > INT32_MAX) refuse(name, "keine ganze Zahl", it->second);
        m_changed = m_changed || v != member;
        member = static_cast<std::int32_t>(v);
    }
    bool changed() const { return m_changed; }

private:
    [[noreturn]] static void refuse(const std::string& name, const char* what, const Variant& value) {
        throw YXOLiteException("CKVFImporter::exportParamsViaConnection",
                               "Wert von '" + name + "' ist " + what + ": " + value.getAsString("null"), __FILE__, __LINE__);
    }

    const std::map<std::string, Variant>& m_byName;
    bool m_changed = false;
};

std::string indexed(const char* prefix, int i, const std::string& suffix = {}) { return prefix + std::to_string(i) + suffix; }

// The extended settings of the unit type that the values set.
void takeExtendedSettings(ValueTaker& take, const std::string& unitType, KvfImageSettings& next) {
    // An absent name changes nothing, so names that belong to one group of settings alone can be
    // taken without asking for the unit type.
    take.number("salinity", next.salinity);
    take.number("global_corrfac", next.global_corrfac);
    for (int i = 0; i < 8; ++i) take.number(indexed("cellfactor_class", i), next.cellfactor_class[static_cast<std::size_t>(i)]);
    // turbidity_correction and mitigation_led<n> are shared by several unit types, each with a
    // member of its own, so the unit type picks where the value goes; without that it would land
    // in the settings of other types too.
    const units::Turbidity turbidity = units::turbidityOf(unitType);
    const bool probe = turbidity == units::Turbidity::Probe, twoDetector = turbidity == units::Turbidity::TwoDetector;
    const bool online = turbidity == units::Turbidity::Online;
    const bool compensation = turbidity == units::Turbidity::Compensation;
    if (probe) take.whole("turbidity_correction", next.probeTurbidity.turbidity_correction);
    if (online) take.whole("turbidity_correction", next.onlineTurbidity.turbidity_correction);
    if (compensation) {
        take.whole("turbidity_correction", next.compensationTurbidity.turbidity_correction);
        take.number("turbidity_offset", next.compensationTurbidity.turbidity_offset);
        take.number("turbidity_gradient", next.compensationTurbidity.turbidity_gradient);
    }
    if (twoDetector) take.whole("turbidity_correction", next.twoDetectorTurbidity.turbidity_correction);
    take.number("ftu_poly_a", next.probeTurbidity.ftu_poly_a);
    take.number("ftu_poly_b", next.probeTurbidity.ftu_poly_b);
    take.number("ftu_poly_c", next.probeTurbidity.ftu_poly_c);
    for (int i = 0; i < 8; ++i) {
        const auto u = static_cast<std::size_t>(i);
        take.number(indexed("reflection_led", i), next.probeTurbidity.reflection_led[u]);
        take.number(indexed("reflection_a_led", i), next.onlineTurbidity.reflection_a_led[u]);
        take.number(indexed("reflection_b_led", i), next.onlineTurbidity.reflection_b_led[u]);
        if (probe) take.number(indexed("mitigation_led", i), next.probeTurbidity.mitigation_led[u]);
        if (online) take.number(indexed("mitigation_led", i), next.onlineTurbidity.mitigation_led[u]);
    }
    // Names are built from LED and detector: d = 1 and i = 3 give "reflection_led3_det1", stored
    // at [1][3], so the detector is the first index.
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 8; ++i) {
            const auto u = static_cast<std::size_t>(i), dd = static_cast<std::size_t>(d);
            const std::string det = "_det" + std::to_string(d);
            if (twoDetector) {
                take.number(indexed("reflection_led", i, det), next.twoDetectorTurbidity.reflection_led[dd][u]);
                take.number(indexed("mitigation_led", i, det), next.twoDetectorTurbidity.mitigation_led[dd][u]);
            }
            take.number(indexed("turbidity_compensation_a_led", i, det),
                        next.compensationTurbidity.turbidity_compensation_a_led[dd][u]);
            take.number(indexed("turbidity_compensation_b_led", i, det),
                        next.compensationTurbidity.turbidity_compensation_b_led[dd][u]);
        }
}

// The values by name for the layout; texts go to the instrument in its code page.
std::map<std::string, Variant> valuesForLayout(const std::map<std::string, Variant>& byName, const SchemaListe& schema) {
    std::map<std::string, Variant> toWrite;
    for (const auto& [name, value] : byName) {
        const SchemaEntry* e = schema.findEntry(name);
        std::int64_t n = 0;
        // A capabilities value of exactly 512 is written as 0; 513 would go through unchanged. The
        // test runs before the text case, so it applies whatever type the layout gives the entry.
        if (name == "capabilities" && numtext::toInteger(value, n) && n == 512)
            toWrite[name] = Variant(0);
        else if (e && e->type == SchemaListe::Str && !value.isNull())
            toWrite[name] = Variant(cp1252::fromUtf8(value.getAsString()));
        else
            toWrite[name] = value;
    }
    return toWrite;
}

}  // namespace

using namespace instrcmd;

// The order is fixed: the identity parameters set the capabilities, which choose between the
// handheld block and the probe path, and only the latter asks for the LED DAC values before the
// memory.
bool KvfDeviceDialogue::importParamsViaConnection(CConnectionInterface* connection) {
    m_failure.clear();
    try {
        TransferProgress(m_link.progress()).show(33, 0, 0);
        m_link.setConnection(connection);
        initExtParaArea(m_image);
        if (!readIdentityParameters()) return false;

        if (m_image.capabilities & 0x2000) {
            bool ok = readHandheldParameterBlock(connection);
            m_link.setConnection(nullptr);
            // The message is put together before fail() replaces m_failure, so the inner reason
            // survives in the new text.
            return ok ? true : fail(KvfErrorParameterRead, "Parameterblock nicht lesbar: " + m_failure);
        }
        if (!readLedDacs()) {
            ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::importParamsViaConnection", "ParameterScan fehlgeschlagen: 13");
            return fail(KvfErrorParameterRead, "Parameter 13 nicht lesbar");
        }
        m_image.settingsRead = m_image.capabilities2 == 0;

        if (FortschrittsanzeigeInterface* progress = m_link.progress()) {
            if (!ImportTransferFlag::isSet()) return fail(0, "Parameterimport abgebrochen");
            progress->stepBy(1);
        }
        bool ok = readParameterMemory(connection);
        m_link.setConnection(nullptr);
        return ok ? true : fail(KvfErrorParameterRead, "Parameterspeicher nicht lesbar: " + m_failure);
    } catch (const YXOLiteException& e) {
        m_link.setConnection(nullptr);
        return fail(KvfErrorParameterRead, e.what());
    }
}

// Fills parameterCount first, since it decides which optional parameters are asked. A failed
// required parameter returns at once and leaves the fields read before it in the image.
bool KvfDeviceDialogue::readIdentityParameters() {
    std::string answer;
    std::int64_t v = 0;
    auto read = [&](const Command& command, std::uint32_t timeoutMs, std::int64_t& out) {
        return queryParameter(command, timeoutMs, answer) && parameterValue(answer, out);
    };
    const std::uint32_t required = m_link.timeouts().parameterMs, optional = m_link.timeouts().optionalParameterMs;
    if (!read(readParameter(MemorySize), required, v)) return fail(KvfErrorParameterRead, "Parameter 1 nicht lesbar");
    m_memory.parameterCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 0x7FFFFFFF));
    m_image.capabilities = 0;
    // Asked only when the memory reaches up to this parameter, which spares the wait on a smaller
    // instrument. Without an answer the capabilities stay 0 and the import goes on.
    if (m_memory.parameterCount >= Capabilities && read(readParameter(Capabilities), optional, v))
        m_image.capabilities = static_cast<std::int32_t>(v);
    m_image.capabilities2 = 0;
    if (m_memory.parameterCount >= Capabilities2 && read(readParameter(Capabilities2), optional, v))
        m_image.capabilities2 = static_cast<std::int32_t>(v);
    if (!read(readParameter(FirmwareLevel), required, v)) return fail(KvfErrorParameterRead, "Parameter 6 nicht lesbar");
    m_image.sversion = static_cast<std::int32_t>(v);
    char version[48];
    // The level counts hundredths: 215 gives "Version 2.15".
    std::snprintf(version, sizeof version, "Version %.2f", static_cast<double>(v) / 100.0);
    m_image.headerText = version;
    m_image.dataflags &= ~(0x4 | 0x10);
    // An instrument with 0x2000 also gets 0x200, even when it did not report that bit.
    if (m_image.capabilities & 0x2000) m_image.capabilities |= 0x200;
    if (read(readParameter(Flags), required, v) && v >= 0 && v <= 0xFFFFFFFFll) {
        const auto flags = static_cast<std::uint32_t>(v);
        // 0x40000000 is taken over as it is, while 0x80000000 arrives inverted in 0x2: flags
        // 0xC0000000 set the first and clear 0x2, flags 0 clear the first and set 0x2. A missing
        // or out-of-range answer leaves both bits alone.
        m_image.dataflags = (m_image.dataflags & ~0x40000000) | static_cast<std::int32_t>(flags & 0x40000000u);
        m_image.dataflags = (flags & 0x80000000u) ? (m_image.dataflags & ~0x2) : (m_image.dataflags | 0x2);
    }
    if (!read(readParameter(Serial), required, v) || v < 0) return fail(KvfErrorParameterRead, "Parameter 9 nicht lesbar");
    m_image.headerText += ", Ser.Nr. " + std::to_string(v);
    m_image.autostart = 0;
    m_image.powerdown = 0;
    for (int i = 0; i < 2; ++i) {
        if (!queryParameter(readParameter(ClassName, i), required, answer))
            return fail(KvfErrorParameterRead, "Parameter 122 nicht lesbar");
        std::string name = classNameOf(answer);
        // A class without a name is shown by its place, "#1" or "#2"; a given name comes in the
        // instrument's code page and is kept as UTF-8.
        m_image.algaename[static_cast<std::size_t>(i)] = name.empty() ? "#" + std::to_string(i + 1) : cp1252::toUtf8(name);
    }
    // Only two names are asked for; the other six are emptied so that none of an earlier
    // instrument remains.
    for (std::size_t i = 2; i < 8; ++i) m_image.algaename[i].clear();
    return true;
}

bool KvfDeviceDialogue::readLedDacs() {
    std::string answer;
    if (!queryParameter(readParameter(LedDacs), m_link.timeouts().parameterMs, answer)) return false;
    std::istringstream in(answer);
    std::vector<std::int64_t> numbers;
    for (std::string token; in >> token;) {
        std::int64_t n = 0;
        if (!numtext::parseInteger(token, n)) break;
        numbers.push_back(n);
    }
    // The first two numbers are the answer code and the parameter number, so eight values need ten
    // numbers, at positions 2 to 9. Each must fit a byte; a single 256 leaves all of da_led
    // unchanged.
    const bool dacs = numbers.size() >= 10 &&
                      std::all_of(numbers.begin() + 2, numbers.begin() + 10, [](std::int64_t n) { return n >= 0 && n <= 255; });
    if (dacs)
        for (std::size_t i = 0; i < 8; ++i) m_image.da_led[i] = static_cast<std::uint8_t>(numbers[i + 2]);
    return dacs;
}

bool KvfDeviceDialogue::readParameterMemory(CConnectionInterface* connection) {
    // Without a layout the length of the memory could not be checked against its entries, so
    // nothing is read. A dump operation sets a layout of a line break only, which passes this test
    // and has no entries.
    if (m_memory.probeSchema.empty()) return false;
    m_memory.paraDumpText.clear();
    // The earlier image is dropped before the transfer, so a read that fails leaves none behind,
    // and exportParameterValues then refuses to write.
    m_memory.probeParameterImage.clear();
    m_memory.paraDumpFormat = -1;
    TransferProgress progress(m_link.progress());
    if (m_memory.transferMode == 1)
        progress.show(20000, 8, 6);
    else if (m_memory.transferType == 2)
        progress.show(10000, 1, 1);
    else
        progress.show(10000, 0, 0);

    CConnectionAdapter adapter(connection);
    CQELDataTransfer transfer;
    transfer.setClock(m_link.clock());
    transfer.setTransferType(static_cast<unsigned>(m_memory.transferType));
    transfer.startRead(&adapter);
    // waitForTransfer reports a completed transfer before it looks at the flag; the second test
    // catches a cancel during the last step.
    if (!waitForTransfer(transfer, 0) || !ImportTransferFlag::isSet()) {
        m_errorCode = KvfErrorAborted;
        return false;
    }
    const int deviceClass = transfer.getStatus();
    int size = 0;
    unsigned char* data = transfer.getData(&size);
    if ((deviceClass != 1 && deviceClass != 2) || !data || size <= 0) return fail(0, "kein Parameterspeicher gelesen");
    std::string image(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));

    // The whole memory or nothing: every word of the instrument and every entry of its layout.
    SchemaListe layout;
    try {
        layout.loadFromString(m_memory.probeSchema);
    } catch (const YXOLiteException& e) {
        return fail(0, e.what());
    }
    // The larger of the two counts: with entries reaching to byte 600 and a data size of 512, an
    // image of 550 bytes is refused. An image longer than needed is accepted and kept whole.
    const std::size_t needed = std::max<std::size_t>(layout.coveredBytes(), m_memory.probeDataSize());
    if (image.size() < needed)
        return fail(0, "Parameterspeicher mit " + std::to_string(image.size()) + " Byte, erwartet wenigstens " +
                           std::to_string(needed));

    m_memory.probeParameterImage = std::move(image);
    if (m_dumpBuilder)
        m_memory.paraDumpText = m_dumpBuilder->buildParaDump(CParaDumpBuilder::TextLines, m_memory.probeParameterImage.data(),
                                                            m_memory.probeParameterImage.size());
    // Built for what it sets in the image: wavelengths, class names, capability and data flags.
    NamedValueList discarded;
    // Bit 0 of the second capabilities chooses the list builder, so readIdentityParameters must
    // have run for this instrument before, or the bit is that of an earlier one.
    if (m_image.capabilities2 & 0x1)
        buildHadrellParameterList(m_image, m_memory, discarded);
    else
        buildParameterList(m_image, m_memory, discarded);
    return true;
}

// Works like readParameterMemory, but sets no transfer type and checks no length against the
// layout: the layout only has to be there.
bool KvfDeviceDialogue::readHandheldParameterBlock(CConnectionInterface* connection) {
    if (m_memory.handheldSchema.empty()) return false;
    TransferProgress(m_link.progress()).show(10000, 0, 0);
    m_memory.paraDumpText.clear();
    m_memory.handheldParameterImage.clear();
    m_memory.paraDumpFormat = -1;
    CConnectionAdapter adapter(connection);
    CQELDataTransfer transfer;
    transfer.setClock(m_link.clock());
    transfer.startRead(&adapter);
    if (!waitForTransfer(transfer, 0) || !ImportTransferFlag::isSet()) return false;
    const int deviceClass = transfer.getStatus();
    int size = 0;
    unsigned char* data = transfer.getData(&size);
    if ((deviceClass != 3 && deviceClass != 4) || !data || size <= 0) return fail(0, "kein Handgeräte-Parameterblock gelesen");
    m_memory.handheldParameterImage.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    if (m_dumpBuilder)
        m_memory.paraDumpText = m_dumpBuilder->buildParaDump(deviceClass == 3 ? CParaDumpBuilder::BinaryV3 : CParaDumpBuilder::BinaryV4,
                                                            m_memory.handheldParameterImage.data(),
                                                            m_memory.handheldParameterImage.size());
    return true;
}

// Has to come before a write: it takes the connection over, clears a line loss noted earlier, and
// reads count and serial afresh, so that neither stems from an instrument connected before.
bool KvfDeviceDialogue::identifyForWrite(CConnectionInterface* connection, unsigned& serial) {
    m_link.setConnection(connection);
    if (!m_link.pingDevice()) return fail(0, "Gerät antwortet nicht");
    std::string answer;
    std::int64_t count = 0, number = 0;
    if (!queryParameter(readParameter(MemorySize), m_link.timeouts().parameterMs, answer) || !parameterValue(answer, count))
        return fail(KvfErrorParameterRead, "Parameter 1 nicht lesbar");
    m_memory.parameterCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, 0x7FFFFFFF));
    // The serial has to fit the 32 bits it is returned in; a larger or negative one is refused,
    // not cut, since a cut number could match a foreign image.
    if (!queryParameter(readParameter(Serial), m_link.timeouts().parameterMs, answer) || !parameterValue(answer, number) || number < 0 ||
        number > 0xFFFFFFFFll)
        return fail(KvfErrorParameterRead, "Parameter 9 nicht lesbar");
    serial = static_cast<unsigned>(number);
    return true;
}

std::string KvfDeviceDialogue::imageSizeMismatch(std::size_t imageSize) {
    std::string answer;
    const auto info = m_link.queryDevice(blockInfo(), answer, m_link.timeouts().answerMs) ? blockInfoAnswer(answer)
                                                                                         : std::nullopt;
    // No answer, an unreadable answer and a size of 0 end alike: with the size unknown the write
    // is refused.
    if (!info || info->second == 0) return "Gerät nennt seinen Parameterspeicher nicht";
    // A memory of 0x6000 (24576) bytes takes an image of 24576 or 16384 bytes, not of 12288; one
    // of 0x4000 (16384) takes 16384 or 8192.
    const unsigned size = info->second;
    // The whole memory, or the current parameter block a parameter read takes.
    const std::size_t block = size == 0x6000 ? 0x4000 : size / 2;
    if (imageSize == size || imageSize == block) return {};
    return "Parameterabbild mit " + std::to_string(imageSize) + " Byte passt nicht zum Parameterspeicher des Geräts (" +
           std::to_string(size) + " Byte)";
}

// Two kinds of write: without a source, the dump text in m_memory goes out as it stands after the
// checks below; with a source, its values go through exportParameterValues.
bool KvfDeviceDialogue::exportParamsViaConnection(CConnectionInterface* connection, ParameterModelInterface* source) {
    if (!source) {
        m_failure.clear();
        try {
            unsigned serial = 0;
            if (!identifyForWrite(connection, serial)) return false;
            if (m_memory.paraDumpText.empty()) return false;
            const std::int64_t count = m_memory.parameterCount;
            std::string answer;
            // The image must be the memory of this instrument's family.
            std::int64_t caps = 0, caps2 = 0;
            const std::uint32_t optional = m_link.timeouts().optionalParameterMs;
            // A parameter beyond the memory or without an answer leaves its capabilities at 0, and
            // kindOfCapabilities then takes the instrument for a probe.
            if (count >= Capabilities && queryParameter(readParameter(Capabilities), optional, answer)) parameterValue(answer, caps);
            if (count >= Capabilities2 && queryParameter(readParameter(Capabilities2), optional, answer)) parameterValue(answer, caps2);
            const auto& family = kvfUnitFamily(kindOfCapabilities(static_cast<std::int32_t>(caps)),
                                               static_cast<std::int32_t>(caps2));
            SchemaListe layout;
            layout.loadFromString(paramConfigText(std::string(family.unitTypeCode)));
            std::string why = layout.size() ? imageLayoutMismatch(layout, m_memory.paraDumpText.size(), m_memory.paraDumpFormat)
                                            : std::string();
            if (why.empty() && m_memory.paraDumpText.size() < m_memory.probeDataSize())
                why = "Parameterabbild kürzer als der Parameterspeicher des Geräts";
            // The checks run from the local ones to this one, which asks the instrument. The first
            // reason found is kept, and no later check runs once why is set.
            if (why.empty()) why = imageSizeMismatch(m_memory.paraDumpText.size());
            if (!why.empty()) return fail(KvfErrorUnknownFormat, why);
            return writeParameterBlock(connection, m_memory.paraDumpText, serial, 0);
        } catch (const YXOLiteException& e) {
            return fail(KvfErrorParameterRead, e.what());
        }
    }
    std::string unitType;
    std::unique_ptr<DataTable> values = sourceValues(source, unitType);
    if (!values) return false;
    return exportParameterValues(connection, unitType, *values);
}

// Changes are made on the copies next, candidate and image. The members take them over only after
// the write succeeded, so a refused value or a failed transfer leaves the settings and the
// parameter image as read.
bool KvfDeviceDialogue::exportParameterValues(CConnectionInterface* connection, const std::string& unitType,
                                              const DataTable& values) {
    m_failure.clear();
    try {
        unsigned serial = 0;
        if (!identifyForWrite(connection, serial)) return false;

        SchemaListe schema;
        schema.loadFromString(m_memory.probeSchema);
        schema.setDataSize(m_memory.probeDataSize());
        // The layout alone is not enough: the values are written into an image read before, which
        // supplies the bytes no value covers.
        if (m_memory.probeParameterImage.empty()) return fail(0, "kein Parameterspeicher gelesen");

        // Every value must convert before anything changes.
        std::map<std::string, Variant> byName;
        // emplace keeps the first row when a name occurs twice.
        for (int r = 0; r < values.getRowCount(); ++r)
            byName.emplace(values.getAsString(r, "Name_CO_ParameterValue"), values.getValue(r, "Value"));
        KvfImageSettings next = m_image;
        ValueTaker take(byName);
        takeExtendedSettings(take, unitType, next);
        // A set date together with a name forces the extended area to be written even when no
        // value differs; one of them alone does not.
        const bool changed = take.changed() || (m_memory.setInfo.getDate() != 0 && !m_memory.setInfo.getName().empty());

        KvfParameterMemory candidate = m_memory;
        if (changed && !writeExtParaToImage(next, candidate))
            return fail(KvfErrorUnknownFormat, "Parameterspeicher ohne erweiterten Parameterbereich");
        // The extended area went into candidate first and the layout's values go on top, so where
        // both cover a byte the layout's value stands.
        std::string image = schema.transferValuesToStream(candidate.probeParameterImage, valuesForLayout(byName, schema));
        // With equal bytes and no changed setting the call succeeds without restarting the
        // instrument or dropping the image's records.
        if (image == candidate.probeParameterImage && !changed) return true;
        // The offset lets the display run from 10000 to 20000, the upper half of the range
        // readParameterMemory sets for transfer mode 1.
        if (!writeParameterBlock(connection, image, serial, 10000)) return false;
        static_cast<KvfImageSettings&>(m_image) = next;
        m_memory.probeParameterImage = image;
        return true;
    } catch (const YXOLiteException& e) {
        return fail(KvfErrorUnknownFormat, e.what());
    }
}
