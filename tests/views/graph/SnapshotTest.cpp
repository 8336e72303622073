// The frozen data snapshot and the saved scaling state.

#include <gtest/gtest.h>

#include "views/graph/GraphTestSupport.h"
#include "views/graph/ViewDefDataSnapshot.h"
#include "views/graph/ViewSaveState.h"

using namespace graph;
using namespace graphtest;

namespace {

TableViewDef twoColumnSource() {
    TableViewDef v;
    fillTimeSeries(v, 5, oleDate(10), [](int i) { return i == 2 ? NaN : 10.0 * i; });
    v.model.firstData[3] = true;
    v.infoColours = {1, 2, 3, 4, 5};
    v.infoMapping = {2, 4};
    v.limitValues = {7, 7, NaN, 8, 8};
    v.limitText = "Limit";
    return v;
}

TEST(Snapshot, CopiesColumnsAxesCellsAndRows) {
    TableViewDef v = twoColumnSource();
    v.axes[AxisPrimY].autoscale = true;
    v.axes[AxisSecY] = TableAxis{true, 0, 0};  // autoscaled, no column on it
    ZynViewDefDataSnapshot s;
    s.takeSnapshot(&v);

    ASSERT_TRUE(s.hasModel());
    EXPECT_EQ(s.getColumnCount(), 2);
    EXPECT_EQ(s.getColumnName(1), "Chl");
    EXPECT_EQ(s.getColumnUnit(1), "µg/l");
    EXPECT_TRUE(s.isColumnDateTime(0));
    EXPECT_EQ(s.getColumnAxis(0), AxisX);
    EXPECT_EQ(s.getColumnAxis(5), AxisUndef);
    EXPECT_EQ(s.getIndependentColumn(), 0);
    EXPECT_EQ(s.getFirstDependentColumn(), 1);
    EXPECT_EQ(s.getModel()->getNumMeasurements(), 5);
    EXPECT_DOUBLE_EQ(s.getDoubleValue(4, 1, false, -1), 40.0);
    EXPECT_TRUE(std::isnan(s.getDoubleValue(2, 1, false, -1)));  // missing stays missing
    EXPECT_EQ(s.getDoubleValue(5, 1, false, -1), -1);             // beyond the rows: the default
    EXPECT_EQ(s.getDoubleValue(0, 2, false, -1), -1);
    EXPECT_TRUE(s.getModel()->isFirstData(3, false));
    EXPECT_FALSE(s.getModel()->isFirstData(9, false));
    // Autoscaled axes carry the data range; one without columns 0 .. 100.
    EXPECT_DOUBLE_EQ(s.getAxisMinimum(AxisPrimY), 0.0);
    EXPECT_DOUBLE_EQ(s.getAxisMaximum(AxisPrimY), 40.0);
    EXPECT_DOUBLE_EQ(s.getAxisMinimum(AxisSecY), 0.0);
    EXPECT_DOUBLE_EQ(s.getAxisMaximum(AxisSecY), 100.0);
    // A time axis reports the selected range.
    EXPECT_TRUE(s.isDateTimeAxis(AxisX));
    EXPECT_DOUBLE_EQ(s.getAxisMinimum(AxisX), v.model.from);
    EXPECT_EQ(s.getInfoBarColour(1, false), 2);
    EXPECT_EQ(s.getInfoBarColour(7, false), -1);
    EXPECT_EQ(s.getInfoBarColours(), (std::vector<int>{2, 4}));
    EXPECT_DOUBLE_EQ(s.getLimitValue(3, 0), 8.0);
    EXPECT_TRUE(std::isnan(s.getLimitValue(2, 0)));
    EXPECT_EQ(s.getLimitValue(6, -3), -3);
    EXPECT_EQ(s.getLimitText(), "Limit");

    // Later changes of the live view definition leave the copy alone.
    v.setAxisRange(AxisPrimY, 5, 6);
    v.setAxisAutoscale(AxisPrimY, false);
    v.model.rows[4][1] = 99;
    EXPECT_DOUBLE_EQ(s.getAxisMaximum(AxisPrimY), 40.0);
    EXPECT_DOUBLE_EQ(s.getDoubleValue(4, 1, false, -1), 40.0);

    // A second snapshot replaces everything, the per-row lists included.
    v.model.rows.resize(2);
    v.infoColours.clear();
    v.limitValues.clear();
    s.takeSnapshot(&v);
    EXPECT_EQ(s.getModel()->getNumMeasurements(), 2);
    EXPECT_FALSE(s.hasInfoBar());
    EXPECT_EQ(s.getInfoBarColour(0, false), -1);
    EXPECT_EQ(s.getLimitValue(0, -5), -5);
    EXPECT_DOUBLE_EQ(s.getAxisMaximum(AxisPrimY), 6.0);
}

TEST(Snapshot, WithoutModelNothingIsCopied) {
    TableViewDef v = twoColumnSource();
    v.hasModel = false;
    ZynViewDefDataSnapshot s;
    s.takeSnapshot(&v);
    s.takeSnapshot(nullptr);
    EXPECT_FALSE(s.hasModel());
    EXPECT_EQ(s.getColumnCount(), 0);
    EXPECT_EQ(s.getModel()->getNumMeasurements(), 0);
}

TEST(Snapshot, FirstDataMarksFollowTheRowsOfTheValues) {
    // The model is sorted differently (a list view sorted by a column); the marks of the
    // snapshot still belong to the rows of its values.
    TableViewDef v = twoColumnSource();
    v.model.sortOrder = {4, 3, 2, 1, 0};
    ZynViewDefDataSnapshot s;
    s.takeSnapshot(&v);
    for (unsigned row = 0; row < 5; ++row) EXPECT_EQ(s.getModel()->isFirstData(row, false), row == 3) << row;
}

// A source whose rows carry their own number, so that marks, info-bar colours and limits
// follow the rows wherever they move.
struct FollowingSource {
    TableViewDef v;
    int next = 0;
    FollowingSource() {
        fillTimeSeries(v, 0, oleDate(10), [](int) { return 0.0; });
        v.infoMapping = {1, 3};
        v.limitText = "Limit";
    }
    std::vector<std::vector<double>> make(int n) {
        std::vector<std::vector<double>> out;
        for (int i = 0; i < n; ++i, ++next)
            out.push_back({oleDate(10) + next / 1440.0, next % 11 == 4 ? NaN : next * 0.5});
        return out;
    }
    void derive() {
        const std::size_t n = v.model.rows.size();
        v.infoColours.resize(n);
        v.limitValues.resize(n);
        for (std::size_t r = 0; r < n; ++r) {
            const auto id = static_cast<int>(std::lround((v.model.rows[r][0] - oleDate(10)) * 1440.0));
            v.model.firstData[r] = id % 9 == 0;
            v.infoColours[r] = id % 5;
            v.limitValues[r] = id % 13 == 0 ? NaN : id / 100;
        }
    }
};

void expectSameRows(const ZynViewDefDataSnapshot& a, const ZynViewDefDataSnapshot& b) {
    ASSERT_EQ(a.getNumMeasurements(), b.getNumMeasurements());
    ASSERT_EQ(a.getColumnCount(), b.getColumnCount());
    for (int r = 0; r < a.getNumMeasurements(); ++r) {
        ASSERT_EQ(a.isFirstData(r), b.isFirstData(r)) << r;
        ASSERT_EQ(a.getInfoBarColour(r, false), b.getInfoBarColour(r, false)) << r;
        const double la = a.getLimitValue(r, -1), lb = b.getLimitValue(r, -1);
        ASSERT_TRUE(la == lb || (std::isnan(la) && std::isnan(lb))) << r;
        for (int c = 0; c < a.getColumnCount(); ++c) {
            const double x = a.getDoubleValue(r, c, false, -1), y = b.getDoubleValue(r, c, false, -1);
            ASSERT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << r << "," << c;
        }
    }
}

// Copies that follow a moving model share the full row blocks of the rows it kept and equal a
// fresh copy; the older copies stay as they were; the series goes on only while no row of
// the older copy was replaced and none left at the front.
TEST(Snapshot, FollowingCopiesShareKeptBlocksAndEqualAFreshCopy) {
    FollowingSource src;
    src.v.model.rows = src.make(1300);
    src.v.model.firstData.resize(1300);
    src.derive();
    auto first = std::make_shared<ZynViewDefDataSnapshot>();
    first->takeSnapshot(&src.v);
    const std::uint64_t firstSeries = first->series();

    struct Step {
        int drop;     // rows that leave at the front
        int replace;  // rows at the end that are read again
        int add;      // new rows
        bool sameSeries;
        std::int64_t startMoves;
    };
    const Step steps[] = {
        {0, 0, 1, true, 0},      // one new row: the full blocks are shared, the last one copied
        {0, 0, 700, true, 0},    // many new rows across blocks
        {0, 1, 1, false, 0},     // the last row replaced
        {600, 0, 3, true, 600},  // rows leave at the front
        {1400, 0, 0, true, 1400},
        {0, 0, 0, true, 0},
    };
    std::shared_ptr<ZynViewDefDataSnapshot> previous = first;
    std::vector<std::shared_ptr<ZynViewDefDataSnapshot>> kept{first};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.drop * 10000 + step.add);
        const int rows = static_cast<int>(src.v.model.rows.size());
        src.v.model.follow(step.drop, rows - step.drop - step.replace, src.make(step.replace + step.add));
        src.derive();
        auto next = std::make_shared<ZynViewDefDataSnapshot>();
        next->takeSnapshot(&src.v, previous.get());
        ZynViewDefDataSnapshot fresh;
        fresh.takeSnapshot(&src.v);
        expectSameRows(*next, fresh);
        EXPECT_EQ(next->reusedRows(), rows - step.drop - step.replace);
        const int fullKept = (next->reusedRows() + step.drop % ZynViewDefDataSnapshot::kBlockRows) /
                             ZynViewDefDataSnapshot::kBlockRows;
        EXPECT_GE(next->sharedBlocks(), fullKept - 1);
        EXPECT_EQ(next->series() == previous->series(), step.sameSeries);
        if (step.sameSeries) {
            EXPECT_EQ(next->seriesStart(), previous->seriesStart() + step.startMoves);
        }
        EXPECT_TRUE(next->sameLayout(*previous));
        previous = next;
        kept.push_back(next);
    }
    EXPECT_GT(kept[1]->sharedBlocks(), 0);
    EXPECT_EQ(kept[1]->series(), firstSeries);
    // The first copy still holds its own rows.
    FollowingSource again;
    again.v.model.rows = again.make(1300);
    again.v.model.firstData.resize(1300);
    again.derive();
    ZynViewDefDataSnapshot original;
    original.takeSnapshot(&again.v);
    expectSameRows(*first, original);
    // A copy of a changed layout is told apart.
    src.v.columns[1].rgb = 0x00FF00;
    ZynViewDefDataSnapshot recoloured;
    recoloured.takeSnapshot(&src.v);
    EXPECT_FALSE(recoloured.sameLayout(*previous));
}

