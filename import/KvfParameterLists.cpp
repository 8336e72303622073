/*
 * Turns the image of a kvf file or of an instrument's memory into the named values of a parameter
 * set. buildFamilyParameterList picks the builder for the instrument family. The values then come
 * from the fields of the image or, when a parameter memory is held, from that memory read through
 * its layout and completed from the image. A ListWriter appends them to the caller's list. Some
 * builders also change the image on the way (wavelengths, algae names, flags), so the order of
 * their steps matters and the caller's image can differ afterwards.
 */
#include "import/KvfParameterLists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "import/KvfRawDataRows.h"
#include "import/detail/ByteIo.h"
#include "services/Cp1252.h"
#include "parameters/NumberText.h"
#include "parameters/SchemaListe.h"

using namespace importdetail;

namespace {

// Joins prefix, index and suffix into a parameter name: "benthos_expfac", 3 and "_0" give
// benthos_expfac3_0. Calls are nested where a name carries more than one index.
std::string num(std::string_view prefix, int i, std::string_view suffix = {}) {
    std::string s(prefix);
    s += std::to_string(i);
    s += suffix;
    return s;
}

class ListWriter {
public:
    // The writer keeps a reference, so the list must outlive it. It appends without looking for
    // the name, so a name written twice gives two pairs; buildParameterListFromMemory removes such
    // repeats at its end.
    explicit ListWriter(NamedValueList& list) : m_list(list) {}
    void text(std::string name, const std::string& v) { m_list.emplace_back(std::move(name), Variant(v)); }
    void integer(std::string name, std::int32_t v) { m_list.emplace_back(std::move(name), Variant(v)); }
    void real(std::string name, double v) { m_list.emplace_back(std::move(name), Variant(v)); }
    // Takes a finished Variant. The layout integers go this way because an unsigned 32-bit value
    // such as 4000000000 does not fit the parameter of integer().
    void value(std::string name, Variant v) { m_list.emplace_back(std::move(name), std::move(v)); }

private:
    NamedValueList& m_list;
};

// --- turbidity groups --------------------------------------------------------------------

void probeTurbidity(const KvfImageSettings& image, ListWriter& out) {
    const ProbeTurbidity& t = image.probeTurbidity;
    out.integer("turbidity_correction", t.turbidity_correction);
    out.real("ftu_poly_a", t.ftu_poly_a);
    out.real("ftu_poly_b", t.ftu_poly_b);
    out.real("ftu_poly_c", t.ftu_poly_c);
    for (int i = 0; i < 8; ++i) {
        out.real(num("reflection_led", i), t.reflection_led[i]);
        out.real(num("mitigation_led", i), t.mitigation_led[i]);
    }
}

void twoDetectorTurbidity(const KvfImageSettings& image, ListWriter& out) {
    const TwoDetectorTurbidity& t = image.twoDetectorTurbidity;
    out.integer("turbidity_correction", t.turbidity_correction);
    for (int k = 0; k < 16; ++k) {
        // k runs through the eight LEDs of detector 0 and then those of detector 1: k = 11 gives l
        // = 3 and d = 1, hence reflection_led3_det1.
        const int l = k % 8, d = k / 8;
        out.real(num("reflection_led", l, num("_det", d)), t.reflection_led[d][l]);
        out.real(num("mitigation_led", l, num("_det", d)), t.mitigation_led[d][l]);
    }
}

void onlineTurbidity(const KvfImageSettings& image, ListWriter& out) {
    const OnlineTurbidity& t = image.onlineTurbidity;
    out.integer("turbidity_correction", t.turbidity_correction);
    for (int i = 0; i < 8; ++i) {
        out.real(num("reflection_a_led", i), t.reflection_a_led[i]);
        out.real(num("reflection_b_led", i), t.reflection_b_led[i]);
        out.real(num("mitigation_led", i), t.mitigation_led[i]);
    }
}

void compensationTurbidity(const KvfImageSettings& image, ListWriter& out) {
    const CompensationTurbidity& t = image.compensationTurbidity;
    out.integer("turbidity_correction", t.turbidity_correction);
    out.real("turbidity_offset", t.turbidity_offset);
    out.real("turbidity_gradient", t.turbidity_gradient);
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 8; ++i) {
            // The name puts the LED before the detector while the table is indexed by detector
            // first: d = 1, i = 4 lists [1][4] as turbidity_compensation_a_led4_det1.
            out.real(num("turbidity_compensation_a_led", i, num("_det", d)), t.turbidity_compensation_a_led[d][i]);
            out.real(num("turbidity_compensation_b_led", i, num("_det", d)), t.turbidity_compensation_b_led[d][i]);
        }
}

