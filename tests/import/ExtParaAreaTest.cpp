#include <gtest/gtest.h>

#include <cstring>

#include "import/ExtParaArea.h"
#include "import/KvfReader.h"
#include "import/KvfTestWriter.h"
#include "import/ParameterSetInfo.h"

using namespace kvftest;

namespace {

ExtParaBytes toArea(const std::vector<std::uint8_t>& bytes) {
    ExtParaBytes area{};
    std::copy(bytes.begin(), bytes.end(), area.begin());
    return area;
}

std::uint32_t u32At(const ExtParaBytes& area, std::size_t pos) {
    return area[pos] | (area[pos + 1] << 8) | (area[pos + 2] << 16) | (static_cast<std::uint32_t>(area[pos + 3]) << 24);
}
std::uint16_t u16At(const ExtParaBytes& area, std::size_t pos) {
    return static_cast<std::uint16_t>(area[pos] | (area[pos + 1] << 8));
}

Bytes doubles(std::initializer_list<double> values, std::size_t total) {
    Bytes b;
    for (double v : values) b.f64(v);
    while (b.size() < total * 8) b.f64(0.0);
    return b;
}

// The check value's start value is the one the instruments use; an empty area carries it alone.
TEST(ExtParaArea, CheckValueStartsFromTheInstrumentsSeed) {
    KvfImageSettings image;
    initExtParaArea(image);
    EXPECT_EQ(std::memcmp(image.extParaArea.data(), "EXTPARA", 8), 0);
    EXPECT_EQ(u32At(image.extParaArea, 12), 0u);
    EXPECT_EQ(u32At(image.extParaArea, 8), 0x45585450u);
    EXPECT_TRUE(extParaIsValid(image.extParaArea));
}

TEST(ExtParaArea, CheckValueCoversLengthAndEntriesWithPaddedLastWord) {
    Bytes odd;
    odd.u8(0xAB).u8(0xCD).u8(0xEF);  // 7-byte entry: the last word is padded
    ExtAreaWriter w;
    w.entry(3, doubles({2.5}, 1)).entry(77, odd);
    std::vector<std::uint8_t> bytes = w.build();
    bytes[16 + 12 + 7] = 0x55;  // garbage right after the used part is not counted
    ExtParaBytes area = toArea(bytes);
    EXPECT_EQ(extParaChecksum(area), ExtAreaWriter::checksumOf(bytes));
    EXPECT_TRUE(extParaIsValid(area));
    renewExtParaChecksum(area);
    EXPECT_EQ(area[16 + 12 + 7], 0);  // zeroed by the renewal
    EXPECT_TRUE(extParaIsValid(area));
}

TEST(ExtParaArea, InvalidAreasFindNothingAndTakeNothing) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    ExtAreaWriter w;
    w.entry(3, doubles({2.5}, 1));
    std::vector<Case> cases = {
        {"check value off", w.build(12345)},
        {"all zero", std::vector<std::uint8_t>(2048, 0)},
    };
    auto badText = w.build();
    badText[0] = 'X';
    cases.push_back({"wrong text", badText});
    auto tooLong = w.build();
    tooLong[12] = 0xF1;  // n = 2033
    tooLong[13] = 0x07;
    cases.push_back({"used length above 2032", tooLong});
    for (auto& c : cases) {
        ExtParaBytes area = toArea(c.bytes);
        EXPECT_FALSE(extParaIsValid(area)) << c.what;
        EXPECT_FALSE(findExtParaEntry(area, 3)) << c.what;
        const std::uint8_t data[8] = {};
        EXPECT_FALSE(addExtParaEntry(area, 4, data)) << c.what;
    }
}

