// The depth filter on in-memory result, measurement and raw-data lists.

#include "views/DepthFilter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "support/CaptureStdout.h"

namespace {

// Input for one row of all three lists. The same conc goes into many columns, so a single expected
// mean can be checked in several of them.
struct Row {
    double depth;  // NaN: empty
    double conc;   // every class concentration and cell count, the totals and trans
    // Written to FirstDataFlag of the measurement list; 1 starts a new series, which closes the
    // current layer even if the depth stays the same.
    int firstData = 0;
};

// A result list of `classes` classes, its measurement list and a raw-data list in step.
struct Lists {
    // The lists are linked by row index alone. Each has an id column with the input row's number,
    // which shows the rows that a filter run has kept.
    DataTable results, measurements, raw;

    // From class 10 on, a 1 is put before the last digit, so class 11 gives conc11; this naming
    // holds up to class 19.
    Lists(const std::vector<Row>& rows, int classes) {
        std::vector<std::string> cols = {"depth", "conctotal", "cellcounttotal", "trans", "id"};
        for (int c = 0; c < classes; ++c) {
            const std::string suffix = (c > 9 ? "1" : "") + std::to_string(c % 10);
            cols.push_back("conc" + suffix);
            cols.push_back("cellcount" + suffix);
        }
        define(results, cols);
        define(measurements, {"FirstDataFlag", "id"});
        define(raw, {"id"});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int r = results.addDataSet();
            for (const std::string& c : cols) {
                if (c == "depth") {
                    // A NaN depth is not written at all, so the cell stays empty.
                    if (!std::isnan(rows[i].depth)) results.setValue(r, c, Variant(rows[i].depth));
                } else if (c == "id") {
                    results.setValue(r, c, Variant(static_cast<int>(i)));
                } else if (c == "trans") {
                    // The offset keeps the transmission apart from the other columns: conc 3 gives
                    // trans 103.
                    results.setValue(r, c, Variant(rows[i].conc + 100.0));
                } else {
                    results.setValue(r, c, Variant(rows[i].conc));
                }
            }
            const int m = measurements.addDataSet();
            measurements.setValue(m, "FirstDataFlag", Variant(rows[i].firstData));
            measurements.setValue(m, "id", Variant(static_cast<int>(i)));
            raw.setValue(raw.addDataSet(), "id", Variant(static_cast<int>(i)));
        }
    }
    static void define(DataTable& t, const std::vector<std::string>& cols) {
        t.setColCount(static_cast<int>(cols.size()));
        for (std::size_t c = 0; c < cols.size(); ++c) t.setColName(static_cast<int>(c), cols[c], 2);
    }
    // Reads up to the current row count, so comparing with an expected vector also checks how many
    // rows are left.
    std::vector<double> column(DataTable& t, const std::string& name) {
        std::vector<double> out;
        for (int r = 0; r < t.getRowCount(); ++r) out.push_back(t.getAsDouble(r, name, -99.0));
        return out;
    }
};

const double kNone = std::nan("");

