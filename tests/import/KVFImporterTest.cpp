// The importer writing kvf files into a script-made database through the import model, the way
// the document runs a file: begin, import, commit and send the event, or roll back.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <functional>

#include "import/KVFImporter.h"
#include "import/KvfParameterLists.h"
#include "import/KvfParameterMemory.h"
#include "import/KvfReader.h"
#include "import/KvfTestWriter.h"
#include "import/WDImporter.h"
#include "model/ModelTestSupport.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "services/AppControler.h"
#include "services/Fortschrittsanzeige.h"

using namespace kvftest;

namespace {

// Times are day counts, so the fraction .5 is noon. The value is exact in binary, which lets later
// checks compare the first record's time with plain equality.
constexpr double kStart = 45000.5;
constexpr double kMinute = 1.0 / 1440.0;
// A day has 864000 tenths of a second. This is the step by which a record moves on when it has the
// same time as the one before.
constexpr double kTenthSecond = 1.0 / 864000.0;

// A receiver of data-change events on one database file.
class RecordingSession : public ZynModelSessionInterface {
public:
    explicit RecordingSession(std::string name) : m_name(std::move(name)) {}
    // The fixture gives both of its sessions the database path as their name, so an event about
    // that file concerns both.
    std::string getSessionName() override { return m_name; }
    // Copies the event, because the one in runImport is a local that is gone when the test looks
    // at the list.
    void reload(DataEvent* event) override { events.push_back(*event); }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    std::vector<DataEvent> events;

private:
    std::string m_name;
};

// Keeps what the import shows; clears the transfer flag (Cancel) when it reaches `cancelAt`.
class RecordingProgress : public FortschrittsanzeigeInterface {
public:
    void setRange(unsigned upper, int lower) override {
        rangeUpper = upper;
        rangeLower = lower;
    }
    void setPos(int pos) override {
        position = pos;
        // Clearing the flag from inside the callback acts like a user pressing Cancel in the
        // middle of the loop. Nothing here sets it again; only SetUp does, so a later import in
        // the same test still finds it clear.
        if (pos == cancelAt) ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
    }
    void setStepText(int code, unsigned first, unsigned second) override {
        stepCode = code;
        stepFirst = first;
        stepSecond = second;
    }
    // The rest of the interface is ignored, since no test checks it.
    void setText(const std::string&) override {}
    void setStep(int) override {}
    void setTitle(const std::string&) override {}
    void stepBy(int) override {}
    void resetPos() override {}
    void setBusy(bool) override {}