TEST(ExtParaArea, FullAreaIsValidAndBrokenEntryLengthsStopTheWalk) {
    ExtAreaWriter full;
    full.entry(3, doubles({1.5}, 1)).entry(99, Bytes().zeros(2032 - 12 - 4));
    ExtParaBytes area = toArea(full.build());
    EXPECT_EQ(extParaUsedLength(area), 2032u);
    EXPECT_TRUE(extParaIsValid(area));
    EXPECT_TRUE(findExtParaEntry(area, 99));
    const std::uint8_t one[1] = {1};
    EXPECT_FALSE(addExtParaEntry(area, 5, one));

    for (std::uint16_t length : {0, 2, 200}) {
        Bytes broken;
        broken.u16(length).u16(7).zeros(8);
        ExtAreaWriter w;
        w.rawEntries(broken.data()).entry(3, doubles({1.5}, 1));
        ExtParaBytes a = toArea(w.build());
        ASSERT_TRUE(extParaIsValid(a));
        EXPECT_FALSE(findExtParaEntry(a, 3)) << length;
    }
}

TEST(ExtParaArea, AddAppendsWithinTheLimits) {
    KvfImageSettings image;
    initExtParaArea(image);
    std::vector<std::uint8_t> big(2028, 1);
    EXPECT_FALSE(addExtParaEntry(image.extParaArea, 0x10000, std::span(big).first(4)));
    EXPECT_FALSE(addExtParaEntry(image.extParaArea, 1, std::vector<std::uint8_t>(2029, 0)));
    EXPECT_TRUE(addExtParaEntry(image.extParaArea, 42, big));
    EXPECT_EQ(extParaUsedLength(image.extParaArea), 2032u);
    EXPECT_TRUE(extParaIsValid(image.extParaArea));
    auto found = findExtParaEntry(image.extParaArea, 42);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2028u);
}

// The device write stores the values, a device read of the same area brings them back.
TEST(ExtParaArea, StoredValuesComeBackOnADeviceRead) {
    KvfImageSettings written;
    initExtParaArea(written);
    written.global_corrfac = 1.25;
    written.salinity = 7.0;
    written.cellfactor_class = {1, 2, 3, 4, 5, 6, 7, 8};
    written.probeTurbidity.turbidity_correction = 1;
    written.probeTurbidity.ftu_poly_b = -1.5;
    written.probeTurbidity.mitigation_led[7] = 0.9;
    storeExtParaForDeviceWrite(written, PSetInfo(45000.25, "Lake set"));
    ASSERT_TRUE(extParaIsValid(written.extParaArea));
    EXPECT_TRUE(findExtParaEntry(written.extParaArea, extpara::KeyProbeTurbidity));
    EXPECT_FALSE(findExtParaEntry(written.extParaArea, extpara::KeyTwoDetectorTurbidity));
    EXPECT_FALSE(findExtParaEntry(written.extParaArea, extpara::KeyOnlineTurbidity));
    EXPECT_FALSE(findExtParaEntry(written.extParaArea, extpara::KeyCompensation));

    // Stored again in place: the area keeps its length.
    const std::uint32_t used = extParaUsedLength(written.extParaArea);
    written.salinity = 8.0;
    storeExtParaForDeviceWrite(written, PSetInfo(45000.25, "Lake set"));
    EXPECT_EQ(extParaUsedLength(written.extParaArea), used);

    KvfImageSettings read;
    read.extParaArea = written.extParaArea;
    applyExtParaAfterDeviceRead(read);
    EXPECT_DOUBLE_EQ(read.global_corrfac, 1.25);
    EXPECT_DOUBLE_EQ(read.salinity, 8.0);
    EXPECT_EQ(read.cellfactor_class, written.cellfactor_class);
    EXPECT_EQ(read.probeTurbidity.turbidity_correction, 1);
    EXPECT_DOUBLE_EQ(read.probeTurbidity.ftu_poly_b, -1.5);
    EXPECT_DOUBLE_EQ(read.probeTurbidity.mitigation_led[7], 0.9);
    auto info = findExtParaEntry(written.extParaArea, extpara::KeyParameterSetInfo);
    ASSERT_TRUE(info);
    auto set = parseExtParamsBlock({info->data() - 4, info->size() + 4});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->getName(), "Lake set");
}