// Bits 8 to 10 of the data flags hold the profile number, for example 3 for 0x310. The mask keeps
// the result within 0 to 7, so it can index the eight benthos profiles without a further check.
int selectedProfile(const KvfImageSettings& image) { return (image.dataflags >> 8) & 7; }

// --- two-detector block -----------------------------------------------------------------

class TwoDetectorBlock {
public:
    // Reads the block's fields at fixed byte offsets. Only a pointer is kept, so the image must
    // outlive this object. No index is checked: the accessors expect a detector of 0 or 1, an LED
    // of 0 to 7 and a class below 20, the number of class places in the block.
    explicit TwoDetectorBlock(const KvfImageSettings& image) : m_b(image.twoDetectorBlock.data()) {}
    std::int32_t autofit() const { return loadI32(m_b + 0); }
    std::int32_t joinkvf() const { return loadI32(m_b + 4); }
    std::int32_t capabilities2() const { return loadI32(m_b + 8); }
    int useforfit(int c) const { return m_b[40 + c]; }
    int isys(int c) const { return m_b[60 + c]; }
    // The class name up to its zero byte, at most the 20 bytes of its field.
    std::string className(int c) const {
        const char* p = reinterpret_cast<const char*>(m_b + 80 + 20 * c);
        // A name that fills its field has no zero byte; the bounded length keeps it from running
        // on into the name of the next class.
        return cp1252::toUtf8(std::string_view(p, strnlen(p, 20)));
    }
    int da16(int l) const { return loadU16(m_b + 480 + 2 * l); }
    double offsetLed(int d, int l) const { return loadF32(m_b + 544 + 4 * (8 * d + l)); }
    double offsetYsLed(int d, int l) const { return loadF32(m_b + 672 + 4 * (8 * d + l)); }
    // Each pair of detector and LED has a row of 20 floats, one per class. For d = 1, l = 2, c = 3
    // the entry is 10 * 20 + 3 = 203, which lies at byte 800 + 812 = 1612.
    double fingerprint(int d, int l, int c) const { return loadF32(m_b + 800 + 4 * ((8 * d + l) * 20 + c)); }
    double stddev(int d, int l, int c) const { return loadF32(m_b + 3360 + 4 * ((8 * d + l) * 20 + c)); }

private:
    const std::uint8_t* m_b;
};

