// The data cursor over an export container (roles, value columns, maxima, titles) and the
// thinning of Kavrelscope points.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "KartexTestSupport.h"
#include "kartex/Data.h"
#include "kartex/KVExportContainer.h"

namespace kartextest {
namespace {

// Marks a cell without a value in the tables below.
constexpr auto None = std::nullopt;

// Derives the title and the third field from the technical name, so "conc0" also gives "T_conc0"
// and "u_conc0" and an assertion shows which of the three was returned.
std::vector<Column> columns(std::initializer_list<const char*> tecs) {
    std::vector<Column> out;
    for (const char* t : tecs) out.push_back({t, std::string("T_") + t, std::string("u_") + t});
    return out;
}

std::vector<std::string> valueTitles(const CDataInterface& d) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < d.getValueCount(); ++i) out.push_back(d.getValueTecTitle(i));
    return out;
}

// Which columns count as values depends on the unit: conc1 is none for "wd", conc3 none for "gw",
// and neither conctotal nor depth is one for "kv". The "gw" case also shows that values keep the
// order of the table, as conc2 comes before conc0.
TEST(DataCursor, FindsValueColumnsPerUnit) {
    struct Case {
        const char* unit;
        std::vector<Column> cols;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"wd", columns({"conc0", "cellcount0"}), {"conc0", "cellcount0"}},
        {"wd", columns({"conc1"}), {}},
        {"gw", columns({"conc2", "depth", "conc0", "cellcount1", "conc3"}), {"conc2", "conc0", "cellcount1"}},
        {"kv", columns({"conc0", "conc1", "conctotal", "cellcount2", "depth"}), {"conc0", "conc1", "cellcount2"}},
    };
    for (const auto& c : cases) {
        TableContainer t("x.kmz", c.unit, c.cols);
        std::unique_ptr<CDataInterface> d;
        if (std::string(c.unit) == "wd") d = std::make_unique<CWDData>(&t);
        else if (std::string(c.unit) == "gw") d = std::make_unique<CGWData>(&t);
        else d = std::make_unique<CKVData>(&t);
        EXPECT_EQ(valueTitles(*d), c.values) << c.unit;
    }
}

// The table has two value columns of the same name and one row, so index 5 and row 1 do not exist.
// Absent titles and units come back as text, absent numbers as NaN, and a refused setIndex leaves
// the cursor on its row. A cursor without a table has no rows.
TEST(DataCursor, AnswersAbsentColumnsAndIndicesWithoutFailing) {
    TableContainer t("x.kmz", "wd", columns({"conc0", "conc0"}), {{1.0, 2.0}});
    CWDData d(&t);
    EXPECT_EQ(d.getValueCount(), 2u);
    EXPECT_EQ(d.getDateTitle(), "");
    EXPECT_EQ(d.getDate(), "");
    EXPECT_EQ(d.getScaleTitle(), "Scaling");
    EXPECT_EQ(d.getFolderTitle(), "Measurements");
    EXPECT_EQ(d.getValueTecTitle(5), "n.a.");
    EXPECT_EQ(d.getValueTitle(5), "n.a.");
    EXPECT_EQ(d.getValueDimension(5), "n.a.");
    EXPECT_TRUE(std::isnan(d.getValue(5)));
    EXPECT_TRUE(std::isnan(d.getValueMax(5)));
    EXPECT_TRUE(std::isnan(d.getTotal()));
    EXPECT_EQ(d.getTotalTitle(), "");
    EXPECT_EQ(d.getAuxDimension(), "n.a.");
    EXPECT_TRUE(std::isnan(d.getLongitude()));
    // Without a position no value has a maximum.
    EXPECT_TRUE(std::isnan(d.getMax(false)));
    EXPECT_FALSE(d.setIndex(1));
    EXPECT_EQ(d.getIndex(), 0u);
    EXPECT_EQ(d.getDeviceName(), "Wendrik WD-1");

    CWDData none(nullptr);
    EXPECT_EQ(none.getCount(), 0u);
    EXPECT_EQ(none.getDeviceName(), "");
}

// Only a title that starts with "Datum" selects German; a leading space or the word further inside
// does not.
TEST(DataCursor, TitlesFollowTheLanguageOfTheDateTitle) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Datum / Zeit", true}, {"Date", false}, {" Datum", false}, {"Messdatum", false}};
    for (const auto& [title, german] : cases) {
        TableContainer t("x.kmz", "wd", {{"DateTime", title, ""}});
        CWDData d(&t);
        EXPECT_EQ(d.getScaleTitle(), german ? "Skalierung" : "Scaling") << title;
        EXPECT_EQ(d.getFolderTitle(), german ? "Messpunkte" : "Measurements") << title;
    }
}

TEST(DataCursor, MaximaCountOnlyPositionedRows) {
    // longitude, latitude, conc0, conc1, conc2, conctotal (index 5), cellcounttotal (index 6)
    TableContainer t("x.kmz", "gw",
                     columns({"longitude", "latitude", "conc0", "conc1", "conc2", "conctotal", "cellcounttotal"}),
                     {{1.0, 2.0, None, 2.5, None, None, 9.0},
                      {1.0, 2.0, None, 4.0, 3.0, None, 3.0},
                      {1.0, None, 50.0, 60.0, 70.0, None, 12.0}});
    // Rows 0 and 1 have a full position, row 2 lacks the latitude. So conc0, filled only in row 2,
    // has no maximum, and conc1 gives 4.0 although row 2 holds 60.0. A value index counts value
    // columns only: value 2 is conc2, table column 4.
    CGWData d(&t);
    EXPECT_EQ(d.getTotalTitle(), "T_cellcounttotal");  // the last of the total columns
    EXPECT_TRUE(std::isnan(d.getValueMax(0)));
    EXPECT_EQ(d.getValueMax(1), 4.0);
    EXPECT_EQ(d.getMax(true), 4.0);
    EXPECT_EQ(d.getMax(false), 9.0);  // 12.0 lies in a row without latitude
    ASSERT_TRUE(d.setIndex(1));
    EXPECT_EQ(d.getValue(2), 3.0);
    EXPECT_EQ(d.getTotal(), 3.0);
}