TEST(ExtParaArea, WhichTurbidityBlocksAFamilyWrites) {
    struct Case {
        std::int32_t caps, caps2;
        std::vector<std::uint16_t> keys;
    } cases[] = {
        {0x0000, 0, {5, 6}},
        {0x0000, 1, {5, 9}},
        {0x0001, 0, {5, 7}},
        {0x1001, 2, {5, 8}},
        {0x0001, 8, {5, 8}},
        {0x0001, 4, {5}},
        {0x2000, 0, {6}},
    };
    for (const auto& c : cases) {
        KvfImageSettings image;
        initExtParaArea(image);
        image.capabilities = c.caps;
        image.capabilities2 = c.caps2;
        storeExtParaForDeviceWrite(image, PSetInfo());
        for (std::uint16_t key = 3; key <= 10; ++key) {
            const bool expected = key == 3 || key == 4 ||
                                  std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
            EXPECT_EQ(findExtParaEntry(image.extParaArea, key).has_value(), expected)
                << c.caps << "/" << c.caps2 << " key " << key;
        }
    }
}

// A file read applies keys 1, 5, 6, 9 and 7; key 1 only without key 2, which only a device
// read applies, as it does 3, 4 and 8.
TEST(ExtParaArea, FileReadAndDeviceReadApplyTheirKeys) {
    Bytes profile = doubles({0.5}, 16);
    Bytes profiles;
    profiles.text("Twenty character nam").zeros(7 * 20);
    for (int i = 0; i < 128; ++i) profiles.f64(i == 0 ? 3.5 : 0.0);
    Bytes turbidity;  // probe block, 160 bytes
    turbidity.i32(1).zeros(4).f64(9.0).zeros(16 * 8 + 16);
    Bytes compensation;  // 280 bytes
    compensation.i32(1).zeros(4 + 272);
    ExtAreaWriter w;
    w.entry(1, profile).entry(2, profiles).entry(3, doubles({2.0}, 1)).entry(4, doubles({30.0}, 1));
    w.entry(5, doubles({4, 4, 4, 4, 4, 4, 4, 4}, 8)).entry(8, compensation).entry(6, turbidity);

    KvfWriter file;
    file.extParaArea(w.build());
    const KvfFileImage fromFile = parseKvfFile(file.bytes(), KvfImageSettings{}, "ext.kvf");
    EXPECT_FALSE(fromFile.profilesLoaded);
    EXPECT_DOUBLE_EQ(fromFile.global_corrfac, 1.0);
    EXPECT_DOUBLE_EQ(fromFile.salinity, 0.0);
    EXPECT_DOUBLE_EQ(fromFile.cellfactor_class[7], 4.0);
    EXPECT_DOUBLE_EQ(fromFile.probeTurbidity.ftu_poly_a, 9.0);
    EXPECT_EQ(fromFile.compensationTurbidity.turbidity_correction, 0);

    KvfImageSettings device;
    device.extParaArea = fromFile.extParaArea;
    applyExtParaAfterDeviceRead(device);
    EXPECT_TRUE(device.profilesLoaded);
    EXPECT_EQ(device.benthos.profileName[0], "Twenty character na");
    EXPECT_DOUBLE_EQ(device.benthos.benthos_expfac[0][0], 3.5);
    EXPECT_DOUBLE_EQ(device.global_corrfac, 2.0);
    EXPECT_DOUBLE_EQ(device.salinity, 30.0);
    EXPECT_EQ(device.compensationTurbidity.turbidity_correction, 1);

    ExtAreaWriter onlyProfile;
    onlyProfile.entry(1, profile);
    KvfImageSettings single;
    single.extParaArea = toArea(onlyProfile.build());
    applyExtParaAfterFileRead(single);
    EXPECT_TRUE(single.profilesLoaded);
    EXPECT_EQ(single.benthos.profileName[0], "default");
    EXPECT_DOUBLE_EQ(single.benthos.benthos_expfac[0][0], 0.5);
}