// General settings come from the image's fields; the class tables, the LED offsets and the da16
// values come from the two-detector block, as does the capabilities2 that is listed. Twelve of the
// block's 20 class places are written. The image is not const because the wavelength of LED 0 may
// be replaced.
void twoDetectorList(KvfImageSettings& image, ListWriter& out) {
    const TwoDetectorBlock block(image);
    out.integer("dataflags", image.dataflags);
    out.integer("capabilities", image.capabilities);
    out.integer("sversion", image.sversion);
    out.integer("warmup", image.warmup);
    out.integer("minterval", image.minterval);
    out.integer("mcount", image.mcount);
    out.integer("maxiter", image.maxiter);
    out.integer("ledmtime", image.ledmtime);
    out.integer("mtype", image.mtype);
    out.integer("sendresults", image.sendresults);
    out.integer("mduration", image.mduration);
    out.integer("powerdown", image.powerdown);
    out.integer("storeresults", image.storeresults);
    out.integer("autostart", image.autostart);
    out.integer("airpressure", image.airpressure);
    out.integer("pressure_offset", image.pressure_offset);
    out.real("pressure_gradient", image.pressure_gradient);
    out.integer("templed_offset", image.templed_offset);
    out.real("templed_gradient", image.templed_gradient);
    out.integer("tempsens_offset", image.tempsens_offset);
    out.real("tempsens_gradient", image.tempsens_gradient);
    out.real("trans_offset", image.trans_offset);
    out.real("trans_gradient", image.trans_gradient);
    out.integer("sampletemp_offset", image.sampletemp_offset);
    out.real("sampletemp_gradient", image.sampletemp_gradient);
    out.real("transcoeff", image.transcoeff);
    for (int l = 0; l < 8; ++l) out.real(num("req_led", l), image.req_led[l]);
    for (int l = 0; l < 8; ++l) out.integer(num("da16_led", l, "_m0"), block.da16(l));
    for (int i = 0; i < 11; ++i) out.real(num("led_tempcorr", i), image.led_tempcorr[i]);
    for (int i = 0; i < 11; ++i) out.real(num("sens_tempcorr", i), image.sens_tempcorr[i]);
    for (int c = 0; c < 12; ++c) {
        out.text(num("algaename", c), block.className(c));
        out.integer(num("useforfit", c), block.useforfit(c));
        out.integer(num("isys", c), block.isys(c));
        const std::string cls = num("_class", c);
        for (int l = 0; l < 8; ++l) {
            for (int d = 0; d < 2; ++d) {
                const std::string det = num("_det", d, "_m0");
                out.real(num("fingerprint_led", l, cls + det), block.fingerprint(d, l, c));
                out.real(num("stddev_led", l, cls + det), block.stddev(d, l, c));
                // The offsets and wavelengths depend on the LED but not on the class. They are
                // written in the pass of the first class only, otherwise each would appear twelve
                // times.
                if (c == 0) {
                    out.real(num("offset_led", l, det), block.offsetLed(d, l));
                    out.real(num("offset_ys_led", l, det), block.offsetYsLed(d, l));
                }
            }
            if (c == 0) {
                // A wavelength of 0 for LED 0, which is also its default, becomes 700 nm. The
                // change is made in the image and not just in the list, so whatever reads the
                // image later sees 700 as well.
                if (l == 0 && image.wavelength_led[0] == 0) image.wavelength_led[0] = 700;
                out.integer(num("wavelength_led", l), image.wavelength_led[l]);
            }
        }
        // Eight cell factors are kept; the further classes have the factor's start value.
        out.real(num("cellfactor_class", c), c < 8 ? image.cellfactor_class[c] : 1.0);
    }
    if (!image.calibrationdate.empty()) out.text("calibrationdate", image.calibrationdate);
    out.real("global_corrfac", image.global_corrfac);
    out.real("salinity", image.salinity);
    out.integer("ledminterval", image.ledminterval);
    out.integer("serial", image.serial);
    if (image.profilesLoaded) {
        for (int p = 0; p < 8; ++p) {
            out.text(num("benthos_profilename_", p), image.benthos.profileName[p]);
            for (int m = 0; m < 8; ++m) {
                // The empty prefix leaves the bare indexes, profile first and then class: p = 2, m
                // = 5 gives 2_5 and the name benthos_expfac2_5. All eight profiles are listed
                // here, not just the selected one.
                const std::string idx = num("", p, num("_", m));
                out.real("benthos_expfac" + idx, image.benthos.benthos_expfac[p][m]);
                out.real("benthos_lincoeff" + idx, image.benthos.benthos_lincoeff[p][m]);
            }
        }
    }
    // Bit 0x1 marks an online analyser; with it set, this list carries no turbidity rows.
    if (!(image.capabilities & 0x1)) twoDetectorTurbidity(image, out);
    out.integer("autofit", block.autofit());
    out.integer("joinkvf", block.joinkvf());
    out.integer("capabilities2", block.capabilities2());
}

// --- lists from a memory image -----------------------------------------------------------

