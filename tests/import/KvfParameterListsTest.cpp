/*
 * Checks which names and values the parameter-list builders produce from a KvfImageSettings and an
 * optional KvfParameterMemory. The tests fill these two by hand, run a builder and look entries up
 * by name, position or count. buildParameterList and buildParameterListFromMemory are also reached
 * directly, while buildFamilyParameterList picks the list that suits the image's device kind, its
 * capabilities and the memory layout at hand. The builders write to the image too, filling in
 * defaults and derived flags, so an image reused for a second call carries the results of the
 * first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ValueListSupport.h"
#include "comm/KVDemoConnectionFactory.h"
#include "import/KvfParameterLists.h"
#include "parameters/ParamConfigs.h"

using namespace testsupport;

namespace {

std::size_t count(const NamedValueList& list, const std::string& prefix) {
    std::size_t n = 0;
    // A search that starts at position 0 can match only at the front of the name, so this is a
    // prefix test; the bool adds 1 or 0 to the sum.
    for (const auto& [name, v] : list) n += name.rfind(prefix, 0) == 0;
    return n;
}

// The image is taken by non-const reference because the builder changes it: the first test below
// finds the 700 that was put in place of a zero wavelength.
NamedValueList kavrelscopeList(KvfImageSettings& image) {
    NamedValueList list;
    buildParameterList(image, KvfParameterMemory{}, list);
    return list;
}

// The position is a byte offset into the block, not a float index. The four bytes go in as the
// host stores them, and memcpy needs no alignment there.
void putF32(KvfImageSettings& image, std::size_t at, float v) { std::memcpy(&image.twoDetectorBlock[at], &v, 4); }

// Parameter n occupies bytes 2n and 2n + 1, high byte first, while the layouts give byte offsets:
// parameter 6 is the entry at 12. The value 274 (0x0112) puts 0x01 at byte 12 and 0x12 at byte 13.
void putWordBE(std::string& image, std::size_t parameter, unsigned v) {
    image[2 * parameter] = static_cast<char>(v >> 8);
    image[2 * parameter + 1] = static_cast<char>(v);
}

// A probe memory with its own little layout.
KvfParameterMemory memoryWith(const std::string& layout, std::size_t size, int parameterCount) {
    KvfParameterMemory m;
    m.probeSchema = layout;
    // Zero fill makes the words a test does not set read as 0.
    m.probeParameterImage.assign(size, '\0');
    m.parameterCount = parameterCount;
    return m;
}

}  // namespace

TEST(KvfParameterListsTest, KavrelscopeListHasHeaderSettingsClassesAndTurbidity) {
    KvfImageSettings image;
    image.serial = 1234;
    image.fingerprint[3][5] = 0.75;  // class 3, LED 5
    image.wavelength_led[0] = 0;
    NamedValueList list = kavrelscopeList(image);
    // The sum follows the order of the sections, so the index checks fall on section starts: 15
    // entries come before airpressure, and 15 + 50 puts algaename0 at 65. An entry added to one
    // section shifts the later ones.
    EXPECT_EQ(list.size(), 15u + 50u + 184u + 3u + 20u);
    EXPECT_EQ(list.front().first, "serial");
    EXPECT_EQ(list[15].first, "airpressure");
    EXPECT_EQ(list[65].first, "algaename0");
    EXPECT_EQ(valueOf(list, "fingerprint_led5_class3").getAsDouble(), 0.75);
    EXPECT_EQ(valueOf(list, "wavelength_led0").getAsInt(), 700);
    EXPECT_EQ(image.wavelength_led[0], 700);
    EXPECT_EQ(list.back().first, "mitigation_led7");
    EXPECT_FALSE(has(list, "calibrationdate"));
    EXPECT_EQ(count(list, "benthos"), 0u);

    // An empty calibration date gives no entry; a set one goes to the very end of the list.
    image.calibrationdate = "2024-03-01";
    EXPECT_EQ(kavrelscopeList(image).back().first, "calibrationdate");

    // With capability bit 1 a zero wavelength stays 0 in this list instead of becoming 700.
    KvfImageSettings online;
    online.capabilities = 1;
    online.wavelength_led[0] = 0;
    NamedValueList onlineList = kavrelscopeList(online);
    EXPECT_EQ(valueOf(onlineList, "wavelength_led0").getAsInt(), 0);
    EXPECT_TRUE(has(onlineList, "reflection_a_led7"));
}

TEST(KvfParameterListsTest, KavrelscopeTurbidityVariantFollowsTheCapabilities) {
    struct Case {
        int caps, caps2;
        const char* marker;  // a name only that variant has, or null for none
    };
    // capabilities2 refines what bit 1 selects: 1/0 gives the reflection names, while 1/4 leaves
    // turbidity out altogether. turbidity_correction is common to the rows with a marker, so the
    // null row expects it to be missing as well.
    const Case cases[] = {{0, 0, "ftu_poly_a"},
                          {1, 0, "reflection_b_led0"},
                          {0x1001, 2, "turbidity_compensation_b_led7_det1"},
                          {1, 4, nullptr}};
    for (const Case& c : cases) {
        KvfImageSettings image;
        image.capabilities = c.caps;
        image.capabilities2 = c.caps2;
        NamedValueList list = kavrelscopeList(image);
        EXPECT_EQ(has(list, "turbidity_correction"), c.marker != nullptr) << c.caps << "/" << c.caps2;
        if (c.marker) {
            EXPECT_TRUE(has(list, c.marker)) << c.marker;
        }
    }
}

TEST(KvfParameterListsTest, KavrelscopeBenthosTakesTheSelectedProfileAsProfileZero) {
    KvfImageSettings image;
    image.profilesLoaded = true;
    // The selected profile stands above the low byte: 0x301 >> 8 is 3, so row 3 of the profile
    // arrays is the one to be listed.
    image.dataflags = 0x301;
    image.benthos.profileName[3] = "Sand";
    for (int i = 0; i < 8; ++i) image.benthos.benthos_expfac[3][i] = 10 + i;
    NamedValueList list = kavrelscopeList(image);
    // Eight entries show that the other profiles are left out. The first number in a name is the
    // index within the profile, the last is the profile, renumbered to 0: benthos_expfac[3][7] =
    // 17 becomes benthos_expfac7_0.
    EXPECT_EQ(count(list, "benthos_expfac"), 8u);
    EXPECT_EQ(valueOf(list, "benthos_expfac0_0").getAsDouble(), 10);
    EXPECT_EQ(valueOf(list, "benthos_expfac7_0").getAsDouble(), 17);
    EXPECT_EQ(valueOf(list, "benthos_profilename_0").getAsString(), "Sand");
}

TEST(KvfParameterListsTest, HadrellListReadsTheTwoDetectorBlock) {
    KvfImageSettings image;
    image.capabilities = 1;
    image.capabilities2 = 1;
    image.deviceKind = KvfKindProbe;
    image.wavelength_led[0] = 0;
    image.dataflags = 0x500;
    image.twoDetectorBlock[8] = 1;                      // capabilities2
    // Names are 20-byte fields from byte 80, so class 11 starts at 300. Class 10 fills bytes 280
    // to 299 completely, and its reader must stop after 20 characters or it would run on into
    // Cryptophyta.
    std::memcpy(&image.twoDetectorBlock[80 + 20 * 11], "Cryptophyta", 11);
    std::memset(&image.twoDetectorBlock[80 + 20 * 10], 'x', 20);  // no zero byte
    // Words in this block are little-endian, unlike the u16be words of the probe memory: bytes 486
    // and 487 together give 0x1234.
    image.twoDetectorBlock[480 + 2 * 3] = 0x34;
    image.twoDetectorBlock[480 + 2 * 3 + 1] = 0x12;
    // Values are ordered by detector, then LED, then class, with 8 LEDs per detector and 20 class
    // slots per LED. Here (8 + 2) * 20 + 5 = 205 floats, or 820 bytes, past 800 gives byte 1620.
    putF32(image, 800 + 4 * ((8 * 1 + 2) * 20 + 5), 0.25f);     // fingerprint detector 1, LED 2, class 5
    putF32(image, 3360 + 4 * ((8 * 0 + 7) * 20 + 11), 0.5f);    // deviation detector 0, LED 7, class 11
    putF32(image, 672 + 4 * (8 * 1 + 4), 1.5f);                 // offset_ys detector 1, LED 4
    NamedValueList list = buildFamilyParameterList(image, KvfParameterMemory{});
    EXPECT_EQ(list.size(), 543u);
    EXPECT_EQ(list.front().first, "dataflags");
    EXPECT_EQ(list.back().first, "capabilities2");
    EXPECT_EQ(valueOf(list, "capabilities2").getAsInt(), 1);
    EXPECT_EQ(valueOf(list, "da16_led3_m0").getAsInt(), 0x1234);
    EXPECT_EQ(valueOf(list, "fingerprint_led2_class5_det1_m0").getAsDouble(), 0.25);
    EXPECT_EQ(valueOf(list, "stddev_led7_class11_det0_m0").getAsDouble(), 0.5);
    EXPECT_EQ(valueOf(list, "offset_ys_led4_det1_m0").getAsDouble(), 1.5);
    EXPECT_EQ(valueOf(list, "algaename11").getAsString(), "Cryptophyta");
    EXPECT_EQ(valueOf(list, "algaename10").getAsString(), std::string(20, 'x'));
    EXPECT_EQ(valueOf(list, "cellfactor_class11").getAsDouble(), 1.0);
    EXPECT_EQ(valueOf(list, "wavelength_led0").getAsInt(), 700);  // also with capability bit 1

    // Clearing the capability bit, loading the profiles and giving a date bring in the optional
    // entries together: 136 + 33 + 1 take the list from 543 to 713.
    image.capabilities = 0;
    image.profilesLoaded = true;
    image.calibrationdate = "2024";
    NamedValueList full = buildFamilyParameterList(image, KvfParameterMemory{});
    EXPECT_EQ(full.size(), 543u + 136u + 33u + 1u);
    EXPECT_TRUE(has(full, "benthos_lincoeff7_7"));
    EXPECT_TRUE(has(full, "mitigation_led7_det1"));
}

TEST(KvfParameterListsTest, MemoryListReadsTheLayoutWithinTheParameterCount) {
    const std::string layout =
        "12\tu16be\tsversion\n100\tu16be\tearly\n202\tu16be\tlate\n"
        "300\tf32be\tratio\n310\tstr8\tlabel\n320\tu32be\tbig\n330\tu16be\twavelength_led3\n"
        "332\tf32be\twavelength_led4\n340\tu16be\tairpressurefromfirstdata\n"
        "342\tu16be\tcapabilities\n";
    KvfParameterMemory m = memoryWith(layout, 4096, 100);
    std::string& bytes = m.probeParameterImage;
    putWordBE(bytes, 6, 274);
    putWordBE(bytes, 50, 7);
    putWordBE(bytes, 101, 9);
    KvfImageSettings image;
    // 999 stands for a value known before the memory is read. It must survive twice: first because
    // byte 330 lies beyond the count, later because the memory holds 0 there.
    image.wavelength_led[3] = 999;
    NamedValueList list;
    buildParameterListFromMemory(image, m, list);
    EXPECT_EQ(valueOf(list, "early").getAsInt(), 7);
    EXPECT_FALSE(has(list, "late"));  // byte 202 lies beyond 2 × 100 + 2
    EXPECT_FALSE(has(list, "ratio"));
    EXPECT_EQ(valueOf(list, "wavelength_led3").getAsInt(), 999);

    // The limit moves to byte 1402, which brings the whole layout within reach.
    m.parameterCount = 700;
    const float wave = 528.7f;  // big-endian at byte 332
    std::uint32_t bits;
    std::memcpy(&bits, &wave, 4);
    // Shifts of 24, 16, 8 and 0 lay the bits down most significant byte first, whatever the byte
    // order of the host.
    for (int i = 0; i < 4; ++i) bytes[332 + i] = static_cast<char>(bits >> (24 - 8 * i));
    std::memcpy(&bytes[310], "Bl\xe4ue", 5);  // Windows-1252
    // With the zero already at byte 323 this is 0xB2D05E00, or 3000000000, which would turn
    // negative in a signed 32-bit integer.
    bytes[320] = static_cast<char>(0xB2);
    bytes[321] = static_cast<char>(0xD0);
    bytes[322] = static_cast<char>(0x5E);
    // Emptied so that entries of the first call cannot satisfy the checks of the second.
    list.clear();
    buildParameterListFromMemory(image, m, list);
    EXPECT_EQ(valueOf(list, "late").getAsInt(), 9);
    EXPECT_EQ(valueOf(list, "wavelength_led3").getAsInt(), 999);  // 0 keeps the previous value
    // The fraction is cut off, not rounded: 528.7 gives 528.
    EXPECT_EQ(valueOf(list, "wavelength_led4").getAsInt(), 528);
    EXPECT_EQ(valueOf(list, "label").getAsString(), "Bläue");
    // Above 2^31: kept whole.
    EXPECT_EQ(valueOf(list, "big").getAsDouble(), 3000000000.0);
    EXPECT_FALSE(has(list, "airpressurefromfirstdata"));  // sversion 274
    EXPECT_EQ(valueOf(list, "airpressure").getAsInt(), 1000);
    // The layout names capabilities itself, and the list must not hold a second entry of that
    // name.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& p) { return p.first == "capabilities"; }), 1);

    // Only the version word changes here, so the extra entry is due to the step from 274 to 275.
    putWordBE(bytes, 6, 275);
    list.clear();
    buildParameterListFromMemory(image, m, list);
    EXPECT_TRUE(has(list, "airpressurefromfirstdata"));
}

TEST(KvfParameterListsTest, MemoryListDerivesDataflagsFromTheSensorWords) {
    struct Case {
        int sversion, count;
        unsigned p463, p464, p471;
        int expected;
    };
    // 0x2 goes with a zero in word 463, whereas 0x4 and 0x10 go with nonzero words 464 and 471. In
    // the last row 463 and 464 are both 0, which sets 0x2 and leaves 0x4 out. Version 109 takes no
    // flag from word 463.
    const Case cases[] = {
        {110, 463, 0, 1, 1, 0x2},         // 464 and 471 lie beyond the count
        {109, 463, 0, 1, 1, 0x0},
        {110, 471, 1, 1, 1, 0x4 | 0x10},
        {110, 481, 0, 0, 1, 0x2 | 0x10},  // no yellow-substance offset
    };
    for (const Case& c : cases) {
        KvfParameterMemory m = memoryWith("12\tu16be\tsversion\n", 4096, c.count);
        putWordBE(m.probeParameterImage, 463, c.p463);
        putWordBE(m.probeParameterImage, 464, c.p464);
        putWordBE(m.probeParameterImage, 471, c.p471);
        KvfImageSettings image;
        // The version word in the memory is 0 in each row, so the version the image already has
        // decides between the 110 and 109 results.
        image.sversion = c.sversion;
        // 0x1 must come through untouched, while 0x2 and 0x4 are worked out anew: the second row
        // starts at 0x7 and ends at 0x1.
        image.dataflags = 0x1 | 0x2 | 0x4;
        NamedValueList list;
        buildParameterListFromMemory(image, m, list);
        EXPECT_EQ(image.dataflags, 0x1 | c.expected) << c.sversion << "/" << c.count;
        EXPECT_EQ(valueOf(list, "dataflags").getAsInt(), image.dataflags);
    }
}

TEST(KvfParameterListsTest, MemoryListTurbidityAndBenthosFollowTheImage) {
    KvfParameterMemory m = memoryWith("12\tu16be\tsversion\n", 4096, 700);
    KvfImageSettings wezzit;
    wezzit.capabilities = 1;
    wezzit.capabilities2 = 8;
    NamedValueList list;
    buildParameterListFromMemory(wezzit, m, list);
    EXPECT_TRUE(has(list, "turbidity_compensation_a_led0_det0"));
    EXPECT_FALSE(has(list, "dataflags"));  // an online analyser without a dataflags entry

    KvfImageSettings probe;
    probe.profilesLoaded = true;
    // Profile 5 is selected. Its coefficients are listed as profile 0, but its name keeps the 5,
    // unlike benthos_profilename_0 in the list built without a memory.
    probe.dataflags = 5 << 8;
    probe.benthos.profileName[5] = "Mud";
    probe.benthos.benthos_lincoeff[5][2] = 0.5;
    list.clear();
    buildParameterListFromMemory(probe, m, list);
    EXPECT_EQ(valueOf(list, "benthos_lincoeff2_0").getAsDouble(), 0.5);
    EXPECT_EQ(valueOf(list, "benthos_profilename5").getAsString(), "Mud");
    EXPECT_TRUE(has(list, "ftu_poly_c"));
}

TEST(KvfParameterListsTest, TheSimulatedProbeMemoryGivesTheKavrelscopeSet) {
    KvfParameterMemory m;
    m.probeSchema = paramConfigText("kv");
    m.probeParameterImage = CKVDemoDataFactory().getParameterMemory().substr(0, 4096);
    m.parameterCount = 702;
    KvfImageSettings image;
    image.sversion = 227;
    image.settingsRead = true;
    image.da_led = {0, 0, 180, 143, 172, 146, 170, 174};
    NamedValueList list = buildFamilyParameterList(image, m);
    EXPECT_EQ(valueOf(list, "serial").getAsInt(), 1709);
    EXPECT_EQ(valueOf(list, "algaename1").getAsString(), "Bluegreen");
    EXPECT_EQ(valueOf(list, "wavelength_led7").getAsInt(), 470);
    EXPECT_EQ(valueOf(list, "da_led2").getAsInt(), 180);
    EXPECT_EQ(valueOf(list, "sampletemp_offset").getAsInt(), 118);
    EXPECT_EQ(image.algaename[7], "Yellow substances");
    // The mask looks at 0x2 and 0x4 alone. By the rules of the sensor-word test, 0x4 without 0x2
    // means that words 463 and 464 are both nonzero.
    EXPECT_EQ(image.dataflags & 0x6, 0x4);  // transmission and sample-temperature sensors present
    EXPECT_FALSE(has(list, "airpressurefromfirstdata"));
    EXPECT_FALSE(has(list, "joinkvf"));  // beyond parameter 702
    // Every name once.
    std::set<std::string> seen;
    // For a name already present, insert returns false in second, and the message prints the
    // duplicate.
    for (const auto& [name, v] : list) EXPECT_TRUE(seen.insert(name).second) << name;
}

TEST(KvfParameterListsTest, HandheldListsBuiltInOrFromMemory) {
    KvfImageSettings gowrin;
    gowrin.deviceKind = KvfKindGowrin;
    gowrin.fingerprint[2][1] = 1.5;
    KvfParameterMemory m;
    // A filled image alone does not select the memory list.
    m.handheldParameterImage = std::string(1536, '\1');
    NamedValueList builtIn = buildFamilyParameterList(gowrin, m);  // no layout: built-in
    EXPECT_EQ(builtIn.size(), 37u);
    EXPECT_EQ(valueOf(builtIn, "fingerprint_led2_class1").getAsDouble(), 1.5);
    EXPECT_EQ(builtIn.back().first, "dataflags");

    // The entry at 2000 lies past the 1536 bytes and gives nothing; b and e are not listed either.
    // The six names after d do not come from the layout.
    m.handheldSchema = "0\tu8\ta\n1\tu16le\tb\n3\ti32be\tc\n7\tf32be\td\n11\tstr4\te\n2000\tu8\tfar\n";
    NamedValueList fromMemory = buildFamilyParameterList(gowrin, m);
    EXPECT_EQ(names(fromMemory), (std::vector<std::string>{"a", "c", "d", "algaename0", "algaename1", "algaename2",
                                                           "dataerror", "capabilities", "dataflags"}));
    EXPECT_EQ(valueOf(fromMemory, "c").getAsInt(), 0x01010101);
    EXPECT_EQ(valueOf(fromMemory, "algaename2").getAsString(), "Diatoms");

    // A text with just a remark still counts as a layout: the memory list is built without entries
    // of its own, and the six added ones remain instead of the 37 built-in ones.
    m.handheldSchema = "# nothing\n";
    EXPECT_EQ(buildFamilyParameterList(gowrin, m).size(), 6u);
}