TEST(SavedViewState, SavesRestoresAndReportsChanges) {
    TableViewDef v = twoColumnSource();
    v.axes[AxisPrimY].autoscale = true;
    CZynViewSaveState state(&v.model, &v);
    EXPECT_FALSE(state.hasChanged());  // nothing saved yet
    state.restore();
    EXPECT_TRUE(v.model.loads.empty());

    state.save();
    EXPECT_FALSE(state.hasChanged());
    const double from = v.model.from, to = v.model.to;
    v.setAxisAutoscale(AxisPrimY, false);
    EXPECT_TRUE(state.hasChanged());
    // The range is unchanged: no reload, but the flags come back.
    state.restore();
    EXPECT_TRUE(v.model.loads.empty());
    EXPECT_TRUE(v.getAxisAutoscale(AxisPrimY));
    EXPECT_FALSE(state.hasChanged());

    v.model.load("kv", "probe 1", from + 1, to + 1, true);
    EXPECT_TRUE(state.hasChanged());
    state.restore();
    ASSERT_EQ(v.model.loads.size(), 2u);
    EXPECT_EQ(v.model.loads.back().from, from);
    EXPECT_EQ(v.model.loads.back().to, to);
    EXPECT_TRUE(v.model.loads.back().store);
    EXPECT_EQ(v.model.loads.back().unitName, "probe 1");
    state.restore();  // repeatable, nothing more to do
    EXPECT_EQ(v.model.loads.size(), 2u);
}

TEST(SavedViewState, ZeroStartMeansNothingSavedAndAViewDefAloneKeepsTheFlags) {
    TableViewDef v = twoColumnSource();
    v.model.from = 0.0;
    CZynViewSaveState state(&v.model, &v);
    state.save();
    v.model.from = 5.0;
    EXPECT_FALSE(state.hasChanged());

    CZynViewSaveState flagsOnly(nullptr, &v);
    flagsOnly.save();
    v.setAxisAutoscale(AxisX, true);
    EXPECT_TRUE(flagsOnly.hasChanged());
    flagsOnly.restore();
    EXPECT_FALSE(v.getAxisAutoscale(AxisX));
    EXPECT_TRUE(v.model.loads.empty());
}

}  // namespace