TEST(ExtParaArea, HandheldsNeitherApplyNorWriteCellFactors) {
    ExtAreaWriter w;
    w.entry(5, doubles({4, 4, 4, 4, 4, 4, 4, 4}, 8));
    KvfImageSettings image;
    image.capabilities = 0x2000;
    image.extParaArea = toArea(w.build());
    applyExtParaAfterFileRead(image);
    EXPECT_DOUBLE_EQ(image.cellfactor_class[0], 1.0);
}

TEST(ExtParaArea, AShortEntryIsNotApplied) {
    ExtAreaWriter w;
    w.entry(6, Bytes().i32(1).zeros(20));
    KvfImageSettings image;
    image.extParaArea = toArea(w.build());
    EXPECT_FALSE(applyExtParaKey(image, extpara::KeyProbeTurbidity));
    EXPECT_EQ(image.probeTurbidity.turbidity_correction, 0);
}

TEST(ExtParaArea, ParameterSetInfoIsReplacedInPlace) {
    KvfImageSettings image;
    initExtParaArea(image);
    image.salinity = 5.0;
    ASSERT_TRUE(storeExtParaKey(image, extpara::KeySalinity));  // 12 bytes
    storeParameterSetInfo(image.extParaArea, PSetInfo(45000.0, "0123456789"));
    EXPECT_EQ(u16At(image.extParaArea, 16), 27);  // first entry, name length + 17
    EXPECT_EQ(u16At(image.extParaArea, 18), 10);
    EXPECT_EQ(extParaUsedLength(image.extParaArea), 39u);

    storeParameterSetInfo(image.extParaArea, PSetInfo(45001.0, "abc"));
    EXPECT_EQ(u16At(image.extParaArea, 16), 20);
    EXPECT_EQ(extParaUsedLength(image.extParaArea), 32u);
    EXPECT_TRUE(extParaIsValid(image.extParaArea));
    KvfImageSettings read;
    read.extParaArea = image.extParaArea;
    EXPECT_TRUE(applyExtParaKey(read, extpara::KeySalinity));  // moved, still found
    EXPECT_DOUBLE_EQ(read.salinity, 5.0);

    // Without a date or a name nothing changes.
    const ExtParaBytes before = image.extParaArea;
    storeParameterSetInfo(image.extParaArea, PSetInfo(0.0, "x"));
    storeParameterSetInfo(image.extParaArea, PSetInfo(1.0, ""));
    EXPECT_EQ(image.extParaArea, before);
}

TEST(ExtParaArea, ParameterSetInfoIsCutToTheFreeSpaceOrRemoved) {
    KvfImageSettings image;
    initExtParaArea(image);
    ASSERT_TRUE(addExtParaEntry(image.extParaArea, 99, std::vector<std::uint8_t>(2032 - 4 - 20, 0)));
    storeParameterSetInfo(image.extParaArea, PSetInfo(45000.0, "a long parameter set name"));
    EXPECT_EQ(u16At(image.extParaArea, 16), 20);  // the 20 free bytes
    EXPECT_EQ(extParaUsedLength(image.extParaArea), 2032u);
    EXPECT_TRUE(extParaIsValid(image.extParaArea));
    // Its own bytes are free for the next one.
    storeParameterSetInfo(image.extParaArea, PSetInfo(45000.0, "another long name"));
    EXPECT_EQ(u16At(image.extParaArea, 16), 20);

    KvfImageSettings full;
    initExtParaArea(full);
    storeParameterSetInfo(full.extParaArea, PSetInfo(45000.0, "first"));
    ASSERT_TRUE(addExtParaEntry(full.extParaArea, 99, std::vector<std::uint8_t>(2032 - 22 - 4, 0)));
    ASSERT_EQ(extParaUsedLength(full.extParaArea), 2032u);
    // 22 bytes of the old entry are free: "x" fits; then with the whole area taken it is removed.
    storeParameterSetInfo(full.extParaArea, PSetInfo(45000.0, "x"));
    EXPECT_EQ(u16At(full.extParaArea, 16), 18);
    EXPECT_EQ(u16At(full.extParaArea, 18), 10);
}

}  // namespace