// Converts a distance along a meridian to degrees of latitude on a sphere of radius 6371 km; 10 m
// is about 0.00009 degrees. Staying on one meridian lets the cases below be read as plain metres.
double metresNorth(double metres) { return metres / 6371000.0 * 180.0 / std::numbers::pi; }

// Rows join the current group while they are nearer than 10 m to its mean, and the row with the
// highest value stands for the group. In "line", row 1 wins its group with 2.0 and row 2 forms the
// next. In "far apart" the third point returns to the first place but is kept, because only the
// current group is compared, not earlier ones.
TEST(PointThinning, GroupsNearbyPointsAroundTheirRunningMean) {
    const std::vector<Column> cols = columns({"latitude", "longitude", "conctotal"});
    struct Case {
        const char* name;
        std::vector<std::vector<std::optional<double>>> rows;
        std::vector<unsigned> kept;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"no positions", {{None, 1.0, 1.0}, {1.0, None, 1.0}, {1.0, 1.0, None}}, {}},
        {"single", {{metresNorth(0), 0.0, 1.0}}, {0}},
        // 8 m joins (mean moves to 4 m); 16 m is 12 m from the mean and starts a group.
        {"line", {{metresNorth(0), 0.0, 1.0}, {metresNorth(8), 0.0, 2.0}, {metresNorth(16), 0.0, 1.0}}, {1, 2}},
        {"equal values keep the first", {{metresNorth(0), 0.0, 5.0}, {metresNorth(1), 0.0, 5.0}}, {0}},
        {"higher later value", {{metresNorth(0), 0.0, 5.0}, {metresNorth(1), 0.0, 7.0}}, {1}},
        {"skipped row neither joins nor ends",
         {{metresNorth(0), 0.0, 1.0}, {None, 0.0, 9.0}, {metresNorth(2), 0.0, 3.0}},
         {2}},
        {"far apart", {{metresNorth(0), 0.0, 1.0}, {metresNorth(100), 0.0, 1.0}, {metresNorth(0), 0.0, 1.0}}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        TableContainer t("x.kmz", "kv", cols, c.rows);
        // The arguments after the table are the minimum distance in metres and the columns of
        // latitude, longitude and the value that decides which row is kept.
        CKVExportContainer thinned(&t, 10.0, 0, 1, 2);
        std::vector<unsigned> kept;
        for (unsigned r = 0; r < thinned.getRowCount(); ++r) kept.push_back(thinned.mapRow(r));
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST(PointThinning, ADistanceEqualToTheMinimumStartsAGroup) {
    // The limit is the calculated distance itself, not 10.0, so rounding cannot move the point to
    // either side of it.
    const double d = CLatLonCalc().getDistance(0.0, 0.0, metresNorth(10), 0.0);
    EXPECT_NEAR(d, 10.0, 1e-9);
    CDistanceTester group(d);
    EXPECT_TRUE(group.add(0, 0.0, 0.0, 1.0));
    EXPECT_FALSE(group.add(1, metresNorth(10), 0.0, 2.0));
    // A refused point leaves the group as it was, even though its value of 2.0 is higher than the
    // 1.0 already held.
    EXPECT_EQ(group.getBestIndex(), 0);
    EXPECT_FALSE(group.add(1, NAN, 0.0, 2.0));
}

TEST(PointThinning, TheThinnedTableReadsTheKeptRowsOfTheCallers) {
    TableContainer t("x.kmz", "kv", columns({"latitude", "longitude", "conctotal", "conc0"}),
                     {{metresNorth(0), 0.0, 1.0, 10.0},
                      {metresNorth(1), 0.0, 3.0, 11.0},
                      {metresNorth(500), 0.0, 1.0, 12.0}});
    // Rows 0 and 1 are 1 m apart and merge, with row 1 kept for its higher total of 3.0; row 2
    // stands alone. Thinned row 0 therefore reads the caller's row 1, whose conc0 is 11.0.
    CKVExportContainer thinned(&t, 10.0, 0, 1, 2);
    ASSERT_EQ(thinned.getRowCount(), 2u);
    double v = 0;
    ASSERT_TRUE(thinned.getAsDbl(0, 3, v));
    EXPECT_EQ(v, 11.0);
    ASSERT_TRUE(thinned.getAsDbl(5, 3, v));  // past the kept rows: the caller's row 0
    EXPECT_EQ(v, 10.0);
    EXPECT_EQ(thinned.getColCount(), 4u);
    std::string title;
    ASSERT_TRUE(thinned.getColTitle(3, title));
    EXPECT_EQ(title, "T_conc0");
    EXPECT_FALSE(thinned.getColTitle(4, title));

    // The Kavrelscope cursor reads the thinned rows; without a latitude column all rows.
    CKVData cursor(&t);
    // The cursor gets the full table of three rows and thins it itself. The second table has two
    // equal rows, which would merge if they had a latitude; both stay.
    EXPECT_EQ(cursor.getCount(), 2u);
    TableContainer noLatitude("x.kmz", "kv", columns({"longitude", "conctotal"}), {{0.0, 1.0}, {0.0, 1.0}});
    EXPECT_EQ(CKVData(&noLatitude).getCount(), 2u);
}

}  // namespace
}  // namespace kartextest