    // Positions count up from zero, so -1 never matches and the import runs through.
    int cancelAt = -1;
    unsigned rangeUpper = 0;
    // Starts at -1, as stepCode does, so that an expected 0 proves the call was made.
    int rangeLower = -1;
    int position = 0;
    int stepCode = -1;
    unsigned stepFirst = 0, stepSecond = 0;
};

// Records one minute apart; led k of record i holds 1000 i + k.
std::vector<ShortRecord> probeRecords(int n, int first = 0) {
    std::vector<ShortRecord> records;
    for (int i = first; i < first + n; ++i) {
        ShortRecord r;
        r.number = i + 1;
        r.datetime = kStart + i * kMinute;
        // Together with the air pressure of 1013 mbar this gives the stored pressure in bar:
        // record 3 has 23, and 23 / 10 + 1.013 = 3.313.
        r.pressure = 20.0 + i;
        r.tempsens = 15.5;
        r.templed = 16.5;
        for (std::size_t k = 0; k < 8; ++k) {
            // Each class gets its own value, so a swapped column shows up: conc[2] is 1 and
            // conc[4] is 2, the values that the Gowrin and Wendrik checks look for.
            r.conc[k] = 0.5 * static_cast<double>(k);
            // Both record and channel can be read from the value: 3001 is led 1 of record 3,
            // counted from zero.
            r.channel[k] = 1000.0 * i + static_cast<double>(k);
        }
        records.push_back(r);
    }
    return records;
}

// Long records with sixteen channels, numbered like those of probeRecords. In the second record
// channel 0 holds 1000 and channel 15 holds 1015, which the tests look for as the first led of
// detector 0 and the last led of detector 1.
std::vector<LongRecord> twoDetectorRecords(int n) {
    std::vector<LongRecord> records;
    for (int i = 0; i < n; ++i) {
        LongRecord r;
        r.number = i + 1;
        r.datetime = kStart + i * kMinute;
        r.pressure = 20.0 + i;
        for (std::size_t k = 0; k < 16; ++k) r.channel[k] = 1000.0 * i + static_cast<double>(k);
        records.push_back(r);
    }
    return records;
}

// Header with serial 1234, air pressure 1013 mbar, class names and a comment.
KvfWriter probeFile(const std::string& comment = "Lake") {
    Header h;
    // The importer takes the serial number from this text and builds the unit name from it. The
    // grouping depends on the family: 1234 becomes KV-12-34 but WD-01-234.
    h.text = "Version 2.05, Ser.Nr. 1234";
    SensorCalibration s;
    s.airpressure = 1013;
    AlgaeClasses a;
    a.names = {"Green", "Bluegreen", "Diatoms", "Cryptophyta", "Yellow", "Mixed", "Other", "None"};
    a.useforfit = {1, 1, 1, 1, 0, 0, 0, 0};
    KvfWriter w;
    w.header(h).sensorCalibration(s).algaeClasses(a);
    // An empty text leaves the comment block out altogether.
    if (!comment.empty()) w.comment(comment);
    // Returned by value and still open, so each test appends its own blocks, usually the record
    // list, before writing the file.
    return w;
}

// A few values of the catalogue that every probe unit has.
NamedValueList testParameterList(CKVFImporter& importer) {
    const KvfFileImage& image = importer.image();
    // Exactly three entries; the first test counts three rows in T_ParameterValue because of this
    // list.
    return {{"serial", Variant(image.serial)},
            {"airpressure", Variant(static_cast<double>(image.airpressure))},
            {"algaename0", Variant(image.algaename[0])}};
}

// Fixture with a new database, a connected import model, an importer and two sessions for each
// test. Tests normally write a file with writeFile, pass it through runImport and then query the
// database over separate connections, so they see what was committed and not what the model holds
// in memory.
class KVFImporterTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        // An import started with this flag clear ends at once as aborted, so it has to be set
        // before any test body runs.
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        document = std::make_unique<RecordingSession>(path);
        receiver = std::make_unique<RecordingSession>(path);
        // The handler gets raw pointers while the fixture owns the sessions. TearDown must
        // therefore unregister both before the unique_ptrs destroy them.
        ZynModelSessionHandler::getInstance()->registerSession(document.get());
        ZynModelSessionHandler::getInstance()->registerSession(receiver.get());
        // The default for all tests; those that need the parameter sets of the real families
        // replace it before importing.
        importer.setParameterListBuilder(testParameterList);
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // unconnected model.
        ASSERT_TRUE(model.connect(path));
    }
    void TearDown() override {
        // peekInstance may give null, and then there is nothing to unregister from.
        if (auto* handler = ZynModelSessionHandler::peekInstance()) {
            handler->unregisterSession(document.get());
            handler->unregisterSession(receiver.get());
        }
        // Drops the controller with its flags, so that a cancelled import leaves no cleared flag
        // to the next test.
        ZynAppControler::destroyInstance();
        ModelTest::TearDown();
    }

    // The name matters beyond the path: the importer builds the stored comment from it, without
    // the extension.
    std::string writeFile(const KvfWriter& w, const std::string& name) {
        const std::string file = tmp.file(name);
        w.write(file);
        return file;
    }
    // One file as the document imports it.
    bool runImport(const std::string& file, ZynImportModelInterface* through = nullptr,
                   FortschrittsanzeigeInterface* progress = nullptr) {
        // By default the fixture's own model is used. A test passes a decorator here to change
        // what reaches that model.
        ZynImportModelInterface& m = through ? *through : static_cast<ZynImportModelInterface&>(model);
        // An EXPECT, because gtest's fatal assertions return void and cannot stand in a function
        // that returns bool.
        EXPECT_TRUE(m.begin());
        // On failure everything since begin() is undone, while the importer keeps its error code
        // for the caller to check.
        if (!importer.importFromFile(file, &m, progress)) {
            m.rollback();
            return false;
        }
        DataEvent event = m.commit();
        // An event without flags has nothing to report and is not sent.
        if (event.getFlags() != 0) {
            event.setFlags(DataEvent::ShowProgress);
            // The document is named as the sender, so of the two sessions on this file only the
            // receiver is told.
            ZynModelSessionHandler::getInstance()->processDataChange(document.get(), &event);
        }
        return true;
    }

    // Every row of every table, as text: equal before and after means the file is unchanged.
    std::string content() {
        sqlite3* db = nullptr;
        // A connection of its own, opened read-only, sees committed data only. An import left half
        // done in an open transaction would not show here; what counts is the state of the file.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::vector<std::string> tables;
        sqlite3_stmt* st = nullptr;
        // The order by name keeps two snapshots comparable. Only tables are listed, so a trigger
        // added by a test does not appear in the text.
        sqlite3_prepare_v2(db, "select name from sqlite_master where type = 'table' order by name", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        std::string text;
        for (const auto& table : tables) {
            text += "[" + table + "]\n";
            sqlite3_prepare_v2(db, ("select * from \"" + table + "\"").c_str(), -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    const unsigned char* v = sqlite3_column_text(st, c);
                    // A null column gives a null pointer; writing a word for it keeps it apart
                    // from an empty string.
                    text += v ? reinterpret_cast<const char*>(v) : "NULL";
                    text += '|';
                }
                text += '\n';
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return text;
    }
    void exec(const std::string& sql) {
        auto c = open(path);
        // The assertion ends only this helper. The calling test is marked as failed but goes on.
        ASSERT_EQ(c->execTransSQL(sql), 0) << c->getLastError();
        c->close();
    }
    double number(const std::string& sql, const VariantList& params = {}) {
        const std::string v = scalar(path, sql, params);
        // A missing row or a null becomes NAN, and EXPECT_NEAR fails on NAN. A lost row thus
        // cannot pass as a zero.
        return v.empty() || v == "null" ? NAN : std::stod(v);
    }
    int rows(const std::string& sql, const VariantList& params = {}) { return count(path, sql, params); }

    std::string path;
    CZynImportModel model;
    CKVFImporter importer;
    std::unique_ptr<RecordingSession> document, receiver;
};

// Follows one good file through all tables, the progress display and the event. Four records are
// enough to cover the first-data mark, a repeated time and the last time, which also dates the
// parameter set.
TEST_F(KVFImporterTest, WritesAFileInOneTransactionAndSendsTheEvent) {
    // Records 1 and 2 share one time; the second of them moves on by a tenth of a second.
    auto records = probeRecords(4);
    // Index 2 now has the time of index 1 and must be stored at t1 plus a tenth of a second. Index
    // 3 keeps its time a full minute later.
    records[2].datetime = records[1].datetime;
    const std::string file = writeFile(probeFile().recordList(records), "Probe1.KVF");
    RecordingProgress progress;

    ASSERT_TRUE(runImport(file, nullptr, &progress)) << importer.getError();
    EXPECT_EQ(importer.getError(), 0);
    EXPECT_TRUE(importer.getFileName().empty());

    const double t1 = kStart + kMinute, t3 = kStart + 3 * kMinute;
    EXPECT_EQ(scalar(path, "select cu.Name from T_Unit u, T_Co_Unit cu where u.ID_Co_Unit = cu.ID_Co_Unit"
                           " and u.Name = 'KV-12-34'"), "kv");
    EXPECT_EQ(rows("select * from T_Measurement"), 4);
    // The first record has no predecessor, so it carries the flag and the fixed delay 999999
    // instead of a time difference.
    EXPECT_EQ(rows("select * from T_Measurement where DateTime = ? and FirstDataFlag = 1"
                   " and DelayToPreviousMeasurement = 999999", {Variant(kStart)}), 1);
    // The row is looked up by exact time, so it is found only if the importer adds the very same
    // step. The tolerance of 1e-9 days, about 0.09 ms, applies to the delay alone.
    EXPECT_NEAR(number("select DelayToPreviousMeasurement from T_Measurement where DateTime = ?",
                       {Variant(t1 + kTenthSecond)}), kTenthSecond, 1e-9);
    EXPECT_EQ(rows("select * from T_Measurement where FirstDataFlag = 1"), 1);

    // Raw data: one row per record with the channels and the absolute pressure in bar.
    EXPECT_EQ(rows("select * from T_RawData_KV"), 4);
    // For the fourth record: leds 3001 and 3007, and pressure 23 / 10 + 1.013 = 3.313.
    EXPECT_EQ(rows("select * from T_RawData_KV rd, T_Measurement m where rd.ID_Measurement = m.ID_Measurement"
                   " and m.DateTime = ? and rd.led1 = 3001 and rd.led7 = 3007 and abs(rd.pressure - 3.313) < 1e-9",
                   {Variant(t3)}), 1);

    // The parameter set of the file, dated by its last record, and every measurement mapped to it.
    EXPECT_EQ(rows("select * from T_ParameterSet where DateTime = ? and IsOrig = 1", {Variant(t3)}), 1);
    EXPECT_EQ(scalar(path, "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue pvco"
                           " where pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue and pvco.Name = 'airpressure'"),
              "1013");
    EXPECT_EQ(rows("select * from T_ParameterValue"), 3);
    EXPECT_EQ(rows("select * from T_Map_Measurement_ParameterSet mp, T_ParameterSet ps"
                   " where mp.ID_ParameterSet = ps.ID_ParameterSet and ps.DateTime = ?", {Variant(t3)}), 4);

    // The comment from the file's name and its comment, with the first record.
    EXPECT_EQ(scalar(path, "select c.comment0 from T_Comment_KV c, T_Measurement m"
                           " where c.ID_Measurement = m.ID_Measurement and m.DateTime = ?", {Variant(kStart)}),
              "Probe1 (Lake)");
    EXPECT_EQ(rows("select * from T_Comment_KV"), 1);

    // The display runs over the records: a range from 0 to 4 for four of them, with the last
    // position at the upper end.
    EXPECT_EQ(progress.rangeUpper, 4u);
    EXPECT_EQ(progress.rangeLower, 0);
    EXPECT_EQ(progress.position, 4);
    EXPECT_EQ(progress.stepCode, 3);
    EXPECT_EQ(progress.stepFirst, 4u);
    EXPECT_EQ(progress.stepSecond, 4u);

    // One import gives one event, however many records it wrote.
    ASSERT_EQ(receiver->events.size(), 1u);
    ASSERT_TRUE(document->events.empty());  // the sender is left out
    const DataEvent& e = receiver->events[0];
    EXPECT_EQ(e.getUnitName(), "KV-12-34");
    EXPECT_EQ(e.getUnitType(), "kv");
    EXPECT_EQ(e.getBeginTime(), kStart);
    // The event spans the first to the last record, and the parameter set has the time of the last
    // one.
    EXPECT_EQ(e.getEndTime(), t3);
    EXPECT_EQ(e.getParamDateTime(), t3);
    EXPECT_TRUE(e.hasFlags(DataEvent::TimeRange | DataEvent::ParameterSet | DataEvent::ShowProgress));
}

// Runs the five families one after the other into the same database. Their records have the same
// times but belong to different units, so none is skipped as already stored.
TEST_F(KVFImporterTest, EachFamilyGoesToItsUnitAndLists) {
    struct Case {
        const char* name;
        // Adds the blocks that tell the family apart to the common start made by probeFile.
        std::function<void(KvfWriter&)> records;
        const char* unit;
        const char* type;
        const char* rawCheck;  // the raw-data row of the second record
        const char* commentTable;
    };
    // The capability and two-detector blocks decide the family; a file with neither is a
    // Kavrelscope. The raw checks use the second record, so its values start at 1000, and
    // raw_conc2 = 1 comes from conc[2] = 0.5 * 2.
    const Case cases[] = {
        {"Kavrelscope", [](KvfWriter& w) { w.recordList(probeRecords(2)); }, "KV-12-34", "kv",
         "select * from T_RawData_KV where led0 = 1000 and led7 = 1007", "T_Comment_KV"},
        {"Hadrell", [](KvfWriter& w) { w.twoDetector(1).longRecordList(twoDetectorRecords(2)); }, "HDR-12-34", "hdr",
         "select * from T_RawData_HDR where led0_det0 = 1000 and led7_det1 = 1015", "T_Comment_HDR"},
        {"Nequira",
         [](KvfWriter& w) { w.capabilities(0x1000).twoDetector(0x2).longRecordList(twoDetectorRecords(2)); },
         "NQU-12-34", "nqu", "select * from T_RawData_NQU where led0_f_det0 = 1000 and led7_f_det1 = 1015",
         "T_Comment_NQU"},
        {"Wendrik", [](KvfWriter& w) { w.capabilities(0x2000).recordList(probeRecords(2)); }, "WD-01-234", "wd",
         "select * from T_RawData_WD where led0 = 1000 and led3 = 1003", "T_Comment_WD"},
        {"Gowrin", [](KvfWriter& w) { w.capabilities(0x6000).recordList(probeRecords(2)); }, "GW-01-234", "gw",
         "select * from T_RawData_GW where led0 = 1000 and led3 = 1003 and raw_conc2 = 1", "T_Comment_GW"},
    };
    // The parameter sets of the families as a file import builds them.
    importer.setParameterListBuilder(
        [](CKVFImporter& i) { return buildFamilyParameterList(i.image(), KvfParameterMemory{}); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvfWriter w = probeFile();
        c.records(w);
        // Emptied for each case, so that the count of one event below belongs to this import
        // alone.
        receiver->events.clear();
        ASSERT_TRUE(runImport(writeFile(w, std::string(c.name) + ".kvf"))) << importer.getError();
        EXPECT_EQ(scalar(path, "select cu.Name from T_Unit u, T_Co_Unit cu where u.ID_Co_Unit = cu.ID_Co_Unit"
                               " and u.Name = ?", {Variant(c.unit)}), c.type);
        EXPECT_EQ(rows(c.rawCheck), 1);
        // No condition is needed: each family has its own comment table, which holds just the one
        // comment of this case.
        EXPECT_EQ(scalar(path, std::string("select comment0 from ") + c.commentTable),
                  std::string(c.name) + " (Lake)");
        EXPECT_EQ(rows("select * from T_Measurement m, T_Unit u where m.ID_Unit = u.ID_Unit and u.Name = ?",
                       {Variant(c.unit)}), 2);
        ASSERT_EQ(receiver->events.size(), 1u);
        EXPECT_EQ(receiver->events[0].getUnitType(), c.type);
    }
}

// Each case is a file that must be turned down with the right error and a log text naming the
// place. The database is compared after every case, so a single leftover row is pinned to the file
// that caused it.
TEST_F(KVFImporterTest, ABrokenFileIsRefusedAndTheDatabaseStaysAsItWas) {
    // Something stored before, so that "unchanged" covers existing rows as well.
    ASSERT_TRUE(runImport(writeFile(probeFile().recordList(probeRecords(2)), "first.kvf")));
    const std::string before = content();
    receiver->events.clear();

    // A real database offered as an import file; it is separate from the one the model is
    // connected to.
    const std::string database = newDatabase("foreign.qdb");
    struct Case {
        const char* name;
        // A function, so the file is only made when its case runs.
        std::function<std::string()> file;
        ImportError error;
        // A part of the log text that names the block, the record or the file at fault.
        const char* logged;
    };
    const Case cases[] = {
        {"truncated", [&] { return writeFile(probeFile().recordList(probeRecords(3)).cut(100), "cut.kvf"); },
         ImportError::UnknownFormat, "Block 1"},
        {"wrong magic",
         [&] {
             KvfWriter w(false);
             // The length 22 is given because the text ends in two zero bytes; without it the
             // string would stop after its 20 characters.
             w.raw().text(std::string("Kavrelscope Data Fil\0\0", 22));
             w.recordList(probeRecords(1));
             return writeFile(w, "magic.kvf");
         },
         ImportError::UnknownFormat, "Kennung"},
        {"count past the end",
         [&] {
             KvfWriter w = probeFile();
             // Announces five records, but the 176 bytes that follow are too few for them. The
             // reader must notice this before it takes the count at its word.
             w.tagOnly(1).raw().i32(5);
             w.raw().zeros(176);
             return writeFile(w, "count.kvf");
         },
         ImportError::UnknownFormat, "Block 1"},
        {"absurd count",
         [&] {
             KvfWriter w = probeFile();
             // A negative count must be refused as well and not be turned into a huge size.
             w.tagOnly(8).raw().i32(-7);
             return writeFile(w, "absurd.kvf");
         },
         ImportError::UnknownFormat, "Block 8"},
        {"a record without a time",
         [&] {
             auto records = probeRecords(3);
             // Index 1 is reported as "Datensatz 2", since the log counts records from one.
             records[1].datetime = NAN;
             return writeFile(probeFile().recordList(records), "nan.kvf");
         },
         ImportError::UnknownFormat, "Datensatz 2"},
        {"a database", [&] { return database; }, ImportError::UnknownFormat, "SQLite"},
        {"missing", [&] { return tmp.file("nothing.kvf"); }, ImportError::CannotOpen, "nothing.kvf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file();
        // Created anew for each case, after the file is written, so it holds the messages of this
        // import only.
        modeltest::LogCapture log;
        EXPECT_FALSE(runImport(file));
        EXPECT_EQ(importer.getError(), c.error);
        const std::string text = log.text();
        EXPECT_NE(text.find(c.error == ImportError::CannotOpen ? "Fileimportfehler (Datei kann nicht geöffnet werden):\t"
                                                          : "Fileimportfehler (unbekanntes Datenformat):\t"),
                  std::string::npos) << text;
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(content(), before);
    }
    EXPECT_TRUE(receiver->events.empty());
    // The importer's image still holds the last good file.
    EXPECT_EQ(importer.image().recordCount(), 2);
}

// Triggers make SQLite itself refuse one insert at a chosen stage, from the unit to the fitting.
// The import must then report ModelWrite, log the inner cause and leave no row behind.
TEST_F(KVFImporterTest, AFailureWhileWritingRollsBackTheWholeImport) {
    struct Case {
        const char* name;
        const char* trigger;  // body of a trigger that makes one save fail
        const char* cause;    // the importer's reason, logged with the failure
    };
    // raise(abort) undoes only the failing statement and leaves the transaction open for the model
    // to roll back. raise(rollback) ends the transaction itself, so the model's rollback comes
    // after it is gone; for that case only the start of the code, 2000, is checked.
    const Case cases[] = {
        {"unit", "before insert on T_Unit begin select raise(abort, 'no unit'); end", "Fehlercode 100003"},
        {"parameter value", "before insert on T_ParameterValue begin select raise(abort, 'no value'); end",
         "Fehlercode 100003"},
        {"measurement",
         "before insert on T_Measurement when (select count(*) from T_Measurement) >= 3"
         " begin select raise(abort, 'full'); end",
         "Fehlercode 200005"},
        {"raw data", "before insert on T_RawData_KV when new.led1 = 2001 begin select raise(abort, 'bad'); end",
         "Fehlercode 200003"},
        {"raw data, transaction ended by the database",
         "before insert on T_RawData_KV when new.led1 = 2001 begin select raise(rollback, 'gone'); end",
         "Fehlercode 2000"},
        {"comment", "before insert on T_Comment_KV begin select raise(abort, 'no comment'); end", "Fehlercode 200014"},
        {"fitting",
         "before insert on T_Map_Measurement_ParameterSet when (select count(*) from T_Map_Measurement_ParameterSet)"
         " >= 2 begin select raise(abort, 'no fitting'); end",
         "Fehlercode 200004"},
    };
    // Five records let the later triggers strike midway: the measurement trigger at the fourth
    // insert, the fitting trigger at the third, and led1 = 2001 is the third record. Rows already
    // written then have to vanish too.
    const std::string file = writeFile(probeFile().recordList(probeRecords(5)), "five.kvf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every trigger has the same name, so each must be dropped before the next case can create
        // its own.
        exec(std::string("create trigger failing ") + c.trigger);
        const std::string before = content();
        {
            modeltest::LogCapture log;
            EXPECT_FALSE(runImport(file));
            EXPECT_EQ(importer.getError(), ImportError::ModelWrite);
            const std::string text = log.text();
            EXPECT_NE(text.find("Fileimportfehler (exportDataToModel):\t" + file), std::string::npos) << text;
            EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        }
        EXPECT_EQ(content(), before);
        // After the rollback the model must be ready for another begin(); the next case depends on
        // it.
        EXPECT_FALSE(model.isImporting());
        exec("drop trigger failing");
    }
    EXPECT_TRUE(receiver->events.empty());
    // The same file imports once the database takes it.
    ASSERT_TRUE(runImport(file));
    EXPECT_EQ(rows("select * from T_RawData_KV"), 5);
}

// The first import uses the fixture's short parameter list and leaves rows to compare with. The
// second uses the family's list with an empty memory and must fail as a whole, its three records
// included.
TEST_F(KVFImporterTest, AnOnlineAnalysersFileWithoutItsParameterMemoryIsRefusedAndNothingIsWritten) {
    // Its parameter set, built from the file alone, names parameters the analyser's catalogue lacks.
    ASSERT_TRUE(runImport(writeFile(probeFile().recordList(probeRecords(2)), "first.kvf")));
    const std::string before = content();
    receiver->events.clear();
    importer.setParameterListBuilder(
        [](CKVFImporter& i) { return buildFamilyParameterList(i.image(), KvfParameterMemory{}); });
    EXPECT_FALSE(runImport(writeFile(probeFile().capabilities(0x1).recordList(probeRecords(3)), "yxo.kvf")));
    // Any error will do here; the test does not fix which code is reported.
    EXPECT_NE(importer.getError(), 0);
    EXPECT_EQ(content(), before);
    EXPECT_TRUE(receiver->events.empty());
}

// Uses the Wendrik's own importer. As runImport works with the fixture's importer, the transaction
// is opened and committed by hand here, and no event is sent to the sessions.
TEST_F(KVFImporterTest, AWendrikFileWritesItsMeasurementsAndRawData) {
    const std::string file = writeFile(probeFile().capabilities(0x2000).recordList(probeRecords(3)), "lake.wd");
    WDImporter wendrik;
    ASSERT_TRUE(model.begin());
    ASSERT_TRUE(wendrik.importFromFile(file, &model, nullptr)) << wendrik.getError();
    DataEvent event = model.commit();
    EXPECT_EQ(event.getUnitType(), "wd");
    EXPECT_EQ(scalar(path, "select cu.Name from T_Unit u join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit "
                           "where u.Name = ?",
                     {Variant(wendrik.getUnitName())}),
              "wd");
    // led k of record i is 1000 i + k; the Wendrik keeps the cell count of class 0 in conc[4].
    EXPECT_EQ(rows("select * from T_RawData_WD rd join T_Measurement m on m.ID_Measurement = rd.ID_Measurement "
                   "where rd.datetime = m.DateTime"),
              3);
    // The third record, i = 2: leds 2000 and 2003, conc[0] = 0, and conc[4] = 0.5 * 4 = 2 as the
    // cell count.
    EXPECT_EQ(rows("select * from T_RawData_WD where led0 = 2000 and led3 = 2003 and raw_conc0 = 0 and "
                   "raw_cellcount0 = 2 and tempsens = 15.5 and datetime = ?",
                   {Variant(kStart + 2 * kMinute)}),
              1);
    EXPECT_EQ(rows("select * from T_Comment_WD"), 1);
    // The stored rows read back through the list.
    auto conn = open(path);
    // The arguments are the unit and a time range of one day, which holds all three records.
    auto list = SQLiteDBFacade::getInstance()->getDataTable(
        "RawDataWDList", {Variant(wendrik.getUnitName()), Variant(kStart), Variant(kStart + 1)});
    ASSERT_TRUE(list->load(conn.get()));
    ASSERT_EQ(list->getRowCount(), 3);
    // Rows count from zero, so row 1 is the second record and its led 2 is 1000 + 2.
    EXPECT_EQ(list->getAsDouble(1, "led2"), 1002.0);
    conn->close();
}

// Stored records are recognised by unit and time. The second file therefore writes only its last
// two, and everything that belongs to new records, such as comment and fitting, must refer to
// those.
TEST_F(KVFImporterTest, ImportingAgainSkipsStoredRecordsAndCommentsGoWithTheFirstWritten) {
    ASSERT_TRUE(runImport(writeFile(probeFile("A").recordList(probeRecords(2)), "a.kvf")));
    // The second file repeats the first two records and adds two.
    const std::string b = writeFile(probeFile("B").recordList(probeRecords(4)), "b.kvf");
    ASSERT_TRUE(runImport(b));
    const double t1 = kStart + kMinute, t2 = kStart + 2 * kMinute, t3 = kStart + 3 * kMinute;
    // Four and not six: the two repeated records add no rows.
    EXPECT_EQ(rows("select * from T_Measurement"), 4);
    EXPECT_EQ(rows("select * from T_RawData_KV"), 4);
    EXPECT_EQ(scalar(path, "select c.comment0 from T_Comment_KV c, T_Measurement m"
                           " where c.ID_Measurement = m.ID_Measurement and m.DateTime = ?", {Variant(kStart)}), "a (A)");
    // The second comment sits at t2, the first record this file really wrote, and not at the
    // file's own first record, which already has a comment.
    EXPECT_EQ(scalar(path, "select c.comment0 from T_Comment_KV c, T_Measurement m"
                           " where c.ID_Measurement = m.ID_Measurement and m.DateTime = ?", {Variant(t2)}), "b (B)");
    // The first record written follows skipped ones: no first-data flag, the delay to the skipped record.
    EXPECT_EQ(rows("select * from T_Measurement where DateTime = ? and FirstDataFlag = 0", {Variant(t2)}), 1);
    EXPECT_NEAR(number("select DelayToPreviousMeasurement from T_Measurement where DateTime = ?", {Variant(t2)}),
                t2 - t1, 1e-9);
    // New records refer to the second file's parameter set, the old ones keep the first.
    EXPECT_EQ(rows("select * from T_Map_Measurement_ParameterSet mp, T_ParameterSet ps, T_Measurement m"
                   " where mp.ID_ParameterSet = ps.ID_ParameterSet and mp.ID_Measurement = m.ID_Measurement"
                   " and ps.DateTime = ? and m.DateTime >= ?", {Variant(t3), Variant(t2)}), 2);
    // One fitting for each measurement; the skipped records did not get a second one.
    EXPECT_EQ(rows("select * from T_Map_Measurement_ParameterSet"), 4);

    // A third time: nothing new, and still a success.
    const std::string before = content();
    ASSERT_TRUE(runImport(b));
    EXPECT_EQ(importer.getError(), 0);
    // The comparison covers the parameter tables too, so the set already stored at t3 is not
    // written twice.
    EXPECT_EQ(content(), before);
}

TEST_F(KVFImporterTest, CancelEndsTheImportAsAbortedAndWritesNothing) {
    const std::string file = writeFile(probeFile().recordList(probeRecords(5)), "cancel.kvf");
    const std::string before = content();
    RecordingProgress progress;
    // Position 3 of 5 lies in the middle of the records, so the abort comes after the import has
    // begun its work.
    progress.cancelAt = 3;
    EXPECT_FALSE(runImport(file, nullptr, &progress));
    EXPECT_EQ(importer.getError(), ImportError::Aborted);
    EXPECT_EQ(content(), before);

    // With the flag clear from the start, not even the unit is made.
    EXPECT_FALSE(runImport(file));
    EXPECT_EQ(importer.getError(), ImportError::Aborted);
    EXPECT_EQ(content(), before);
    EXPECT_TRUE(receiver->events.empty());
}

// The file says 1013 mbar, the decorator 985; the stored parameter must be the decorator's.
TEST_F(KVFImporterTest, ThroughADecoratorTheImportTakesTheFixedAirPressure) {
    // The decorator wraps the fixture's model, so the transaction and the writing still take place
    // there.
    CZynImportModelWithFixedAirpressure fixed(&model, 985.0);
    ASSERT_TRUE(runImport(writeFile(probeFile().recordList(probeRecords(2)), "air.kvf"), &fixed));
    EXPECT_EQ(scalar(path, "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue pvco"
                           " where pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue and pvco.Name = 'airpressure'"),
              "985");
    EXPECT_EQ(rows("select * from T_RawData_KV"), 2);
}

// Calls exportDataToModel directly on a changed image, without reading a file: first a normal
// write, then a failing one, then a forced one. Each call needs its own begin() and is closed by
// commit or rollback before the next.
TEST_F(KVFImporterTest, LaterRecordsContinueFromTheLastOneAndAForcedWriteGoesOverEverything) {
    ASSERT_TRUE(runImport(writeFile(probeFile().recordList(probeRecords(3)), "three.kvf")));
    const double t2 = kStart + 2 * kMinute;
    // The time of the last record also dates the parameter set. It is passed on below so that
    // later records refer to that same set.
    const double setTime = importer.getLastDataTime();
    ASSERT_EQ(setTime, t2);

    // Records that came later from the instrument: the delay counts from the last record written.
    KvfFileImage& image = importer.image();
    KVFRecord later = image.records.back();
    later.datetime = t2 + 5 * kMinute;
    // The image is changed in place, as exportDataToModel takes its records from there.
    image.records = {later};
    ASSERT_TRUE(model.begin());
    // Starting at -1 shows that the call really fills in both counts.
    int written = -1, total = -1;
    ASSERT_TRUE(importer.exportDataToModel(&model, setTime, false, &written, &total));
    model.commit();
    EXPECT_EQ(written, 1);
    EXPECT_EQ(total, 1);
    EXPECT_NEAR(number("select DelayToPreviousMeasurement from T_Measurement where DateTime = ? and FirstDataFlag = 0",
                       {Variant(later.datetime)}), 5 * kMinute, 1e-9);

    // A record without a time fails the write.
    KVFRecord timeless = later;
    timeless.datetime = NAN;
    image.records = {timeless};
    ASSERT_TRUE(model.begin());
    // Without the force flag a single record lacking a time is an error of the whole write.
    EXPECT_FALSE(importer.exportDataToModel(&model, setTime, false));
    EXPECT_EQ(importer.getError(), ImportError::Measurement);
    model.rollback();

    // Forced and without a parameter set: nothing doubles, no fitting is added, the record
    // without a time is passed over, only the newest counts as newly stored, the failures stay
    // out of the log and the logger is on afterwards.
    KVFRecord first = later;
    first.datetime = kStart;
    KVFRecord newest = later;
    newest.datetime = later.datetime + kMinute;
    // Two stored records, one without a time and one new, so that each way through the forced
    // write is taken once.
    image.records = {first, later, timeless, newest};
    const int rawBefore = rows("select * from T_RawData_KV");
    const int fittingsBefore = rows("select * from T_Map_Measurement_ParameterSet");
    // The capture has to start before the forced write, or the last check would find nothing in
    // any case.
    modeltest::LogCapture log;
    ASSERT_TRUE(model.begin());
    // The time 0.0 stands for no parameter set, and true forces the write.
    ASSERT_TRUE(importer.exportDataToModel(&model, 0.0, true, &written, &total));
    model.commit();
    // Only `newest` counts as written, while the total covers all four records that were offered.
    EXPECT_EQ(written, 1);
    EXPECT_EQ(total, 4);
    EXPECT_TRUE(LoggerInterface::getInstance()->isEnabled(LoggerInterface::WARN));
    EXPECT_EQ(rows("select * from T_RawData_KV"), rawBefore + 1);
    EXPECT_EQ(rows("select * from T_Map_Measurement_ParameterSet"), fittingsBefore);
    // Three from the file, then `later` and `newest`.
    EXPECT_EQ(rows("select * from T_Measurement"), 5);
    EXPECT_EQ(log.text().find("T_RawData_KV"), std::string::npos);
}

TEST_F(KVFImporterTest, AFileWithoutRecordsWritesItsParameterSetAtTheCurrentTime) {
    // Seconds become days, and 25569 shifts the Unix epoch to the day count used here. Local time
    // may be behind UTC or ahead of it, so the window reaches from one day before to one day after
    // the current UTC time.
    const double before = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0 - 1.0;
    ASSERT_TRUE(runImport(writeFile(probeFile(), "empty.kvf")));
    const double setTime = importer.getLastDataTime();
    // Local time: within a day of UTC.
    EXPECT_GT(setTime, before);
    EXPECT_LT(setTime, before + 2.0);
    // With no record to date it, the set takes the current time, and getLastDataTime returns
    // exactly the stored value.
    EXPECT_EQ(rows("select * from T_ParameterSet where DateTime = ?", {Variant(setTime)}), 1);
    EXPECT_EQ(rows("select * from T_Measurement"), 0);
}

}  // namespace