// The layout of an image; a layout that does not parse is logged and gives what was read of it.
void loadLayout(SchemaListe& schema, const std::string& text, const char* function) {
    try {
        schema.loadFromString(text);
    } catch (const YXOLiteException& e) {
        ZYN_LOG(LoggerInterface::WARN, function, std::string("Parameterlayout fehlerhaft: ") + e.what());
    }
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The big-endian word of parameter n, 0 beyond the image.
unsigned wordAt(const std::string& image, std::size_t n) {
    // Both bytes of the word must lie inside the image. With 928 bytes the last word is n = 463,
    // at bytes 926 and 927, and n = 464 gives 0. Callers cannot tell such a 0 from a stored one.
    if (2 * n + 1 >= image.size()) return 0;
    return (static_cast<unsigned>(static_cast<unsigned char>(image[2 * n])) << 8) |
           static_cast<unsigned char>(image[2 * n + 1]);
}

// Keeps one pair per name: a later pair's value replaces the first one in its place.
void dropRepeatedNames(NamedValueList& list, std::size_t from) {
    // Maps each name to its place in the kept list. The pairs A=1, B=2, A=3 become A=3, B=2. Pairs
    // before the start index are neither compared nor changed, even if they carry the same name.
    std::unordered_map<std::string, std::size_t> first;
    NamedValueList kept;
    kept.reserve(list.size() - from);
    for (std::size_t i = from; i < list.size(); ++i) {
        // The map copies the name before the pair is moved away. The stored index is the place the
        // pair takes if the name is new; for a known name emplace changes nothing and returns the
        // earlier entry.
        auto [it, fresh] = first.emplace(list[i].first, kept.size());
        if (fresh)
            kept.push_back(std::move(list[i]));
        else
            kept[it->second].second = std::move(list[i].second);
    }
    list.resize(from);
    for (auto& p : kept) list.push_back(std::move(p));
}

// compare clips the range to the length of the string, so a name shorter than the prefix is just
// unequal and needs no length test.
bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

// Apart from the capabilities, these fields are not touched by resetForFileRead, so they stand as
// the last read that filled them left them.
void buildHeaderParameterList(const KvfImageSettings& image, NamedValueList& list) {
    ListWriter out(list);
    out.integer("serial", image.serial);
    out.integer("ledminterval", image.ledminterval);
    out.integer("minterval", image.minterval);
    out.integer("mcount", image.mcount);
    out.integer("maxiter", image.maxiter);
    out.integer("ledmtime", image.ledmtime);
    out.integer("mtype", image.mtype);
    out.integer("sendresults", image.sendresults);
    out.integer("mduration", image.mduration);
    out.integer("powerdown", image.powerdown);
    out.integer("storeresults", image.storeresults);
    out.integer("autostart", image.autostart);
    out.integer("sversion", image.sversion);
    out.integer("warmup", image.warmup);
    out.integer("capabilities", image.capabilities);
}

// Lists da_led whether or not settingsRead is set, unlike buildParameterListFromMemory, which asks
// for that flag first.
void buildSettingsParameterList(const KvfImageSettings& image, NamedValueList& list) {
    ListWriter out(list);
    out.integer("airpressure", image.airpressure);
    out.integer("pressure_offset", image.pressure_offset);
    out.integer("templed_offset", image.templed_offset);
    out.integer("tempsens_offset", image.tempsens_offset);
    out.real("templed_gradient", image.templed_gradient);
    out.real("tempsens_gradient", image.tempsens_gradient);
    out.real("trans_offset", image.trans_offset);
    out.real("trans_gradient", image.trans_gradient);
    out.real("transcoeff", image.transcoeff);
    out.real("pressure_gradient", image.pressure_gradient);
    out.integer("sampletemp_offset", image.sampletemp_offset);
    out.real("sampletemp_gradient", image.sampletemp_gradient);
    for (int i = 0; i < 8; ++i) out.integer(num("da_led", i), image.da_led[i]);
    for (int i = 0; i < 8; ++i) out.real(num("req_led", i), image.req_led[i]);
    for (int i = 0; i < 11; ++i) out.real(num("led_tempcorr", i), image.led_tempcorr[i]);
    for (int i = 0; i < 11; ++i) out.real(num("sens_tempcorr", i), image.sens_tempcorr[i]);
}

// The loop index i stands for a class in the names, fit switches, cell factors and benthos values,
// and for an LED in the fingerprints, offsets and wavelengths. One loop can serve both because
// there are eight of each; a change to either count means splitting it.
void buildClassParameterList(KvfImageSettings& image, NamedValueList& list) {
    ListWriter out(list);
    const int profile = selectedProfile(image);
    for (int i = 0; i < 8; ++i) {
        out.text(num("algaename", i), image.algaename[i]);
        out.integer(num("useforfit", i), image.useforfit[i]);
        out.integer(num("isys", i), image.isys[i]);
        for (int j = 0; j < 8; ++j) {
            // The table is indexed by class first and the name by LED first: i = 2, j = 5 lists
            // fingerprint[5][2] as fingerprint_led2_class5.
            out.real(num("fingerprint_led", i, num("_class", j)), image.fingerprint[j][i]);
            out.real(num("stddev_led", i, num("_class", j)), image.stddev[j][i]);
        }
        out.real(num("offset_led", i), image.offset_led[i]);
        out.real(num("offset_ys_led", i), image.offset_ys_led[i]);
        // The replacement by 700 nm is left out for online analysers, which keep a 0. It must come
        // before the next line, which lists the value from the image.
        if (i == 0 && image.wavelength_led[0] == 0 && !(image.capabilities & 0x1)) image.wavelength_led[0] = 700;
        out.integer(num("wavelength_led", i), image.wavelength_led[i]);
        out.real(num("cellfactor_class", i), image.cellfactor_class[i]);
        if (image.profilesLoaded) {
            // Only the selected profile is listed. Its values carry the index 0 whatever its
            // number is, and the class comes first in the name: with profile 3 selected, class 5
            // is read from [3][5] and listed as benthos_expfac5_0.
            out.real(num("benthos_expfac", i, "_0"), image.benthos.benthos_expfac[profile][i]);
            out.real(num("benthos_lincoeff", i, "_0"), image.benthos.benthos_lincoeff[profile][i]);
        }
    }
    if (image.profilesLoaded) out.text("benthos_profilename_0", image.benthos.profileName[profile]);
    out.real("global_corrfac", image.global_corrfac);
    out.real("salinity", image.salinity);
    out.integer("dataflags", image.dataflags);
    const bool online = image.capabilities & 0x1;
    const bool variantBits = (image.capabilities2 & 0xE) != 0;
    // An instrument that is not online gets the probe rows. An online analyser gets its own rows
    // if bits 0x2, 0x4 and 0x8 of capabilities2 are all clear, and the compensation rows if one of
    // them is set together with capability 0x1000. With such a bit but without 0x1000 no turbidity
    // rows are written.
    if (!online)
        probeTurbidity(image, out);
    else if (!variantBits)
        onlineTurbidity(image, out);
    else if (image.capabilities & 0x1000)
        compensationTurbidity(image, out);
    if (!image.calibrationdate.empty()) out.text("calibrationdate", image.calibrationdate);
}

void buildHadrellParameterList(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list) {
    // A probe memory image takes precedence over the two-detector block. The return keeps the two
    // sources apart, since nothing on this path would remove the names they share.
    if (memory.holdsProbeImage()) {
        buildParameterListFromMemory(image, memory, list);
        return;
    }
    ListWriter out(list);
    twoDetectorList(image, out);
}

namespace {

// A probe image's parameter memory read through its layout.
struct MemoryImage {
    // The bytes and the schema are references and must outlive this object; block and length
    // describe the same string. The schema is not const because looking up a value moves its
    // cursor.
    const std::string& bytes;
    const unsigned char* block;
    unsigned length;
    SchemaListe& schema;

    bool number(const std::string& name, double& v) const { return schema.getDoubleValue(name, block, length, &v); }
    bool text(const std::string& name, std::string& t) const {
        return schema.getTextValue(name, bytes.data(), length, &t);
    }
};

// The wavelengths (0 keeps the image's) and algae names of the memory into the image.
void readLedTexts(KvfImageSettings& image, const MemoryImage& m) {
    for (int i = 0; i < 8; ++i) {
        double v = 0;
        // An entry missing from the layout is treated like a 0: LED 2 keeps 525 nm if that is what
        // the image holds.
        if (m.number(num("wavelength_led", i), v) && v != 0) image.wavelength_led[i] = static_cast<std::int32_t>(v);
        std::string name;
        if (m.text(num("algaename", i), name)) image.algaename[i] = cp1252::toUtf8(name);
    }
}

// The layout's entries not listed: the F0/Fm offsets without the capability, the air pressure
// from the first data before version 275.
std::vector<std::string> excludedNames(const KvfImageSettings& image, const MemoryImage& m) {
    // Without capability 0x10 this comes to 32 names, four families for eight LEDs.
    std::vector<std::string> excluded;
    if (!(image.capabilities & 0x10))
        for (int i = 0; i < 8; ++i)
            for (const char* fam : {"f0offset_led", "f0offset_ys_led", "fmoffset_led", "fmoffset_ys_led"})
                excluded.push_back(num(fam, i));
    double sversion = 0;
    // The version is the one stored in the memory, not the image's sversion. If the layout has no
    // such entry, the air pressure entry stays in the list.
    if (m.number("sversion", sversion) && sversion < 275) excluded.emplace_back("airpressurefromfirstdata");
    return excluded;
}

// Every entry of the layout but the wavelengths, the capabilities and the excluded ones; true
// when the data flags are to be listed (an entry "dataflags…" or a probe).
bool writeLayoutValues(const KvfImageSettings& image, const MemoryImage& m, ListWriter& out) {
    const std::vector<std::string> excluded = excludedNames(image, m);
    auto isExcluded = [&](const std::string& n) {
        return std::find(excluded.begin(), excluded.end(), n) != excluded.end();
    };
    bool dataflagsMark = !(image.capabilities & 0x1);
    for (SchemaEntry* e = m.schema.getFirstEntry(); e != SchemaListe::getEndEntry(); e = m.schema.getNextEntry()) {
        const std::string name = e->name;  // the readers move the cursor, not the entries
        // An entry named exactly dataflags is still written below with the memory's value. The
        // value from the image, appended later, replaces it when the repeats are dropped.
        if (startsWith(name, "dataflags")) dataflagsMark = true;
        // Wavelengths and capabilities are left to buildParameterListFromMemory, which lists them
        // from the image once the memory's wavelengths and the extra capability bit have been
        // merged in.
        if (startsWith(name, "wavelength_led") || name == "capabilities" || isExcluded(name)) continue;
        if (e->type == SchemaListe::Str) {
            std::string text;
            if (m.text(name, text)) out.text(name, cp1252::toUtf8(text));
        } else if (e->type >= SchemaListe::U8 && e->type <= SchemaListe::F64BE) {
            double v = 0;
            // An entry that cannot be read from the image is left out, not listed as 0.
            if (!m.number(name, v)) continue;
            // This relies on the order of the type values in SchemaListe, with the floating types
            // after the integers. Integers arrive as a double too, which holds any 32-bit value
            // exactly, so the cast back loses nothing for them.
            if (e->type >= SchemaListe::F32LE)
                out.real(name, v);
            else
                out.value(name, numtext::integerVariant(static_cast<std::int64_t>(v)));
        }
    }
    return dataflagsMark;
}

// The data flags the parameters 463, 464 and 471 and the Y offsets set.
void setDataFlags(KvfImageSettings& image, const KvfParameterMemory& memory, const MemoryImage& m) {
    const int count = memory.parameterCount;
    // Below sversion 110 the parameters 463, 464 and 471 are not consulted, and the four flags
    // cleared next stay clear.
    const bool current = image.sversion >= 110;
    // Clearing first keeps a flag of an earlier read from surviving. The other bits stay, among
    // them bits 8 to 10 with the profile number that writeClassesAndTurbidity needs.
    image.dataflags &= ~(0x2 | 0x4 | 0x10 | 0x40);
    // The sense is reversed for this parameter: a 0 sets the flag, while 464 and 471 set theirs
    // when they are not 0.
    if (count >= 463 && current && wordAt(m.bytes, 463) == 0) image.dataflags |= 0x2;
    if (count >= 464 && current && wordAt(m.bytes, 464) != 0) image.dataflags |= 0x4;
    if (count >= 471 && current && wordAt(m.bytes, 471) != 0) image.dataflags |= 0x10;
    // Flag 0x40 depends on flag 0x10 as just set, so this test has to stay below that line. One
    // offset other than 0 is enough, hence the early break.
    if (count >= 481 && (image.dataflags & 0x10)) {
        for (int i = 0; i < 8; ++i) {
            double v = 0;
            if (m.number(num("offset_ys_led", i), v) && v != 0) {
                image.dataflags |= 0x40;
                break;
            }
        }
    }
}

// The class factors, the selected benthos profile, the corrections and the turbidity rows.
void writeClassesAndTurbidity(const KvfImageSettings& image, ListWriter& out) {
    const int profile = selectedProfile(image);
    for (int i = 0; i < 8; ++i) {
        out.real(num("cellfactor_class", i), image.cellfactor_class[i]);
        if (image.profilesLoaded) {
            out.real(num("benthos_expfac", i, "_0"), image.benthos.benthos_expfac[profile][i]);
            out.real(num("benthos_lincoeff", i, "_0"), image.benthos.benthos_lincoeff[profile][i]);
        }
    }
    if (image.profilesLoaded) out.text(num("benthos_profilename", profile), image.benthos.profileName[profile]);
    out.real("global_corrfac", image.global_corrfac);
    out.real("salinity", image.salinity);

    const bool online = image.capabilities & 0x1;
    // The choice differs from buildClassParameterList. A probe gets the two-detector rows as soon
    // as any bit of capabilities2 is set, and an online analyser with one of the bits in 0xE gets
    // the compensation rows without regard to capability 0x1000.
    if (!online && image.capabilities2 == 0)
        probeTurbidity(image, out);
    else if (!online)
        twoDetectorTurbidity(image, out);
    else if ((image.capabilities2 & 0xE) == 0)
        onlineTurbidity(image, out);
    else
        compensationTurbidity(image, out);
}

}  // namespace

// Writes the memory's values first and those of the image after them, because dropRepeatedNames
// lets the later pair win. A step that changes the image has to run before the line that lists the
// changed field.
void buildParameterListFromMemory(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list) {
    constexpr const char* kFunction = "CKVFImporter::buildParameterListFromMemory";
    const std::string& bytes = memory.probeParameterImage;
    const unsigned char* block = bytesOf(bytes);
    // Marks where this builder's pairs begin, so that dropping repeats at the end spares what the
    // caller had already put into the list.
    const std::size_t start = list.size();
    ListWriter out(list);

    SchemaListe schema;
    loadLayout(schema, memory.probeSchema, kFunction);
    schema.setDataSize(memory.probeDataSize());
    const MemoryImage m{bytes, block, static_cast<unsigned>(bytes.size()), schema};

    // Has to come before the wavelengths are listed below, since they are taken from the image and
    // not from the layout.
    readLedTexts(image, m);
    const bool dataflagsMark = writeLayoutValues(image, m, out);
    for (int i = 0; i < 8; ++i) {
        out.integer(num("wavelength_led", i), image.wavelength_led[i]);
        // Without settingsRead the image's da_led values are not the instrument's, so they are
        // left out and any the layout supplied stay in force.
        if (image.settingsRead) out.integer(num("da_led", i), image.da_led[i]);
    }
    // The fixed 1000 replaces an air pressure from the layout: a stored 987 keeps its place in the
    // list but ends up as 1000.
    out.integer("airpressure", 1000);
    // The size test guards the four bytes read at offset 8. The capability has to be added before
    // the next line lists the capabilities; it is only ever added here, not removed.
    if (bytes.size() >= 12 && (loadU32(block + 8) & 0x20000)) image.capabilities |= 0x200;
    out.integer("capabilities", image.capabilities);

    // Works on the image's flags and therefore precedes the line that lists them.
    setDataFlags(image, memory, m);
    if (dataflagsMark) out.integer("dataflags", image.dataflags);

    // Belongs before the class and turbidity rows, which are written from the image's fields.
    readExtParaFromImage(image, memory);
    writeClassesAndTurbidity(image, out);
    dropRepeatedNames(list, start);
}

void buildHandheldHeaderList(const KvfImageSettings& image, NamedValueList& list) {
    ListWriter out(list);
    out.integer("serial", image.serial);
    out.integer("minterval", image.minterval);
    out.integer("mtype", image.mtype);
    out.integer("mduration", image.mduration);
    out.integer("warmup", image.warmup);
    out.integer("dataerror", image.dataerror);
}

void buildHandheldLedList(const KvfImageSettings& image, NamedValueList& list) {
    ListWriter out(list);
    // Four of the eight places are listed for the handhelds, matching the four LEDs of their class
    // list.
    for (int i = 0; i < 4; ++i) out.real(num("req_led", i), image.req_led[i]);
}

void buildHandheldClassList(const KvfImageSettings& image, NamedValueList& list) {
    ListWriter out(list);
    out.text("algaename0", image.algaename[0]);
    for (int c = 0; c < 4; ++c) {
        // The handhelds read the table's first index as the LED.
        for (int led = 0; led < 4; ++led) out.real(num("fingerprint_led", led, num("_class", c)), image.fingerprint[led][c]);
        // Here c counts LEDs, whereas in the fingerprint names above it counts classes; both run
        // to four.
        out.real(num("offset_led", c), image.offset_led[c]);
        out.integer(num("wavelength_led", c), image.wavelength_led[c]);
    }
    out.integer("capabilities", image.capabilities);
    out.integer("dataflags", image.dataflags);
}

// Lists the layout's numbers first and then a few fixed names and image fields. The image is only
// read here, unlike in buildParameterListFromMemory, so neither wavelengths nor flags are taken
// over from the memory.
void buildHandheldParameterListFromMemory(const KvfImageSettings& image, const KvfParameterMemory& memory,
                                          NamedValueList& list) {
    const std::string& bytes = memory.handheldParameterImage;
    const auto length = static_cast<unsigned>(bytes.size());
    ListWriter out(list);
    SchemaListe schema;
    loadLayout(schema, memory.handheldSchema, "CKVFImporter::buildHandheldParameterListFromMemory");
    for (SchemaEntry* e = schema.getFirstEntry(); e != SchemaListe::getEndEntry(); e = schema.getNextEntry()) {
        const std::string name = e->name;
        double v = 0;
        // Each accepted type is named, in place of the range test used for the probes, because the
        // handhelds' integers are big-endian while both byte orders are accepted for floating
        // values.
        switch (e->type) {
            case SchemaListe::U8:
            case SchemaListe::I8:
            case SchemaListe::U16BE:
            case SchemaListe::I16BE:
            case SchemaListe::U32BE:
            case SchemaListe::I32BE:
                if (schema.getDoubleValue(name, bytesOf(bytes), length, &v))
                    out.value(name, numtext::integerVariant(static_cast<std::int64_t>(v)));
                break;
            case SchemaListe::F32LE:
            case SchemaListe::F32BE:
            case SchemaListe::F64LE:
            case SchemaListe::F64BE:
                if (schema.getDoubleValue(name, bytesOf(bytes), length, &v)) out.real(name, v);
                break;
            default: break;  // little-endian integers and texts are not the handhelds' values
        }
    }
    out.text("algaename0", image.algaename[0]);
    // The names of classes 1 and 2 are fixed; only the first class takes its name from the image.
    out.text("algaename1", "Green Algae");
    out.text("algaename2", "Diatoms");
    out.integer("dataerror", image.dataerror);
    out.integer("capabilities", image.capabilities);
    out.integer("dataflags", image.dataflags);
}

void buildHandheldParameterList(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list) {
    if (memory.holdsHandheldImage()) {
        buildHandheldParameterListFromMemory(image, memory, list);
        return;
    }
    // The three lists share no names, so together they form the set without a pass that drops
    // repeats.
    buildHandheldHeaderList(image, list);
    buildHandheldLedList(image, list);
    buildHandheldClassList(image, list);
}

// The memory image, when there is one, supplies the whole set. Otherwise the header, settings and
// class lists are joined; their names do not overlap.
void buildParameterList(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list) {
    if (memory.holdsProbeImage()) {
        buildParameterListFromMemory(image, memory, list);
        return;
    }
    buildHeaderParameterList(image, list);
    buildSettingsParameterList(image, list);
    buildClassParameterList(image, list);
}

// Adds nothing of its own: the choice between memory and two-detector block is made in the
// function it calls.
void buildParameterListTwoDetector(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list) {
    buildHadrellParameterList(image, memory, list);
}

void buildParameterListMemoryOnly(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list) {
    // There is no fallback to the image's fields here. Without a probe image the list stays as it
    // came, which means empty when buildFamilyParameterList calls.
    if (memory.holdsProbeImage()) buildParameterListFromMemory(image, memory, list);
}

NamedValueList buildFamilyParameterList(KvfImageSettings& image, const KvfParameterMemory& memory) {
    NamedValueList list;
    // The family follows from deviceKind and capabilities2, so both must be set in the image
    // before this call. The image is passed on as changeable, and the caller sees the wavelengths,
    // names and flags the chosen builder sets in it.
    switch (kvfUnitFamily(image.deviceKind, image.capabilities2).parameterList) {
        case KvfParameterList::Kavrelscope: buildParameterList(image, memory, list); break;
        case KvfParameterList::Hadrell: buildParameterListTwoDetector(image, memory, list); break;
        case KvfParameterList::MemoryOnly: buildParameterListMemoryOnly(image, memory, list); break;
        case KvfParameterList::Handheld: buildHandheldParameterList(image, memory, list); break;
    }
    return list;
}
