// Automatic archiving of a database with two years of Wendrik data: after an instrument's
// event every measurement is in exactly one of the two files.

#include <gtest/gtest.h>

#include <filesystem>

#include "FrameTestSupport.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"

namespace {

using namespace calctest;

const std::string kUnit = "WD-1";

// Adds two helpers to the frame fixture: one writes the archiving settings, the other counts rows
// directly in either database file, so the checks rest on what is stored there.
class ArchivingTest : public FrameTest {
protected:
    // Trigger and hold are ages in days. In these tests, 60 and 30 let archiving run, while equal
    // values move nothing.
    void settings(bool on, double trigger, double hold) {
        ParameterPoolInterface* ini = ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"));
        ini->setParam("autoarchive", Variant(on));
        ini->setParam("autoarchivetrigger", Variant(trigger));
        ini->setParam("autoarchivehold", Variant(hold));
    }
    // The query must give one row with one number. The value is read as double and cut to a whole
    // number, so a time such as 45000.5 comes back as 45000.
    long long count(const std::string& file, const std::string& sql) {
        auto c = connection(file);
        DataTable t;
        t.setColCount(1);
        t.setColName(0, "n", Variant::Double);
        t.setColumnsDefined();
        t.setSQL(sql);
        // EXPECT rather than ASSERT, since a fatal gtest check needs a function that returns void.
        EXPECT_EQ(c->execSQL(&t), 0);
        const long long n = static_cast<long long>(t.getValue(0, 0).getAsDouble());
        c->close();
        return n;
    }
};

TEST_F(ArchivingTest, TwoYearsOfDataEndInExactlyOneFile) {
    const double first = 45000.0;
    const int days = 730;
    DataEvent imported = import([&](CZynImportModel& m) {
        // A failed ASSERT in here leaves the lambda only, not the surrounding test.
        ASSERT_TRUE(m.ensureUnit("wd", kUnit));
        for (int d = 0; d < days; ++d) {
            // One measurement at noon of each day, with one raw data row, so the counts in the
            // measurement and raw data tables can be compared directly.
            const double t = first + d + 0.5;
            ASSERT_EQ(m.addMeasurement(kUnit, t, 0.0, false), 1);
            ASSERT_TRUE(m.addData(kUnit, t, "RawDataWDList", {{"datetime", Variant(t)}, {"raw_turb", Variant(1.0)}}));
        }
    });
    ASSERT_EQ(dispatch(imported), 0);  // the results rows move with their measurements
    const double last = first + days - 1 + 0.5;
    // The archive is named after the day of the oldest measurement: day number 45000 is
    // 2023-03-15.
    const std::string archive = (std::filesystem::path(path).parent_path() / "test20230315.qdb").string();

    // Off, equal ages, or an event not from an instrument: nothing moves.
    settings(true, 30, 30);
    // The calculator does handle this event; it is the equal ages that keep it from moving data.
    DataEvent equal = rangeEvent("wd", kUnit, last, last, DataEvent::TimeRange | DataEvent::OnlineResults);
    dispatch(equal);
    EXPECT_TRUE(equal.isHandledBy("DBMaintenanceResultCalculator"));
    settings(true, 60, 30);
    // No OnlineResults flag is passed, so the maintenance calculator leaves the event alone
    // although the ages now differ. The variable hides the import() helper for the rest of the
    // test.
    DataEvent import = rangeEvent("wd", kUnit, last, last);
    dispatch(import);
    EXPECT_FALSE(import.isHandledBy("DBMaintenanceResultCalculator"));
    // One check after both events is enough, as neither may move a row or create the archive.
    EXPECT_EQ(count(path, "select count(*) from T_Measurement"), days);
    EXPECT_FALSE(std::filesystem::exists(archive));

    DataEvent online = rangeEvent("wd", kUnit, last, last, DataEvent::TimeRange | DataEvent::OnlineResults);
    dispatch(online);
    EXPECT_TRUE(online.isHandledBy("DBMaintenanceResultCalculator"));
    // Fatal, so that the counts below are not run against an archive that is not there.
    ASSERT_TRUE(std::filesystem::exists(archive));
    const long long kept = count(path, "select count(*) from T_Measurement");
    const long long archived = count(archive, "select count(*) from T_Measurement");
    EXPECT_EQ(kept + archived, days);
    // last is 45729.5, so the bound is floor(45699.5) = 45699. The measurements from 45699.5 to
    // 45729.5 stay, which are 31, and the other 699 go to the archive.
    EXPECT_EQ(kept, 31);  // the days from floor(last - 30) on
    // Raw data and results must follow their measurements, so each table is compared with the
    // measurement count of the same file.
    EXPECT_EQ(count(archive, "select count(*) from T_RawData_WD"), archived);
    EXPECT_EQ(count(archive, "select count(*) from T_Result_WD"), archived);
    EXPECT_EQ(count(path, "select count(*) from T_RawData_WD"), kept);
    EXPECT_EQ(count(path, "select count(*) from T_Result_WD"), kept);
    // The oldest time is 45000.5; count() cuts it to 45000, the value of first.
    EXPECT_EQ(count(archive, "select min(DateTime) from T_Measurement"), static_cast<long long>(first));
}

// A deletion the database refuses leaves both files as they were.
TEST_F(ArchivingTest, AFailedStepMovesNothing) {
    import([&](CZynImportModel& m) {
        ASSERT_TRUE(m.ensureUnit("wd", kUnit));
        for (int d = 0; d < 100; ++d) {
            ASSERT_EQ(m.addMeasurement(kUnit, 45000.5 + d, 0.0, false), 1);
            ASSERT_TRUE(m.addData(kUnit, 45000.5 + d, "RawDataWDList", {{"datetime", Variant(45000.5 + d)}}));
        }
    });
    // In SQLite, raise(abort) undoes the failing statement but keeps the transaction open, so
    // earlier steps are undone only by a rollback. The trigger fires per deleted row, which is why
    // the import above adds raw data.
    exec("create trigger refuse before delete on T_RawData_WD begin select raise(abort, 'refused'); end;");
    settings(true, 60, 30);
    DataEvent online = rangeEvent("wd", kUnit, 45099.5, 45099.5, DataEvent::TimeRange | DataEvent::OnlineResults);
    std::string log;
    dispatch(online, log);
    // The failure is looked for in the log text, not in a return value of dispatch.
    EXPECT_NE(log.find("Cannot export data to archive database: "), std::string::npos);
    EXPECT_EQ(count(path, "select count(*) from T_Measurement"), 100);
    EXPECT_EQ(count(path, "select count(*) from T_RawData_WD"), 100);
    const std::string archive = (std::filesystem::path(path).parent_path() / "test20230315.qdb").string();
    // The query itself must succeed, so the archive has its table but no row left over from the
    // failed attempt.
    EXPECT_EQ(count(archive, "select count(*) from T_Measurement"), 0);
}

TEST_F(ArchivingTest, ArchiveNamesAreBoundedAndFreshOnes) {
    const std::string db = tmp.file("lake.qdb");
    const std::string a = ZynResultModelCalculatorDBMaintenance::makeArchivePath(db, 43692.0);  // 2019-08-15
    EXPECT_EQ(std::filesystem::path(a).filename(), "lake20190815.qdb");
    // The same arguments now give another name: the first call has already taken lake20190815.qdb,
    // so an underscore is put before the date.
    const std::string b = ZynResultModelCalculatorDBMaintenance::makeArchivePath(db, 43692.0);
    EXPECT_EQ(std::filesystem::path(b).filename(), "lake_20190815.qdb");
    // A folder that does not exist (no file can be created): the search ends with no name.
    EXPECT_EQ(ZynResultModelCalculatorDBMaintenance::makeArchivePath(tmp.file("missing/lake.qdb"), 43692.0), "");
}

TEST_F(ArchivingTest, ToxTestMeasurementsMoveWithTheMendalorMeasurementsTheyUsed) {
    // A Mendalor measurement a day for 100 days; two tox-test measurements used the Mendalor
    // measurements of days 10 and 68, the second one lies a day later, after the hold bound.
    const double first = 45000.0;
    const int days = 100;
    DataEvent imported = import([&](CZynImportModel& m) {
        ASSERT_TRUE(m.ensureUnit("mnd", "MND-1"));
        ASSERT_TRUE(m.ensureUnit("vq", "VQ-1"));
        for (int d = 0; d < days; ++d) {
            const double t = first + d + 0.5;
            ASSERT_EQ(m.addMeasurement("MND-1", t, 0.0, false), 1);
            ASSERT_TRUE(m.addData("MND-1", t, "RawDataMNDList", {{"led2_f", Variant(1.0)}}));
        }
    });
    (void)imported;
    // The two arrays belong together by index. The times are kept as text so that the same literal
    // is inserted and later matched by equality, with no formatting of doubles in between.
    const char* const toxTimes[] = {"45010.6", "45069.6"};
    const char* const usedTimes[] = {"45010.5", "45068.5"};
    for (int i = 0; i < 2; ++i) {
        // The rows are written in this order because the result and the map row look up the
        // measurement ID by its time. If the unit were missing, the select would insert nothing,
        // without an error.
        exec(std::string("insert into T_Measurement (ID_Unit, DateTime, FirstDataFlag) select ID_Unit, ") + toxTimes[i] +
             ", 1 from T_Unit where Name = 'VQ-1'");
        // The time alone identifies the tox-test measurement, since the Mendalor ones all lie at
        // .5.
        exec(std::string("insert into T_Result_VEQTAL (ID_Measurement) select ID_Measurement from T_Measurement "
                         "where DateTime = ") + toxTimes[i]);
        // Each time condition narrows its side of the join to one measurement, so one map row
        // results. Taking the smallest type ID avoids relying on a particular one.
        exec(std::string("insert into T_Map_Measurement_VEQTAL (ID_Measurement, ID_Measurement_MND, "
                         "ID_Co_MeasurementType_VEQTAL, IsValid) select vq.ID_Measurement, mnd.ID_Measurement, "
                         "(select min(ID_Co_MeasurementType_VEQTAL) from T_Co_MeasurementType_VEQTAL), 1 "
                         "from T_Measurement vq, T_Measurement mnd where vq.DateTime = ") + toxTimes[i] +
             " and mnd.DateTime = " + usedTimes[i]);
    }
    settings(true, 60, 30);
    const double last = first + days - 1 + 0.5;
    DataEvent online = rangeEvent("mnd", "MND-1", last, last, DataEvent::TimeRange | DataEvent::OnlineResults);
    std::string log;
    dispatch(online, log);
    const std::string archive = (std::filesystem::path(path).parent_path() / "test20230315.qdb").string();
    ASSERT_TRUE(std::filesystem::exists(archive)) << log;
    // The log is printed on failure, as it holds the reason why an export was refused.
    EXPECT_EQ(log.find("Cannot export"), std::string::npos) << log;
    // The range grew to the second tox-test measurement: Mendalor days 0 to 69 moved.
    const std::string ofUnit = "select count(*) from T_Measurement m, T_Unit u where m.ID_Unit = u.ID_Unit and u.Name = ";
    // The hold bound alone is floor(45099.5 - 30) = 45069, which would move days 0 to 68, 69
    // measurements. The tox-test at 45069.6 used day 68, so the range extends to it and takes in
    // day 69 at 45069.5 as well: 70 move and 30 stay.
    EXPECT_EQ(count(archive, ofUnit + "'MND-1'"), 70);
    EXPECT_EQ(count(path, ofUnit + "'MND-1'"), 30);
    EXPECT_EQ(count(archive, ofUnit + "'VQ-1'"), 2);
    EXPECT_EQ(count(path, ofUnit + "'VQ-1'"), 0);
    EXPECT_EQ(count(archive, "select count(*) from T_Result_VEQTAL"), 2);
    EXPECT_EQ(count(archive, "select count(*) from T_Map_Measurement_VEQTAL"), 2);
    // Zero here, together with two in the archive, shows that the result and map rows were moved
    // and not merely copied.
    EXPECT_EQ(count(path, "select count(*) from T_Result_VEQTAL"), 0);
    EXPECT_EQ(count(path, "select count(*) from T_Map_Measurement_VEQTAL"), 0);
    EXPECT_EQ(count(archive, "select count(*) from T_RawData_MND"), 70);
}

}  // namespace
