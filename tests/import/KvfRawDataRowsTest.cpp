/*
 * Checks how a KvfFileImage becomes raw data rows: which lists and row builder a unit gets, how
 * its name is formed, which columns a builder emits and how import comments are chosen. The row
 * tests start from oneRecord(), change single fields or flag bits of that image and call a builder
 * with a record index. A builder returns an ordered list of name and value pairs, so names,
 * positions and values can be checked separately.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ValueListSupport.h"
#include "import/KvfRawDataRows.h"

using namespace testsupport;

namespace {

// Values differ from channel to channel so that a column can be traced to its source: channel[k]
// holds 100 + k, so led7 must be 107. Fields not set here keep their KVFRecord defaults.
KvfFileImage oneRecord() {
    KvfFileImage image;
    image.records.emplace_back();
    KVFRecord& r = image.records[0];
    r.datetime = 45000.25;
    r.pressure = 2.5;
    for (std::size_t k = 0; k < 16; ++k) r.channel[k] = 100.0 + k;
    r.templed = 20.0;
    r.tempsens = 19.0;
    r.sampletemp = 18.0;
    return image;
}

// The family follows from the device kind together with bits of caps2. For kind 2, 12 (0x8 and
// 0x4) gives wz while 4 alone gives brund, so 0x8 takes precedence; for kind 1, 0x1 switches to
// hdr but 0x2 does not.
TEST(KvfRawDataRows, FamilyTable) {
    struct Case {
        std::int32_t kind, caps2;
        const char* code;
        const char* list;
        const char* comments;
        KvfRowBuilder builder;
    } cases[] = {
        {1, 0, "kv", "RawDataKVList", "CommentKVList", buildKavrelscopeRawDataRow},
        {1, 2, "kv", "RawDataKVList", "CommentKVList", buildKavrelscopeRawDataRow},
        {1, 1, "hdr", "RawDataHDRList", "CommentHDRList", buildHadrellRawDataRow},
        {0, 1, "hdr", "RawDataHDRList", "CommentHDRList", buildHadrellRawDataRow},
        {2, 12, "wz", "RawDataWZList", "CommentWZList", buildWezzitRawDataRow},
        {2, 4, "brund", "RawDataBRUNDList", "CommentBRUNDList", buildBrundelRawDataRow},
        {2, 0, "yxo", "RawDataYXOList", "CommentYXOList", buildAnalyserRawDataRow},
        {8, 2, "nqu", "RawDataNQUList", "CommentNQUList", buildTwoDetectorAnalyserRawDataRow},
        {8, 1, "mnd", "RawDataMNDList", "CommentMNDList", buildAnalyserRawDataRow},
        {4, 15, "wd", "RawDataWDList", "CommentWDList", buildWendrikRawDataRow},
        {16, 0, "gw", "RawDataGWList", "CommentGWList", buildGowrinRawDataRow},
    };
    for (const auto& c : cases) {
        const KvfUnitFamily& f = kvfUnitFamily(c.kind, c.caps2);
        EXPECT_EQ(f.unitTypeCode, c.code) << c.kind << "/" << c.caps2;
        EXPECT_EQ(f.rawDataList, c.list) << c.kind << "/" << c.caps2;
        EXPECT_EQ(f.commentList, c.comments) << c.kind << "/" << c.caps2;
        EXPECT_EQ(f.buildRawDataRow, c.builder) << c.kind << "/" << c.caps2;
    }
}

// Kinds 4 and 16 split off the last three digits, so 12034 becomes 12-034; the other kinds here
// split off two, so 307 becomes 03-07. The first group is padded to two digits but not cut: 123456
// gives 1234-56.
TEST(KvfRawDataRows, UnitNames) {
    struct Case {
        std::int32_t kind, caps2, serial;
        const char* name;
    } cases[] = {
        {1, 0, 1234, "KV-12-34"}, {1, 0, 123456, "KV-1234-56"}, {1, 1, 0, "HDR-00-00"},
        {4, 0, 12034, "WD-12-034"}, {16, 0, 5, "GW-00-005"}, {2, 4, 307, "BRUND-03-07"},
        {8, 0, 99, "MND-00-99"},
    };
    for (const auto& c : cases) {
        KvfFileImage image;
        image.deviceKind = c.kind;
        image.capabilities2 = c.caps2;
        image.serial = c.serial;
        EXPECT_EQ(kvfUnitName(image), c.name);
    }
}

// Only the first eight of the sixteen channels get columns. Optional columns follow the fields
// that are set: auxdata[3] alone gives raw_auxdata3 without its neighbours.
TEST(KvfRawDataRows, KavrelscopeRow) {
    KvfFileImage image = oneRecord();
    KVFRecord& r = image.records[0];
    r.longitude = 8.5;
    r.latitude = 47.25;
    r.airpressure = 1005.0;  // mbar, as a kvf file gives it
    r.airpressureInMbar = true;
    r.airpressurefromfirstdata = 1;
    r.auxdata[3] = 0.5;
    image.dataflags = 0x4;
    NamedValueList row = buildKavrelscopeRawDataRow(image, 0);
    EXPECT_EQ(names(row), (std::vector<std::string>{"datetime", "pressure", "led0", "led1", "led2", "led3", "led4",
                                                    "led5", "led6", "led7", "templed", "tempsens", "sampletemp",
                                                    "raw_longitude", "raw_latitude", "airpressure",
                                                    "airpressurefromfirstdata", "raw_auxdata3"}));
    EXPECT_EQ(valueOf(row, "led7"), Variant(107.0));
    EXPECT_EQ(valueOf(row, "airpressurefromfirstdata"), Variant(1.0));
    // The column holds bar: a file's mbar are converted, an instrument line's bar kept.
    EXPECT_DOUBLE_EQ(valueOf(row, "airpressure").getAsDouble(), 1.005);
    // r refers to the record inside image, so the change reaches the next builder call. With the
    // mbar flag off, 1.013 must not be divided by 1000.
    r.airpressure = 1.013;
    r.airpressureInMbar = false;
    EXPECT_DOUBLE_EQ(valueOf(buildKavrelscopeRawDataRow(image, 0), "airpressure").getAsDouble(), 1.013);

    image.dataflags = 0x2;
    // A missing longitude suppresses the whole position, so raw_latitude must be absent although
    // the latitude is set.
    r.longitude = KVFRecord::NoPosition;
    r.latitude = 52.1;
    row = buildKavrelscopeRawDataRow(image, 0);
    EXPECT_FALSE(has(row, "led0"));
    EXPECT_FALSE(has(row, "sampletemp"));
    EXPECT_FALSE(has(row, "raw_latitude"));
    // With a single record, index 1 is one past the end and -1 lies before the start; both give an
    // empty row.
    EXPECT_TRUE(buildKavrelscopeRawDataRow(image, 1).empty());
    EXPECT_TRUE(buildKavrelscopeRawDataRow(image, -1).empty());
}

// Channels 0 to 7 become det0 from position 2 and channels 8 to 15 become det1 from position 10,
// so led7_det1 is channel 15 with the value 115. Data flag 0x2 removes the LED columns from the
// Kavrelscope row but not from this one.
TEST(KvfRawDataRows, HadrellRowKeepsEveryChannel) {
    KvfFileImage image = oneRecord();
    image.dataflags = 0x2;
    image.records[0].airpressure = 1000.0;
    const NamedValueList row = buildHadrellRawDataRow(image, 0);
    EXPECT_EQ(row[2].first, "led0_det0");
    EXPECT_EQ(row[10].first, "led0_det1");
    EXPECT_EQ(row[17].first, "led7_det1");
    EXPECT_EQ(row[17].second, Variant(115.0));
    EXPECT_FALSE(has(row, "airpressure"));
    EXPECT_EQ(row.size(), 2u + 16u + 2u);
}

TEST(KvfRawDataRows, AnalyserRows) {
    KvfFileImage image = oneRecord();
    KVFRecord& r = image.records[0];
    image.dataflags = 0x4;
    image.capabilities = 0x1001;  // Mendalor: no sample temperature
    r.datetime_fm = 45000.3;
    r.fm[7] = 3.5;
    r.hardwareerror = 4;
    r.rawchannel = 2;
    NamedValueList row = buildAnalyserRawDataRow(image, 0);
    EXPECT_EQ(names(row), (std::vector<std::string>{
                              "datetime_f", "datetime_fm", "hardwareerror", "raw_channel",
                              "led0_f", "raw_conc0_fm", "led1_f", "raw_conc1_fm", "led2_f", "raw_conc2_fm",
                              "led3_f", "raw_conc3_fm", "led4_f", "raw_conc4_fm", "led5_f", "raw_conc5_fm",
                              "led6_f", "raw_conc6_fm", "led7_f", "raw_conc7_fm", "templed", "tempsens"}));
    EXPECT_EQ(valueOf(row, "hardwareerror"), Variant(4));
    EXPECT_EQ(valueOf(row, "raw_conc7_fm"), Variant(3.5));
    // Only bit 0x1000 has changed, so that bit decides whether sampletemp is written under data
    // flag 0x4.
    image.capabilities = 0x1;  // Yxolind with the same flags
    EXPECT_TRUE(has(buildAnalyserRawDataRow(image, 0), "sampletemp"));
}

TEST(KvfRawDataRows, TwoDetectorRow) {
    KvfFileImage image = oneRecord();
    KVFRecord& r = image.records[0];
    r.datetime_fm = 45000.3;
    r.datetime_trans = 45000.4;
    // The first element decides for the group: while it is Absent, led5_fm_det0 must be missing
    // even though fmdet[5] holds 2.0.
    r.fmdet[0] = KVFRecord::Absent;
    r.fmdet[5] = 2.0;
    r.rawchannel = 3;
    r.datetime_shutter = 45000.6;
    image.capabilities2 = 0x2;  // Nequira: no raw channel
    NamedValueList row = buildTwoDetectorAnalyserRawDataRow(image, 0);
    EXPECT_EQ(row[0].first, "datetime_f");
    EXPECT_EQ(row[3].first, "led0_f_det0");
    EXPECT_EQ(row[4].first, "raw_conc0_fm");
    EXPECT_EQ(row[5].first, "led0_trans");
    EXPECT_TRUE(has(row, "raw_conc11_fm"));
    EXPECT_FALSE(has(row, "raw_conc12_fm"));
    EXPECT_FALSE(has(row, "led8_trans"));
    EXPECT_TRUE(has(row, "led7_f_det1"));
    EXPECT_FALSE(has(row, "led5_fm_det0"));
    EXPECT_FALSE(has(row, "led0_f0_det0"));
    EXPECT_FALSE(has(row, "raw_channel"));
    EXPECT_EQ(row.back().first, "datetime_shutter");

    r.fmdet[0] = 1.0;
    image.capabilities2 = 0x8;
    row = buildWezzitRawDataRow(image, 0);
    EXPECT_EQ(valueOf(row, "led5_fm_det0"), Variant(2.0));
    EXPECT_EQ(valueOf(row, "raw_channel"), Variant(3));
}

TEST(KvfRawDataRows, HandheldRows) {
    KvfFileImage image = oneRecord();
    KVFRecord& r = image.records[0];
    r.transmission = 12.0;
    r.depth = 3.0;
    // The 44 sits in conc[4] because the Wendrik row takes raw_cellcount0 from there and not from
    // cellcount[0], which holds 10.
    r.conc = {1, 2, 3, 0, 44, 0, 0, 0, 0, 0, 0, 0};
    r.cellcount = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    r.conctotal = 6.0;
    r.cellcounttotal = 60.0;
    EXPECT_EQ(names(buildWendrikRawDataRow(image, 0)),
              (std::vector<std::string>{"datetime", "raw_turb", "raw_depth", "led0", "led1", "led2", "led3", "raw_conc0",
                                        "raw_cellcount0", "raw_conctotal", "raw_cellcounttotal", "tempsens"}));
    EXPECT_EQ(valueOf(buildWendrikRawDataRow(image, 0), "raw_cellcount0"), Variant(44.0));
    r.longitude = 1.0;
    r.latitude = 2.0;
    EXPECT_EQ(names(buildGowrinRawDataRow(image, 0)),
              (std::vector<std::string>{"datetime", "raw_reflect", "led0", "led1", "led2", "led3", "raw_conc0",
                                        "raw_conc1", "raw_conc2", "raw_conctotal", "raw_cellcount0", "raw_cellcount1",
                                        "raw_cellcount2", "raw_cellcounttotal", "tempsens", "raw_longitude",
                                        "raw_latitude"}));
}

// If either of the first two texts is given, the result is a single comment0 built from them and
// the map is ignored. Only when both are empty are the map entries copied, in key order, so
// comment0 comes first although it is listed second.
TEST(KvfRawDataRows, ImportComments) {
    const std::map<std::string, Variant> fields{{"comment1", Variant("b")}, {"comment0", Variant("a")}};
    EXPECT_EQ(buildImportComments("DATA", "Lake", fields), (NamedValueList{{"comment0", Variant("DATA (Lake)")}}));
    EXPECT_EQ(buildImportComments("", "Lake", fields), (NamedValueList{{"comment0", Variant("Lake")}}));
    EXPECT_EQ(buildImportComments("DATA", "", fields), (NamedValueList{{"comment0", Variant("DATA")}}));
    EXPECT_EQ(buildImportComments("", "", fields),
              (NamedValueList{{"comment0", Variant("a")}, {"comment1", Variant("b")}}));
    EXPECT_TRUE(buildImportComments("", "", {}).empty());
}

}  // namespace