// In the first case 0.95, 1.02 and 1.08 lie within 0.1 of layer 1, so their concentrations 1, 2
// and 6 become the mean 3. The depth 1.5 is 0.5 away from layers 1 and 2 and is dropped.
TEST(DepthFilterTest, LayersAreAveragedAndRowsOutsideTheToleranceDropped) {
    struct Case {
        const char* what;
        DepthFilterParameters parameters;
        std::vector<Row> rows;
        std::vector<double> depths, concs, ids;
    };
    // The parameters are the base, the layer spacing and the tolerance. Layers are runs of
    // consecutive rows: depths 1, 2, 1 give three layers, not two. In the series case the flag on
    // row 1 leaves row 0 alone, and rows 1 and 2 average 3 and 5 to 4.
    const Case cases[] = {
        {"one layer of three, 1.5 and 0.5 dropped", {0, 1, 0.1},
         {{0.95, 1}, {1.02, 2}, {1.08, 6}, {1.5, 9}, {0.5, 9}}, {1}, {3}, {2}},
        {"a tolerance above 0.5 keeps 0.5 in layer 0", {0, 1, 0.6}, {{0.5, 4}}, {0}, {4}, {0}},
        {"above the surface, near layer 0", {0, 1, 0.1}, {{-0.05, 5}}, {0}, {5}, {0}},
        {"a depth returned to opens a new layer", {0, 1, 0.1}, {{1, 1}, {2, 2}, {1, 3}}, {1, 2, 1}, {1, 2, 3}, {0, 1, 2}},
        {"a new series closes the layer", {0, 1, 0.1}, {{1, 1}, {1, 3, 1}, {1.01, 5}}, {1, 1}, {1, 4}, {0, 2}},
        {"no depth: removed", {0, 1, 0.1}, {{kNone, 1}, {2, 2}}, {2}, {2}, {1}},
        // The tolerance is the distance to the layer, not the difference of the absolute
        // values: 0.05 is 0.1 from the layer at -0.05.
        {"distance across the surface", {-0.05, 1, 0.05}, {{0.05, 1}, {-0.06, 2}}, {-0.05}, {2}, {1}},
        {"halfway goes to the layer nearer the base", {0, 1, 0.6}, {{1.5, 1}, {2.5, 2}}, {1, 2}, {1, 2}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lists lists(c.rows, 8);
        DepthFilter filter(0, 1, 0.1);
        // Replaces the constructor's values, which would fail the cases with another base or
        // tolerance.
        filter.setParameters(c.parameters);
        // The result list must go first: neither the measurement list nor the raw data has a
        // depth, so the rows to keep can come only from this pass.
        ASSERT_TRUE(filter.apply("ResultKVList", &lists.results, &lists.measurements));
        ASSERT_TRUE(filter.apply("RawDataKVList", &lists.raw, &lists.measurements));
        EXPECT_EQ(lists.column(lists.results, "depth"), c.depths);
        EXPECT_EQ(lists.column(lists.results, "conc7"), c.concs);
        EXPECT_EQ(lists.column(lists.results, "cellcounttotal"), c.concs);
        // The surviving row of a layer is its last, and the other lists keep the same rows.
        EXPECT_EQ(lists.column(lists.results, "id"), c.ids);
        EXPECT_EQ(lists.column(lists.measurements, "id"), c.ids);
        EXPECT_EQ(lists.column(lists.raw, "id"), c.ids);
    }
}

// Depths 2.0 and 2.05 form layer 2 with the mean (1 + 3) / 2 = 2, and 7.3 is too far from layer 7.
// Twelve classes bring in the two-digit columns.
TEST(DepthFilterTest, HadrellKeepsItsOwnTransmissionAndAListOutOfStepStaysAsItIs) {
    Lists lists({{2.0, 1}, {2.05, 3}, {7.3, 1}}, 12);
    DepthFilter filter(0, 1, 0.1);
    ASSERT_TRUE(filter.apply("ResultHDRList", &lists.results, &lists.measurements));
    EXPECT_EQ(lists.column(lists.results, "conc11"), std::vector<double>{2});
    EXPECT_EQ(lists.column(lists.results, "cellcount10"), std::vector<double>{2});
    EXPECT_EQ(lists.column(lists.results, "trans"), std::vector<double>{103});  // the last row's own

    Lists kv({{2.0, 1}, {2.05, 3}}, 8);
    ASSERT_TRUE(filter.apply("ResultKVList", &kv.results, &kv.measurements));
    EXPECT_EQ(kv.column(kv.results, "trans"), std::vector<double>{102});  // the layer's mean

    // A raw-data list one row short is left unfiltered, with the count it should have.
    (void)kv.raw.eraseDataSet(0);
    testsupport::CaptureStdout log;
    // A list out of step still returns true; only the log tells of it. The 2 entries it names are
    // the rows before filtering, as the result list is down to one by now.
    ASSERT_TRUE(filter.apply("RawDataKVList", &kv.raw, &kv.measurements));
    EXPECT_EQ(kv.raw.getRowCount(), 1);
    const std::string text = log.text();
    EXPECT_NE(text.find("data table has 1 entries, should have 2 entries"), std::string::npos) << text;
}

}  // namespace
