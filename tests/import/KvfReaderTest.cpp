/*
 * Checks the reading of kvf files from raw bytes into a KvfFileImage. KvfWriter assembles a file
 * block by block, the fixture writes it to a temporary directory, and readKvfFile or
 * CKVFFileInspector reads it back. The first tests cover block contents and defaults; later ones
 * cover how blocks agree on a record count, what a reused image keeps and how damaged files are
 * refused. Several tests run reader and inspector on the same bytes, because both must accept and
 * refuse the same files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "DBCommon/YXOLiteException.h"
#include "import/KvfFileInspector.h"
#include "import/KvfReader.h"
#include "import/KvfTestWriter.h"
#include "support/TempDir.h"

using namespace kvftest;

namespace {

// Googletest creates a new fixture object per test, so each test has its own directory object and
// file names may repeat between tests.
class KvfReaderTest : public ::testing::Test {
protected:
    // Writes the file and reads it into `image`.
    KvfReadResult read(const KvfWriter& w, KvfFileImage& image, const std::string& name = "data.kvf") {
        // The default name matters: the malformed-file test looks for data.kvf in the error
        // message.
        const std::string path = dir.file(name);
        w.write(path);
        return readKvfFile(path, image);
    }
    // Uses EXPECT_TRUE because the ASSERT macros need a function returning void. After a failed
    // read the test goes on with the returned image, so later failures may only be consequences of
    // the first.
    KvfFileImage readOk(const KvfWriter& w) {
        KvfFileImage image;
        const KvfReadResult r = read(w, image);
        EXPECT_TRUE(r.ok()) << r.message;
        return image;
    }
    // Uses a new inspector for each call, so no file type is left over from an earlier one. The
    // type is handed out even if the inspection fails.
    bool inspect(const KvfWriter& w, int* type = nullptr) {
        const std::string path = dir.file("inspect.kvf");
        w.write(path);
        CKVFFileInspector inspector;
        const bool ok = inspector.inspect(path);
        if (type) *type = inspector.getFileType();
        return ok;
    }

    testsupport::TempDir dir;
};

// Number, time, pressure and channels depend on the index i, so a misplaced record shows up as a
// wrong value: channel k holds 100k + i, which makes channel 7 of the third record 702. Times
// count in days, so i / 1440.0 puts the records one minute apart.
std::vector<ShortRecord> shortRecords(int n) {
    std::vector<ShortRecord> records(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& r = records[static_cast<std::size_t>(i)];
        r.number = i + 1;
        r.datetime = 45000.0 + i / 1440.0;
        r.pressure = 20.0 + i;
        r.transmission = 90.0;
        r.tempsens = 15.5;
        r.templed = 16.5;
        for (int k = 0; k < 8; ++k) {
            r.conc[static_cast<std::size_t>(k)] = k + 0.25;
            r.channel[static_cast<std::size_t>(k)] = 100.0 * k + i;
        }
    }
    return records;
}

// The magic with no block after it is already a complete file. It gives no records, the probe kind
// and built-in values such as an air pressure of 1000 mbar.
TEST_F(KvfReaderTest, MagicAloneIsAnEmptyProbeFile) {
    const KvfFileImage image = readOk(KvfWriter());
    EXPECT_EQ(image.recordCount(), 0);
    EXPECT_EQ(image.deviceKind, KvfKindProbe);
    EXPECT_EQ(image.airpressure, 1000);
    EXPECT_EQ(image.wavelength_led, (std::array<std::int32_t, 8>{0, 0, 525, 570, 610, 370, 590, 470}));
    // Without tag 13 the turbidity values are their defaults.
    EXPECT_DOUBLE_EQ(image.probeTurbidity.ftu_poly_c, 294.1619);
    EXPECT_DOUBLE_EQ(image.twoDetectorTurbidity.mitigation_led[1][7], 0.355);
    EXPECT_DOUBLE_EQ(image.onlineTurbidity.reflection_a_led[7], 0.0000263604);
}

TEST_F(KvfReaderTest, ShortRecordsAreReadFieldByField) {
    KvfWriter w;
    // Data flag 0x1 marks the pressures as absolute, so 22.0 stays as written. Without it the same
    // value would become 22 / 10 + 1.0 = 3.2 at the default air pressure.
    w.dataFlags(0x1).recordList(shortRecords(3));
    const KvfFileImage image = readOk(w);
    ASSERT_EQ(image.recordCount(), 3);
    const KVFRecord& r = image.records[2];
    EXPECT_EQ(r.number, 3);
    EXPECT_DOUBLE_EQ(r.datetime, 45000.0 + 2 / 1440.0);
    EXPECT_DOUBLE_EQ(r.pressure, 22.0);  // already absolute (data flag 0x1)
    EXPECT_DOUBLE_EQ(r.transmission, 90.0);
    EXPECT_DOUBLE_EQ(r.tempsens, 15.5);
    EXPECT_DOUBLE_EQ(r.templed, 16.5);
    EXPECT_DOUBLE_EQ(r.conc[7], 7.25);
    // From here on, fields that a short record does not carry must keep their defaults. The air
    // pressure default is NaN, which does not even equal itself, hence isnan instead of a
    // comparison.
    EXPECT_DOUBLE_EQ(r.conc[8], 0.0);
    EXPECT_DOUBLE_EQ(r.channel[7], 702.0);
    EXPECT_DOUBLE_EQ(r.spareValue, -1.0);
    EXPECT_EQ(r.longitude, KVFRecord::NoPosition);
    EXPECT_TRUE(std::isnan(r.airpressure));
    EXPECT_EQ(r.hardwareerror, -1);
}

TEST_F(KvfReaderTest, LongRecordsCarryTwelveClassesSixteenChannelsAndTheSpareValue) {
    LongRecord rec;
    rec.number = 7;
    rec.datetime = 45001.5;
    rec.pressure = 3.0;
    rec.templed = 21.0;
    for (int i = 0; i < 12; ++i) rec.conc[static_cast<std::size_t>(i)] = i + 1.0;
    for (int i = 0; i < 16; ++i) rec.channel[static_cast<std::size_t>(i)] = 10.0 * i;
    rec.spare = 4.5;
    KvfWriter w;
    // The same record is written twice and the second one is checked: a wrong record length would
    // shift its fields, while the first could still look right.
    w.dataFlags(0x1).longRecordList({rec, rec});
    const KvfFileImage image = readOk(w);
    ASSERT_EQ(image.recordCount(), 2);
    const KVFRecord& r = image.records[1];
    EXPECT_EQ(r.number, 7);
    EXPECT_DOUBLE_EQ(r.templed, 21.0);
    EXPECT_DOUBLE_EQ(r.conc[11], 12.0);
    EXPECT_DOUBLE_EQ(r.channel[15], 150.0);
    EXPECT_DOUBLE_EQ(r.spareValue, 4.5);
}

TEST_F(KvfReaderTest, HeaderFieldsVersionSerialAndMeasuringType) {
    // Measuring types 0 and 1 are swapped on reading, others such as 2 and 5 are kept. The version
    // loses its point, so 2.05 gives 205. The serial is the closing number, 2107 and not the 7 of
    // "build 7". A text without digits gives 0 for both, and a lone 99 serves as both.
    struct Case {
        std::string text;
        std::int32_t storedType, mtype, sversion, serial;
    } cases[] = {
        {"Version 2.05, Ser.Nr. 103", 1, 0, 205, 103},
        {"KV 1.23 build 7, Ser.Nr. 2107", 0, 1, 123, 2107},
        {"Firmware x", 2, 2, 0, 0},
        {"", 5, 5, 0, 0},
        {"99", 1, 0, 99, 99},
    };
    for (const auto& c : cases) {
        Header h;
        h.minterval = 60;
        h.mcount = 3;
        h.maxiter = 200;
        h.ledmtime = 11;
        h.mtype = c.storedType;
        h.autostart = 1;
        h.text = c.text;
        h.warmup = 30;
        KvfWriter w;
        w.header(h);
        const KvfFileImage image = readOk(w);
        EXPECT_EQ(image.headerText, c.text);
        EXPECT_EQ(image.mtype, c.mtype) << c.text;
        EXPECT_EQ(image.sversion, c.sversion) << c.text;
        EXPECT_EQ(image.serial, c.serial) << c.text;
        EXPECT_EQ(image.maxiter, 200);
        EXPECT_EQ(image.ledmtime, 11);
        EXPECT_EQ(image.autostart, 1);
        EXPECT_EQ(image.warmup, 30);
    }
}

TEST_F(KvfReaderTest, CalibrationClassesAndSmallBlocks) {
    SensorCalibration s;
    s.airpressure = 1013;
    s.tempsens_offset = -4;
    s.trans_offset = 0.5;
    s.pressure_gradient = 1.25;
    for (std::size_t i = 0; i < 8; ++i) {
        // 200 to 207 do not fit a signed byte, so the check for 207 also catches a reader that
        // takes these bytes as signed.
        s.da_led[i] = static_cast<std::uint8_t>(200 + i);
        s.req_led[i] = 10.0 + i;
    }
    s.led_tempcorr[10] = 0.1;
    s.sens_tempcorr[10] = 0.2;
    AlgaeClasses a;
    for (std::size_t c = 0; c < 8; ++c) {
        a.names[c] = "Class" + std::to_string(c);
        a.useforfit[c] = c % 2 == 0;
        a.offset_led[c] = -1.0 * c;
        for (std::size_t l = 0; l < 8; ++l) {
            // Class and LED index weigh differently, which exposes swapped indexes:
            // fingerprint[6][3] is 63, whereas [3][6] would be 36.
            a.fingerprint[c][l] = 10.0 * c + l;
            a.stddev[c][l] = 0.5 * c + l;
        }
    }
    a.names[3] = "";  // an empty name is allowed
    KvfWriter w;
    w.sensorCalibration(s).algaeClasses(a).ledInterval(15).sampleTempCalibration(3, 0.75).classExclusion({0, 1, 0, 0, 0, 0, 0, 1});
    w.capabilities(0x10).ledOffsetsYs({1, 2, 3, 4, 5, 6, 7, 8}).dataError(42).tag19(-3).comment("Lake");
    const KvfFileImage image = readOk(w);
    EXPECT_EQ(image.airpressure, 1013);
    EXPECT_EQ(image.tempsens_offset, -4);
    EXPECT_DOUBLE_EQ(image.trans_offset, 0.5);
    EXPECT_DOUBLE_EQ(image.pressure_gradient, 1.25);
    EXPECT_EQ(image.da_led[7], 207);
    EXPECT_DOUBLE_EQ(image.req_led[7], 17.0);
    EXPECT_DOUBLE_EQ(image.led_tempcorr[10], 0.1);
    EXPECT_DOUBLE_EQ(image.sens_tempcorr[10], 0.2);
    EXPECT_TRUE(image.settingsRead);
    EXPECT_EQ(image.algaename[2], "Class2");
    EXPECT_EQ(image.algaename[3], "");
    EXPECT_EQ(image.useforfit[4], 1);
    EXPECT_DOUBLE_EQ(image.fingerprint[6][3], 63.0);
    EXPECT_DOUBLE_EQ(image.stddev[6][3], 6.0);
    EXPECT_DOUBLE_EQ(image.offset_led[5], -5.0);
    EXPECT_EQ(image.ledminterval, 15);
    EXPECT_EQ(image.sampletemp_offset, 3);
    EXPECT_DOUBLE_EQ(image.sampletemp_gradient, 0.75);
    EXPECT_EQ(image.isys, (std::array<std::int32_t, 8>{0, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(image.capabilities, 0x10);
    EXPECT_DOUBLE_EQ(image.offset_ys_led[7], 8.0);
    EXPECT_EQ(image.dataerror, 42);
    EXPECT_EQ(image.tag19Value, -3);
    EXPECT_EQ(image.comment, "Lake");
}

TEST_F(KvfReaderTest, TextsAreConvertedFromTheWindowsCodePage) {
    AlgaeClasses a;
    a.names[0] = "Gr\xFCnalgen";    // Grünalgen
    a.names[1] = "Kiesel\0xyz";      // ends at the zero byte
    // The plain literal above stops at its zero byte. The explicit length of 10 (six letters, the
    // zero, three letters) carries the tail along, so the reader has something to cut off.
    a.names[1].assign("Kiesel\0xyz", 10);
    KvfWriter w;
    // Byte 0x80 tells the code pages apart: it is the euro sign in Windows-1252 but a control
    // character in ISO 8859-1.
    w.algaeClasses(a).comment("See \x80 5\xB0");
    Header h;
    h.text = "Ma\xDF V1.0";
    w.header(h);
    const KvfFileImage image = readOk(w);
    EXPECT_EQ(image.algaename[0], "Grünalgen");
    EXPECT_EQ(image.algaename[1], "Kiesel");
    EXPECT_EQ(image.comment, "See € 5°");
    EXPECT_EQ(image.headerText, "Maß V1.0");
}

TEST_F(KvfReaderTest, PerRecordBlocksFillTheRecordsInOrder) {
    KvfWriter w;
    // These blocks are matched to records by position alone: the n-th entry must land in the n-th
    // record, so 6.0 goes to records[2].
    w.recordList(shortRecords(3)).sampleTemps({4.0, 5.0, 6.0}).positions({{8.5, 47.5}, {8.6, 47.6}, {8.7, 47.7}});
    // Each pair is a pressure in mbar and the value for airpressurefromfirstdata. The reader must
    // also set airpressureInMbar, on which the conversion to bar in the row builders depends.
    w.airPressures({{1001.0, 1}, {1002.0, 0}, {1003.0, 0}});
    w.auxValues({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}});
    w.twoDetector(0x9);
    const KvfFileImage image = readOk(w);
    ASSERT_EQ(image.recordCount(), 3);
    EXPECT_DOUBLE_EQ(image.records[2].sampletemp, 6.0);
    EXPECT_DOUBLE_EQ(image.records[1].longitude, 8.6);
    EXPECT_DOUBLE_EQ(image.records[1].latitude, 47.6);
    EXPECT_DOUBLE_EQ(image.records[0].airpressure, 1001.0);
    EXPECT_TRUE(image.records[0].airpressureInMbar);
    EXPECT_EQ(image.records[0].airpressurefromfirstdata, 1);
    EXPECT_DOUBLE_EQ(image.records[2].auxdata[4], 15.0);
    EXPECT_EQ(image.capabilities2, 0x9);
    EXPECT_EQ(image.twoDetectorBlock[0], 1);
}

TEST_F(KvfReaderTest, RecordCountRules) {
    // The first per-record block sets the count; a later one can lower it but not raise it, and an
    // empty later one is ignored. Order therefore matters: two sample temperatures written before
    // five records leave 2.
    struct Case {
        const char* what;
        std::function<void(KvfWriter&)> build;
        int count;
    } cases[] = {
        {"a shorter later block lowers the count",
         [](KvfWriter& w) { w.recordList(shortRecords(5)).sampleTemps({1, 2, 3}); }, 3},
        {"a longer later block is cut to the count",
         [](KvfWriter& w) { w.recordList(shortRecords(5)).sampleTemps({1, 2, 3, 4, 5, 6, 7}); }, 5},
        {"an empty later block keeps the records",
         [](KvfWriter& w) { w.recordList(shortRecords(5)).sampleTemps({}).positions({}); }, 5},
        {"an empty first block keeps no records",
         [](KvfWriter& w) { w.recordList({}); }, 0},
        {"the first record block fixes the count",
         [](KvfWriter& w) { w.sampleTemps({1, 2}).recordList(shortRecords(5)); }, 2},
    };
    for (const auto& c : cases) {
        KvfWriter w;
        w.dataFlags(1);
        c.build(w);
        const KvfFileImage image = readOk(w);
        EXPECT_EQ(image.recordCount(), c.count) << c.what;
    }
}

TEST_F(KvfReaderTest, MoreThan2050RecordsAreAllKept) {
    KvfWriter w;
    // Both per-record blocks go past 2050 entries. Numbers are index + 1, so records[2049] and
    // records[2999] show that nothing was dropped or overwritten around that count.
    w.dataFlags(1).recordList(shortRecords(3000)).sampleTemps(std::vector<double>(3000, 7.5));
    const KvfFileImage image = readOk(w);
    ASSERT_EQ(image.recordCount(), 3000);
    EXPECT_EQ(image.records[2049].number, 2050);
    EXPECT_EQ(image.records[2999].number, 3000);
    EXPECT_DOUBLE_EQ(image.records[2999].sampletemp, 7.5);
}

TEST_F(KvfReaderTest, A2050RecordFileWithEveryRecordBlock) {
    const int n = 2050;
    std::vector<std::pair<double, double>> positions(n, {9.0, 48.0});
    std::vector<std::array<double, 5>> aux(n, {1, 2, 3, 4, 5});
    KvfWriter w;
    w.capabilities(0).recordList(shortRecords(n)).sampleTemps(std::vector<double>(n, 12.0)).positions(positions);
    w.airPressures(std::vector<std::pair<double, std::int32_t>>(n, {990.0, 0})).auxValues(aux);
    const KvfFileImage image = readOk(w);
    ASSERT_EQ(image.recordCount(), n);
    const KVFRecord& last = image.records[n - 1];
    EXPECT_EQ(last.number, n);
    // Without data flag 0x1 the stored 2069 becomes 2069 / 10 + 1.0 = 207.9. The 1.0 is the
    // default air pressure of 1000 mbar; the record's own 990 mbar plays no part.
    EXPECT_DOUBLE_EQ(last.pressure, (20.0 + n - 1) / 10.0 + 1.0);
    EXPECT_DOUBLE_EQ(last.sampletemp, 12.0);
    EXPECT_DOUBLE_EQ(last.latitude, 48.0);
    EXPECT_DOUBLE_EQ(last.airpressure, 990.0);
    EXPECT_DOUBLE_EQ(last.auxdata[2], 3.0);
    EXPECT_TRUE(inspect(w));
}

TEST_F(KvfReaderTest, ASecondReadStartsFromFreshRecordsButKeepsHeaderValues) {
    SensorCalibration s;
    s.airpressure = 950;
    Header h;
    h.minterval = 77;
    h.text = "V1.0 Ser.Nr. 5";
    KvfWriter first;
    first.sensorCalibration(s).header(h).capabilities(0x2000).classExclusion({1, 1, 1, 1, 1, 1, 1, 1});
    first.comment("first").recordList(shortRecords(4));
    KvfWriter second;
    // The second file holds only a record list, so other values found after reading it are either
    // carried over from the first file or defaults. The carried 950 mbar also enter the new
    // pressures: 21 / 10 + 0.95 = 3.05.
    second.recordList(shortRecords(2));

    KvfFileImage image;
    ASSERT_TRUE(read(first, image, "a.kvf").ok());
    ASSERT_TRUE(read(second, image, "b.kvf").ok());
    EXPECT_EQ(image.recordCount(), 2);
    EXPECT_DOUBLE_EQ(image.records[1].spareValue, -1.0);
    EXPECT_EQ(image.airpressure, 950);   // kept
    EXPECT_EQ(image.minterval, 77);      // kept
    EXPECT_EQ(image.serial, 5);          // kept
    EXPECT_EQ(image.capabilities, 0);    // reset
    EXPECT_EQ(image.deviceKind, KvfKindProbe);
    EXPECT_EQ(image.isys[0], 0);         // reset
    EXPECT_EQ(image.comment, "");        // reset
    EXPECT_FALSE(image.settingsRead);
    // 0.1 bar relative pressure plus the kept air pressure.
    EXPECT_DOUBLE_EQ(image.records[1].pressure, 21.0 / 10.0 + 0.95);

    // The counterpart with an unused image: the same file now gives 1000, which shows that the 950
    // above was carried over and not read.
    KvfFileImage fresh;
    ASSERT_TRUE(read(second, fresh, "c.kvf").ok());
    EXPECT_EQ(fresh.airpressure, 1000);
}

// Every malformed file is refused by the reader with a clear message, leaves the image as it was,
// and is refused by the inspector too.
TEST_F(KvfReaderTest, MalformedFilesAreRefusedWholeAndNamed) {
    // Each case pairs a broken file with a fragment of the reader's German message, which must
    // name the cause. KvfWriter(false) starts without the magic, so a case can supply its own
    // opening bytes.
    struct Case {
        const char* what;
        std::function<KvfWriter()> build;
        const char* message;
    } cases[] = {
        {"empty file", [] { return KvfWriter(false); }, "Kennung"},
        {"short magic", [] { KvfWriter w(false); w.raw().text("Kavrelscope"); return w; }, "Kennung"},
        {"wrong magic", [] { KvfWriter w(false); w.raw().text(std::string("Kavrelscope Data Filx\0", 22)); return w; },
         "Kennung"},
        {"SQLite database", [] {
             KvfWriter w(false);
             // The length 16 keeps the closing zero byte of the SQLite header in the string. Such
             // a file gets a message of its own instead of the one for a wrong magic.
             w.raw().text(std::string("SQLite format 3\0", 16)).zeros(100);
             return w;
         }, "SQLite-Datenbank"},
        {"tag 0", [] { KvfWriter w; w.tagOnly(0); return w; }, "unbekannter Block 0"},
        {"tag 21", [] { KvfWriter w; w.dataFlags(1).tagOnly(21).raw().i32(0); return w; }, "unbekannter Block 21"},
        {"partial tag", [] { KvfWriter w; w.dataFlags(1).raw().u16(3); return w; }, "abgeschnitten"},
        {"record list cut", [] { KvfWriter w; w.recordList(shortRecords(3)).cut(10); return w; }, "abgeschnitten: Block 1"},
        {"count past the end", [] { KvfWriter w; w.tagOnly(1).raw().i32(50).zeros(176); return w; }, "abgeschnitten"},
        {"negative count", [] { KvfWriter w; w.tagOnly(8).raw().i32(-1); return w; }, "Anzahl -1"},
        {"absurd count", [] { KvfWriter w; w.tagOnly(16).raw().i32(0x7FFFFFFF); return w; }, "Anzahl 2147483647"},
        {"count missing", [] { KvfWriter w; w.tagOnly(15).raw().u16(1); return w; }, "abgeschnitten"},
        {"header text too long", [] {
             KvfWriter w;
             // The announced 4000 bytes are really present, so the refusal comes from the length
             // limit and not from reaching the end of the file.
             w.tagOnly(2).raw().zeros(37).i32(4000).zeros(4004);
             return w;
         }, "Textlänge 4000"},
        {"negative comment length", [] { KvfWriter w; w.tagOnly(9).raw().i32(-2); return w; }, "Textlänge -2"},
        {"class name too long", [] {
             AlgaeClasses a;
             a.names[5] = std::string(4000, 'x');
             KvfWriter w;
             w.algaeClasses(a);
             return w;
         }, "Textlänge 4000"},
        {"extended area too long", [] {
             KvfWriter w;
             // The area is stored in full, so its size itself is refused. The next case announces
             // 2000 bytes, which pass that limit, but brings only 10 and is reported as cut off.
             w.extParaArea(std::vector<std::uint8_t>(2049, 0));
             return w;
         }, "2049"},
        {"extended area past the end", [] {
             KvfWriter w;
             w.tagOnly(13).raw().i32(2000).zeros(10);
             return w;
         }, "abgeschnitten: Block 13"},
        {"two-detector block of another length", [] {
             KvfWriter w;
             w.twoDetector(0, 100);
             return w;
         }, "Längenangabe 100"},
        {"air pressure byte count off", [] {
             KvfWriter w;
             // The first number is a byte count, the second the number of entries. One entry takes
             // 8 + 4 = 12 bytes, which 99 contradicts.
             w.tagOnly(18).raw().i32(99).i32(1).f64(1000).i32(0);
             return w;
         }, "Längenangabe 99"},
        {"calibration cut", [] { KvfWriter w; w.sensorCalibration({}).cut(1); return w; }, "abgeschnitten: Block 3"},
    };
    for (const auto& c : cases) {
        KvfFileImage image;
        // Marks the image before the read. Some cases break only after a valid block, so these
        // values also show that a partial result does not reach the image.
        image.airpressure = 1234;
        image.records.resize(2);
        image.records[1].number = 99;
        const KvfReadResult r = read(c.build(), image);
        EXPECT_EQ(r.errorCode, ImportError::UnknownFormat) << c.what;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
        EXPECT_NE(r.message.find("data.kvf"), std::string::npos) << c.what;
        EXPECT_EQ(image.airpressure, 1234) << c.what;
        // Ends the test on a wrong count, because records[1] below could then be out of range.
        ASSERT_EQ(image.recordCount(), 2) << c.what;
        EXPECT_EQ(image.records[1].number, 99) << c.what;
        EXPECT_FALSE(inspect(c.build())) << c.what;
    }
}

// Cut at every length, a file is read only where a block ends, and the inspector agrees.
TEST_F(KvfReaderTest, EveryCutOfAFileIsReadWholeOrRefused) {
    Header h;
    h.text = "Version 1.10, Ser.Nr. 4711";
    AlgaeClasses a;
    a.names = {"Green", "Blue", "", "D", "C", "Y", "M", "X"};
    ExtAreaWriter ext;
    ext.entry(5, Bytes().f64(2).f64(2).f64(2).f64(2).f64(2).f64(2).f64(2).f64(2));
    KvfWriter w;
    // Collects the valid lengths: first the magic alone, then the size after each block, which
    // makes eight for the seven blocks.
    std::vector<std::size_t> ends{w.bytes().size()};
    const std::function<void(KvfWriter&)> blocks[] = {
        [&](KvfWriter& k) { k.header(h); },
        [&](KvfWriter& k) { k.algaeClasses(a); },
        [&](KvfWriter& k) { k.extParaArea(ext.build()); },
        [](KvfWriter& k) { k.recordList(shortRecords(3)); },
        [](KvfWriter& k) { k.comment("c"); },
        [](KvfWriter& k) { k.airPressures({{1000, 0}, {1001, 1}}); },
        [](KvfWriter& k) { k.twoDetector(1); },
    };
    for (const auto& block : blocks) {
        block(w);
        ends.push_back(w.bytes().size());
    }
    const std::vector<std::uint8_t> whole = w.bytes();
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        // Starts without a magic because the copied bytes bring their own, or a cut part of it.
        KvfWriter cut(false);
        cut.raw().append(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        const std::vector<std::uint8_t>& bytes = cut.bytes();
        KvfFileImage image;
        const bool expected = std::find(ends.begin(), ends.end(), size) != ends.end();
        // The walk returns an empty text on success and runs in memory for every length. The
        // checks through files below run only at block ends and at multiples of 97, which include
        // the empty file.
        EXPECT_EQ(walkKvfBlocks(bytes, "cut", [](const KvfBlock&) {}).empty(), expected) << size;
        if (size % 97 == 0 || expected) {
            EXPECT_EQ(read(cut, image).ok(), expected) << size;
            EXPECT_EQ(inspect(cut), expected) << size;
        }
    }
}

TEST_F(KvfReaderTest, AFileThatCannotBeOpened) {
    KvfFileImage image;
    EXPECT_EQ(readKvfFile(dir.file("missing.kvf"), image).errorCode, ImportError::CannotOpen);
    // A directory can be opened like a file on some systems, yet it must be reported as CannotOpen
    // and not as an unknown format.
    EXPECT_EQ(readKvfFile(dir.path(), image).errorCode, ImportError::CannotOpen);
    CKVFFileInspector inspector;
    EXPECT_FALSE(inspector.inspect(dir.file("missing.kvf")));
    EXPECT_EQ(inspector.getFileType(), CKVFFileInspector::None);
}

TEST_F(KvfReaderTest, ParseThrowsForAMalformedFile) {
    KvfWriter w;
    w.tagOnly(21);
    // parseKvfFile throws where readKvfFile returns an error code. FAIL() leaves the test with a
    // return by default, so the catch below does not swallow it.
    try {
        (void)parseKvfFile(w.bytes(), KvfImageSettings{}, "x.kvf");
        FAIL() << "no exception";
    } catch (const YXOLiteException& e) {
        EXPECT_NE(std::string(e.what()).find("unbekannter Block 21"), std::string::npos) << e.what();
    }
}

TEST_F(KvfReaderTest, InspectorFileTypes) {
    // Bit 0x2000 means handheld with or without 0x4000, and bit 0x1 an online analyser with or
    // without 0x1000. A file without a capabilities block counts as ProbeOrLabAnalyser.
    struct Case {
        std::function<void(KvfWriter&)> build;
        int type;
    } cases[] = {
        {[](KvfWriter& w) { w.capabilities(0x6000); }, CKVFFileInspector::Handheld},
        {[](KvfWriter& w) { w.capabilities(0x2000); }, CKVFFileInspector::Handheld},
        {[](KvfWriter& w) { w.capabilities(0x0001); }, CKVFFileInspector::OnlineAnalyser},
        {[](KvfWriter& w) { w.capabilities(0x1001); }, CKVFFileInspector::OnlineAnalyser},
        {[](KvfWriter& w) { w.recordList(shortRecords(2)); }, CKVFFileInspector::ProbeOrLabAnalyser},
    };
    for (const auto& c : cases) {
        KvfWriter w;
        c.build(w);
        int type = -1;
        EXPECT_TRUE(inspect(w, &type));
        EXPECT_EQ(type, c.type);
    }
    // One set of limits: a 60-byte header text and an empty comment pass both.
    Header h;
    h.text = std::string(60, 'v');
    KvfWriter w;
    w.header(h).comment("");
    EXPECT_TRUE(inspect(w));
    EXPECT_TRUE(readOk(w).headerText.size() == 60);
}

TEST(KvfFileBaseName, CutsTheKvfExtensionOnly) {
    // The extension is matched in any letter case but only at the end, so data.kvf.bak stays
    // whole. A name that is nothing but .kvf is kept too, as cutting it would leave an empty name.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/data/DATA.KVF", "DATA"}, {"data.kvf", "data"}, {"/x/data.kvf.bak", "data.kvf.bak"},
        {"/x/.kvf", ".kvf"},        {"/x/a.Kvf", "a"},    {"/x/y/plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(kvfFileBaseName(c.path), c.name) << c.path;
}

}  // namespace
