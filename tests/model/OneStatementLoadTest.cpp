// A full load reads the measurements and their result list in one statement: the tables are
// those of the two lists loaded one by one.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "DBCommon/units/UnitDataLists.h"
#include "MeasurementTestSupport.h"

namespace {

using modeltest::clock;
using modeltest::kDay;

class OneStatementLoadTest : public modeltest::MeasurementModelTest {
protected:
    // A measurement of "KV-2" among those of "KV-1", with a result.
    void addOtherUnit() {
        CZynImportModel m;
        ASSERT_TRUE(m.connect(path));
        ASSERT_TRUE(m.begin());
        ASSERT_EQ(m.addMeasurement("KV-2", clock(10, 5), 999999.0, true), 1);
        ASSERT_TRUE(m.addData("KV-2", clock(10, 5), "ResultKVList", {{"conc0", Variant(9.0)}}));
        (void)m.commit();
    }

    // Columns, rows, marks and every cell with its type alike.
    static void expectSame(const DataTable& a, const DataTable& b, const std::string& what) {
        ASSERT_EQ(a.getColCount(), b.getColCount()) << what;
        ASSERT_EQ(a.getRowCount(), b.getRowCount()) << what;
        EXPECT_EQ(a.getSQL(), b.getSQL()) << what;
        for (int c = 0; c < a.getColCount(); ++c) {
            EXPECT_EQ(a.getColName(c), b.getColName(c)) << what;
            EXPECT_EQ(a.getColType(c), b.getColType(c)) << what << " " << a.getColName(c);
            EXPECT_EQ(a.getColAttributRO(c), b.getColAttributRO(c)) << what << " " << a.getColName(c);
            for (int r = 0; r < a.getRowCount(); ++r) {
                const Variant x = a.cell(r, c), y = b.cell(r, c);
                EXPECT_EQ(x.getType(), y.getType()) << what << " row " << r << " " << a.getColName(c);
                EXPECT_EQ(x.getAsString("null"), y.getAsString("null")) << what << " row " << r << " " << a.getColName(c);
            }
        }
        for (int r = 0; r < a.getRowCount(); ++r) EXPECT_EQ(a.getTrans(r), b.getTrans(r)) << what;
    }

    static VariantList measurementParams(const std::string& unit, double from, double to, double gapMinutes) {
        return {Variant(unit), Variant(from), Variant(to), Variant("asc"), Variant(gapMinutes / 1440.0)};
    }
};

TEST_F(OneStatementLoadTest, EqualsTheListsLoadedOneByOne) {
    addOtherUnit();
    auto c = open(path);
    // Session gaps, a value missing, a measurement without a result row, a recalculated one,
    // one with two fittings, another unit in between, the ends of the range, an empty range.
    const std::tuple<const char*, double, double, double> cases[] = {
        {"KV-1", kDay, kDay + 1, 60.0},      {"KV-1", s.A1, s.B0, 10.0},         {"KV-2", kDay, kDay + 1, 60.0},
        {"KV-3", s.Old - 1, s.Late + 1, 60.0}, {"KV-1", kDay + 2, kDay + 3, 60.0},
    };
    for (const auto& [unit, from, to, gap] : cases) {
        const std::string what = std::string(unit) + " " + std::to_string(from) + ".." + std::to_string(to);
        const VariantList params = measurementParams(unit, from, to, gap);
        std::unique_ptr<DataTable> measurements, results;
        ASSERT_TRUE(unitlists::loadMeasurementsWithList(*facade, *c, params, "ResultKVList", measurements, results)) << what;
        auto oneByOne = facade->getDataTable("MeasurementList", params);
        ASSERT_TRUE(oneByOne->load(c.get()));
        auto resultsOneByOne =
            facade->getDataTable("ResultKVList", {Variant(unit), Variant(from), Variant(to), Variant(true)});
        ASSERT_TRUE(resultsOneByOne->load(c.get()));
        expectSame(*measurements, *oneByOne, what + " MeasurementList");
        expectSame(*results, *resultsOneByOne, what + " ResultKVList");
        EXPECT_EQ(results->getSQLParams().size(), resultsOneByOne->getSQLParams().size());
    }
    // The model holds the same result list, ranged and sorted as before.
    auto m = loaded();
    auto resultsOneByOne = facade->getDataTable("ResultKVList", {Variant("KV-1"), Variant(kDay), Variant(kDay + 1), Variant(true)});
    ASSERT_TRUE(resultsOneByOne->load(c.get()));
    ASSERT_NE(m->selectData("ResultKVList"), nullptr);
    expectSame(*m->selectData("ResultKVList"), *resultsOneByOne, "model");
    EXPECT_EQ(m->getColumnValueB("ResultKVList", "conctotal"), 13.0);
    EXPECT_EQ(m->getColumnValueA("ResultKVList", "conctotal"), 0.0);  // B1 without a row counts as 0
}

TEST_F(OneStatementLoadTest, ListsThatCannotBePairedInOneStatementAreLeftToTheLoadOneByOne) {
    auto c = open(path);
    std::unique_ptr<DataTable> measurements, list;
    // An open start, a list that is no unit data list, an unknown list.
    EXPECT_FALSE(unitlists::loadMeasurementsWithList(*facade, *c, measurementParams("KV-1", 0.0, kDay + 1, 60.0), "ResultKVList",
                                                  measurements, list));
    EXPECT_FALSE(unitlists::loadMeasurementsWithList(*facade, *c, measurementParams("KV-1", kDay, kDay + 1, 60.0), "CommentKVList",
                                                  measurements, list));
    EXPECT_FALSE(unitlists::loadMeasurementsWithList(*facade, *c, measurementParams("KV-1", kDay, kDay + 1, 60.0), "NoSuchList",
                                                  measurements, list));
    EXPECT_EQ(measurements, nullptr);
    EXPECT_EQ(list, nullptr);

    // A second result row of A2 (the file's unique index dropped): the list has more rows than
    // there are measurements and the model refuses it as it did when it read the lists apart.
    const std::string index = scalar(path, "select name from sqlite_master where type = 'index' and "
                                           "tbl_name = 'T_Result_KV' and sql like '%UNIQUE%'");
    ASSERT_FALSE(index.empty());
    execElsewhere(path, "drop index \"" + index + "\"");
    execElsewhere(path, "insert into T_Result_KV (ID_Measurement, conc0) select ID_Measurement, 8 from T_Measurement"
                        " where DateTime = " + Variant(s.A2).getAsString());
    EXPECT_FALSE(unitlists::loadMeasurementsWithList(*facade, *c, measurementParams("KV-1", kDay, kDay + 1, 60.0), "ResultKVList",
                                                  measurements, list));
    auto m = loaded();
    EXPECT_EQ(m->getMeasurementTimes(), s.all());
    EXPECT_EQ(m->selectData("ResultKVList"), nullptr);
    EXPECT_EQ(m->getDataAsDouble(0, "ResultKVList", "conc0", false, -1), -1.0);
    EXPECT_EQ(m->getDataAsDouble(4, "RawDataKVList", "led0", false, -1), 104.0);
}

}  // namespace
