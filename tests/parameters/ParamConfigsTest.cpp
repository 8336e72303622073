/*
 * Checks the parameter layouts that paramConfigText returns for each unit, after SchemaListe has
 * parsed them into entries with a name, an offset and a type. The first test compares each layout
 * as a whole with the facts in kLayouts, and its names with the catalogue in the fixture's
 * database. The second looks up selected parameters by name and checks where they sit. The third
 * reads values out of the demo connection's memory through the kv layout. typeText turns an
 * entry's type into the short spelling that the tables use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "comm/KVDemoConnectionFactory.h"
#include "parameters/ParamConfigs.h"
#include "parameters/SchemaListe.h"
#include "services/MfcParamSchemaLoader.h"
#include "support/FacadeFixture.h"

namespace {

struct LayoutFacts {
    const char* unit;
    int resourceId;
    std::size_t entries;
    // Compared with coveredBytes(). For mnd the last entry, paramsetname, starts at 2022 and is 25
    // bytes long, and 2022 + 25 gives the 2047 of its row.
    std::size_t covered;
    std::set<std::string> types;
};

// wz and brund name the same resource, 399, so their rows must agree. nqu has its own resource,
// 395, with the same facts, because its text equals that of wz.
const LayoutFacts kLayouts[] = {
    {"mnd", 196, 279, 2047, {"u8", "u16be", "i16be", "f32be", "str16", "str20", "str25"}},
    {"yxo", 220, 281, 2047, {"u8", "u16be", "i16be", "f32be", "str16", "str20", "str25"}},
    {"gw", 233, 134, 1535, {"u8", "u16be", "i16be", "i32be", "f32be"}},
    {"wd", 329, 128, 1535, {"u8", "u16be", "i32be"}},
    {"kv", 352, 241, 2047, {"u8", "u16be", "u16le", "i16be", "f32be", "str16", "str20", "str25"}},
    {"hdr", 391, 534, 12340, {"u8", "u16be", "u16le", "i16be", "f32be", "f32le", "str16", "str20", "str25"}},
    {"nqu", 395, 604, 14488, {"u8", "u16be", "u16le", "i16be", "f32be", "f32le", "str16", "str20", "str25"}},
    {"wz", 399, 604, 14488, {"u8", "u16be", "u16le", "i16be", "f32be", "f32le", "str16", "str20", "str25"}},
    {"brund", 399, 604, 14488, {"u8", "u16be", "u16le", "i16be", "f32be", "f32le", "str16", "str20", "str25"}},
};

// The names are indexed by the numeric type, so their order must follow the type constants of
// SchemaListe, with position 0 left blank. Text is handled before the lookup because its length
// belongs to the spelling: a Str entry of length 20 becomes str20.
std::string typeText(const SchemaEntry& e) {
    static const char* const names[] = {"",      "u8",    "i8",    "u16be", "i16be", "u16le", "i16le", "u32be",
                                        "i32be", "u32le", "i32le", "f32le", "f32be", "f64le", "f64be"};
    return e.type == SchemaListe::Str ? "str" + std::to_string(e.textLength) : names[e.type];
}

class ParamConfigsTest : public testsupport::FacadeFixture {
protected:
    std::set<std::string> catalogueNames(const std::string& unit) {
        auto t = facade->getEmptyDataTable();
        t->setSQL(
            "select v.Name from T_Co_ParameterValue v join T_Co_ParameterSet s on v.ID_Co_ParameterSet = "
            "s.ID_Co_ParameterSet join T_Co_Unit u on s.ID_Co_Unit = u.ID_Co_Unit where u.Name = ?");
        t->setSQLParams({Variant(unit)});
        t->setColCount(1);
        // EXPECT instead of ASSERT, because ASSERT returns without a value and does not compile in
        // a function that returns a set.
        EXPECT_TRUE(t->load(conn.get()));
        std::set<std::string> names;
        for (int r = 0; r < t->getRowCount(); ++r) names.insert(t->getAsString(r, 0));
        return names;
    }
};

}  // namespace

TEST_F(ParamConfigsTest, EveryUnitHasItsLayoutWithNamesOfItsCatalogue) {
    for (const LayoutFacts& f : kLayouts) {
        SCOPED_TRACE(f.unit);
        EXPECT_EQ(MfcParamSchemaLoader::resourceId(f.unit), f.resourceId);
        std::string text = paramConfigText(f.unit);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find('\r'), std::string::npos);
        SchemaListe s;
        ASSERT_TRUE(s.loadFromString(text));
        EXPECT_EQ(s.size(), f.entries);
        EXPECT_EQ(s.coveredBytes(), f.covered);
        std::set<std::string> types, names;
        std::set<std::string> catalogue = catalogueNames(f.unit);
        // Gaps between entries are allowed, overlaps are not. In mnd, fingerprint_led0_class0
        // takes four bytes at 404 and so ends at 408, exactly where fingerprint_led0_class1
        // starts.
        int lastEnd = 0;
        for (SchemaEntry* e = s.getFirstEntry(); e; e = s.getNextEntry()) {
            types.insert(typeText(*e));
            EXPECT_TRUE(names.insert(e->name).second) << "twice: " << e->name;
            EXPECT_TRUE(catalogue.count(e->name)) << "not in the catalogue: " << e->name;
            EXPECT_GE(e->offset, lastEnd) << e->name;  // ascending, no overlap
            lastEnd = e->offset + SchemaListe::typeWidth(e->type, e->textLength);
        }
        EXPECT_EQ(types, f.types);
    }
    EXPECT_EQ(paramConfigText("wz"), paramConfigText("nqu"));
    EXPECT_EQ(paramConfigText("vq"), "");
}

TEST_F(ParamConfigsTest, TellingRowsSitWhereTheInstrumentsKeepThem) {
    struct Row {
        const char* units;
        int offset;
        const char* type;
        const char* name;
    };
    // In hdr and nqu the offsets of det1 start 32 bytes after those of det0 (8308 - 8276), room
    // for eight f32le values, and the fingerprints of led1 start 80 bytes after those of led0
    // (8612 - 8532), room for twenty.
    const Row rows[] = {
        {"gw wd", 0, "u8", "display_contrast"},
        {"mnd yxo kv hdr nqu", 12, "u16be", "sversion"},
        {"mnd yxo kv hdr nqu", 18, "u16be", "serial"},
        {"mnd yxo kv", 244, "str20", "algaename0"},
        {"hdr nqu", 1464, "str20", "algaename0"},
        {"mnd yxo kv", 404, "f32be", "fingerprint_led0_class0"},
        {"mnd yxo kv", 408, "f32be", "fingerprint_led0_class1"},
        {"mnd yxo kv hdr nqu", 1388, "str16", "calibrationdate"},
        {"kv hdr", 1406, "u16le", "joinkvf"},
        {"gw wd", 1533, "u16be", "mdataidx"},
        {"gw wd", 1520, "u16be", "serial"},
        {"mnd yxo kv hdr nqu", 2022, "str25", "paramsetname"},
        {"hdr nqu", 8276, "f32le", "offset_led0_det0_m0"},
        {"hdr nqu", 8308, "f32le", "offset_led0_det1_m0"},
        {"hdr nqu", 8532, "f32le", "fingerprint_led0_class0_det0_m0"},
        {"hdr nqu", 8612, "f32le", "fingerprint_led1_class0_det0_m0"},
        {"mnd yxo kv hdr nqu", 952, "u16be", "capabilities"},
        {"kv", 962, "f32be", "offset_ys_led0"},
        {"kv hdr yxo", 932, "f32be", "sampletemp_gradient"},
        {"mnd yxo kv hdr nqu", 1212, "u16be", "wavelength_led0"},
    };
    for (const Row& r : rows) {
        std::istringstream units(r.units);
        for (std::string unit; units >> unit;) {
            SchemaListe s;
            s.loadFromString(paramConfigText(unit));
            const SchemaEntry* e = s.findEntry(r.name);
            // Must be fatal, as the next lines dereference the entry.
            ASSERT_NE(e, nullptr) << unit << " " << r.name;
            EXPECT_EQ(e->offset, r.offset) << unit << " " << r.name;
            EXPECT_EQ(typeText(*e), r.type) << unit << " " << r.name;
        }
    }
    // The last entry of the eight-class layouts is the set name.
    for (const char* unit : {"mnd", "yxo", "kv"}) {
        SchemaListe s;
        s.loadFromString(paramConfigText(unit));
        SchemaEntry* last = nullptr;
        for (SchemaEntry* e = s.getFirstEntry(); e; e = s.getNextEntry()) last = e;
        EXPECT_EQ(last->name, "paramsetname") << unit;
    }
}

TEST_F(ParamConfigsTest, TheSimulatedProbeMemoryReadsThroughTheKavrelscopeLayout) {
    std::string memory = CKVDemoDataFactory().getParameterMemory();
    SchemaListe s;
    s.loadFromString(paramConfigText("kv"));
    // This gives 1406 bytes, which is exactly the offset of joinkvf in this layout. That parameter
    // therefore lies just behind the data, and its read at the end of the test must fail.
    s.setDataSize(2 * 702 + 2);
    auto number = [&](const char* name) {
        // NAN equals no number, so a read that fails without setting v also fails the comparison
        // made with it.
        double v = NAN;
        EXPECT_TRUE(s.getDoubleValue(name, reinterpret_cast<const unsigned char*>(memory.data()), 4096, &v)) << name;
        return v;
    };
    auto text = [&](const char* name) {
        std::string t;
        EXPECT_TRUE(s.getTextValue(name, memory.data(), 4096, &t)) << name;
        return t;
    };
    EXPECT_EQ(number("sversion"), 227);
    EXPECT_EQ(number("serial"), 1709);
    EXPECT_EQ(number("capabilities"), 0);
    EXPECT_EQ(number("ledmtime"), 10);
    EXPECT_NEAR(number("trans_gradient"), 0.283359, 1e-6);
    EXPECT_NEAR(number("sampletemp_gradient"), 0.084952, 1e-6);
    EXPECT_EQ(number("sampletemp_offset"), 118);
    EXPECT_EQ(number("wavelength_led0"), 700);
    EXPECT_EQ(number("wavelength_led7"), 470);
    // 12.5 is exact in a 32-bit float, so it can be compared for equality, unlike the gradients
    // above.
    EXPECT_EQ(number("offset_ys_led0"), 12.5);
    EXPECT_EQ(text("algaename0"), "Green Algae");
    EXPECT_EQ(text("algaename7"), "Yellow substances");
    // Erased memory behind the last parameter: no set name.
    EXPECT_EQ(text("paramsetname"), "");
    double v;
    EXPECT_FALSE(s.getDoubleValue("joinkvf", reinterpret_cast<const unsigned char*>(memory.data()), 4096, &v));
}
