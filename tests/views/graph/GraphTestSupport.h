/*
 * Lets graph tests run on rows, columns and axis records that a test fills in directly, and then
 * judge the picture pixel by pixel. The graph asks TableViewDef, which takes cells and the
 * selected time span from a TableModel, its own or a shared one, and everything else from its
 * public fields. A load request is merely recorded and moves the selected span; the rows change
 * when a test assigns them, calls follow() or uses fillTimeSeries(). Cells that are NaN count as
 * missing on every path, both when read and when a data range is computed.
 */
#pragma once
// A view definition over a table held in memory, and the Qt application of the test binary.
//
// The source answers the graph's questions the way the view definition does: columns with
// their axis, colour and format; axis records with range, autoscale flag, limits and masks;
// the data range of an axis from its columns, clamped and widened by the autoscale limits.

#include <QGuiApplication>
#include <QImage>
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/QtTestApp.h"
#include "views/graph/GraphSource.h"
#include "views/graph/GraphTypes.h"

namespace graphtest {

inline void ensureQtApp() { testsupport::ensureQtApp("test_views_graph"); }

// Runs until the condition holds or the bound in milliseconds is used up; the result tells which,
// so a test should assert it.
inline bool waitFor(const std::function<bool()>& condition, int boundMs = testsupport::kEventBoundMs) {
    return testsupport::spinUntil(condition, boundMs);
}

// Put into a row, this marks a cell without a value.
inline const double NaN = std::numeric_limits<double>::quiet_NaN();

// OLE date of a day of 2024 at a time.
inline double oleDate(int dayOfYear, int hour = 0, int minute = 0, int second = 0) {
    // Days count from 1 and the time is a fraction of a day: day 2 at 6:00 is 45292 + 1 + 0.25 =
    // 45293.25.
    return 45292.0 + (dayOfYear - 1) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// The arguments of one load() call as they came in, for a test to check what the graph asked for
// and in which order.
struct LoadCall {
    std::string unitType;
    std::string unitName;
    double from;
    double to;
    bool store;
};

class TableModel : public graph::GraphModelInterface {
public:
    int getNumMeasurements() override { return static_cast<int>(rows.size()); }
    double getSelectFrom() override { return from; }
    double getSelectTo() override { return to; }
    bool isFirstData(unsigned row, bool sorted) override {
        // In sorted reads the row is a position in sortOrder: with {2, 0, 1}, sorted row 0 looks
        // at firstData[2]. A position beyond sortOrder is taken as the row itself, so an empty
        // order means table order.
        if (sorted && row < sortOrder.size()) row = sortOrder[row];
        return row < firstData.size() && firstData[row];
    }
    std::string getUnitType() override { return unitType; }
    std::string getUnitName() override { return unitName; }
    // An empty name stands for the model's own unit; any other name has no known type here.
    std::string getUnitTypeOfUnit(const std::string& name) override { return name.empty() ? unitType : std::string(); }
    int load(const std::string& type, const std::string& name, double f, double t, bool store) override {
        // Neither the rows nor loadCount change here, so to the graph the data stay the same load
        // until a test moves them on.
        loads.push_back({type, name, f, t, store});
        from = f;
        to = t;
        return 0;
    }
    unsigned loadNumber() override { return loadCount; }
    bool keptRowsSince(unsigned load, int& left, int& kept) override {
        // Answers for the latest follow() alone. After follow(2, 3, ...) from load 1, asking about
        // 1 gives left 2 and kept 3; after a further follow() the same question is refused. When
        // refused, left and kept are untouched.
        if (loadCount == 0 || load != followedFrom) return false;
        left = followedLeft;
        kept = followedKept;
        return true;
    }
    // The rows move on as a following load does: the first `drop` rows go, the `keep` after
    // them stay, the rest is replaced by `added`.
    void follow(int drop, int keep, const std::vector<std::vector<double>>& added) {
        // drop + keep must not exceed the number of rows, as the iterators aren't checked. The
        // kept rows are copied out before the old table is replaced.
        std::vector<std::vector<double>> next(rows.begin() + drop, rows.begin() + drop + keep);
        next.insert(next.end(), added.begin(), added.end());
        rows = std::move(next);
        firstData.resize(rows.size());
        // Stores the number before the step and then raises it, so keptRowsSince() recognises a
        // caller that last saw the old rows.
        followedFrom = loadCount++;
        followedLeft = drop;
        followedKept = keep;
    }

    std::vector<std::vector<double>> rows;
    std::vector<bool> firstData;
    std::vector<unsigned> sortOrder;  // row order of sorted reads
    double from = 0.0;
    double to = 0.0;
    std::string unitType = "kv";
    std::string unitName = "probe 1";
    std::vector<LoadCall> loads;
    // Starts at 1, as if the rows had been loaded once; at 0 keptRowsSince() refuses every number.
    unsigned loadCount = 1;
    unsigned followedFrom = 0;
    int followedLeft = 0;
    int followedKept = 0;
};

// The order of the fields matters, because fillTimeSeries() fills them by position.
struct TableColumn {
    std::string name;
    int axis = graph::AxisPrimY;
    int rgb = 0;
    std::string unit;
    std::string format = "%.2lf";
    bool dateTime = false;
    bool connected = true;
};

// The masks are bit sets that getColumnRange() applies to the data range: bit 1 raises a value to
// the limit, bit 2 lowers it to the limit, and both together pin it there. So bit 1 cuts at the
// lower end but widens at the upper one, and bit 2 the other way round. The defaults leave the
// data range as it is.
struct TableAxis {
    bool autoscale = false;
    double min = 0.0;
    double max = 100.0;
    double lowerLimit = 0.0;
    int lowerMask = 0;
    double upperLimit = 100.0;
    int upperMask = 0;
    bool invDir = false;
    bool invPos = false;
};

class TableViewDef : public graph::GraphViewDefInterface {
public:
    // Clearing hasModel hides the model from the graph only; the methods here go on reading
    // data().
    graph::GraphModelInterface* getModel() override { return hasModel ? &data() : nullptr; }
    int getColumnCount() override { return static_cast<int>(columns.size()); }
    int getDateTimeColumn() override {
        for (int c = 0; c < getColumnCount(); ++c)
            if (columns[static_cast<std::size_t>(c)].dateTime) return c;
        return -1;
    }
    std::string getColumnName(int c) override { return ok(c) ? col(c).name : ""; }
    std::string getColumnUnit(int c) override { return ok(c) ? col(c).unit : ""; }
    bool isColumnDateTime(int c) override { return ok(c) && col(c).dateTime; }
    double getDoubleValue(int row, int c, bool, double dflt) override {
        // A bad row or column, a row shorter than the column list and a NaN cell all give the
        // caller's default. The unnamed flag is ignored, so rows are read in table order.
        if (!ok(c) || row < 0 || row >= static_cast<int>(data().rows.size())) return dflt;
        const auto& r = data().rows[static_cast<std::size_t>(row)];
        double v = static_cast<std::size_t>(c) < r.size() ? r[static_cast<std::size_t>(c)] : NaN;
        return std::isnan(v) ? dflt : v;
    }
    std::string getColumnFormat(int c) override { return ok(c) ? col(c).format : ""; }
    int getColumnRgb(int c) override { return ok(c) ? col(c).rgb : 0; }
    bool getDrawConnected(int c) override { return ok(c) && col(c).connected; }
    int getColumnAxis(int c) override { return ok(c) ? col(c).axis : graph::AxisUndef; }
    // The first column on the axis wins. Column 0 is also the answer when none matches, so it
    // doesn't prove that the axis has a column.
    int getIndependentColumn() override {
        for (int c = 0; c < getColumnCount(); ++c)
            if (col(c).axis == independentAxis) return c;
        return 0;
    }
    int getFirstDependentColumn() override {
        for (int c = 0; c < getColumnCount(); ++c)
            if (col(c).axis == dependentAxis) return c;
        return 0;
    }

    bool isDateTimeAxis(int axis) override {
        for (int c = 0; c < getColumnCount(); ++c)
            if (col(c).dateTime && col(c).axis == axis) return true;
        return false;
    }
    bool hasColumnsOnAxis(int axis) override {
        for (int c = 0; c < getColumnCount(); ++c)
            if (col(c).axis == axis) return true;
        return false;
    }
    void setAxisRange(int axis, double mn, double mx) override {
        // An axis without a record is ignored and none is created; a test that needs a further
        // axis adds it to axes first.
        if (auto* a = rec(axis)) a->min = mn, a->max = mx;
    }
    double getAxisMinimum(int axis) override {
        // A time axis shows the selected span, so its ends follow load() and not the record that
        // setAxisRange() writes.
        if (isDateTimeAxis(axis)) return data().from;
        auto* a = rec(axis);
        return a ? a->min : 0.0;
    }
    double getAxisMaximum(int axis) override {
        if (isDateTimeAxis(axis)) return data().to;
        auto* a = rec(axis);
        return a ? a->max : 100.0;
    }
    void setAxisLowerAutoLimit(int axis, double v) override {
        if (auto* a = rec(axis)) a->lowerLimit = v;
    }
    double getAxisLowerAutoLimit(int axis) override { return rec(axis) ? rec(axis)->lowerLimit : 0.0; }
    void setAxisUpperAutoLimit(int axis, double v) override {
        if (auto* a = rec(axis)) a->upperLimit = v;
    }
    double getAxisUpperAutoLimit(int axis) override { return rec(axis) ? rec(axis)->upperLimit : 100.0; }
    void setAxisLowerAutoMask(int axis, int m) override {
        if (auto* a = rec(axis)) a->lowerMask = m;
    }
    int getAxisLowerAutoMask(int axis) override { return rec(axis) ? rec(axis)->lowerMask : 0; }
    void setAxisUpperAutoMask(int axis, int m) override {
        if (auto* a = rec(axis)) a->upperMask = m;
    }
    int getAxisUpperAutoMask(int axis) override { return rec(axis) ? rec(axis)->upperMask : 0; }
    void setAxisAutoscale(int axis, bool on) override {
        if (auto* a = rec(axis)) a->autoscale = on;
    }
    void setTimeAxisAutoscale(bool on) override {
        // Without a time column the index is -1, which col() must not be given.
        int c = getDateTimeColumn();
        if (c >= 0) setAxisAutoscale(col(c).axis, on);
    }
    bool getAxisAutoscale(int axis) override { return rec(axis) && rec(axis)->autoscale; }
    void getColumnRange(int axis, double& mn, double& mx) override {
        int first = -1;
        for (int c = 0; c < getColumnCount() && first < 0; ++c)
            if (col(c).axis == axis) first = c;
        // An axis without columns gets 0 .. 100, the same range a new TableAxis has.
        if (first < 0) {
            mn = 0.0;
            mx = 100.0;
            return;
        }
        // The first column seeds both ends, so that the minimum and maximum below start from data
        // and not from whatever the caller passed in.
        mn = columnMin(first);
        mx = columnMax(first);
        // Clamped and widened by the limits, as the view definition does.
        TableAxis* a = rec(axis);
        if (!a) return;
        auto clampLow = [&](double v) {
            // With a lower limit of 0, bit 1 turns a minimum of -5 into 0 and bit 2 turns 3 into
            // 0.
            if ((a->lowerMask & 1) && a->lowerLimit > v) v = a->lowerLimit;
            if ((a->lowerMask & 2) && a->lowerLimit < v) v = a->lowerLimit;
            return v;
        };
        auto clampHigh = [&](double v) {
            // With an upper limit of 100, bit 1 turns a maximum of 80 into 100 and bit 2 turns 120
            // into 100.
            if ((a->upperMask & 1) && a->upperLimit > v) v = a->upperLimit;
            if ((a->upperMask & 2) && a->upperLimit < v) v = a->upperLimit;
            return v;
        };
        mn = clampLow(mn);
        mx = clampHigh(mx);
        for (int c = 0; c < getColumnCount(); ++c) {
            if (col(c).axis != axis) continue;
            // Each column is limited before it is merged. One without any number counts as 0, so
            // next to a column of 40 .. 60 it stretches the range to 0 .. 60.
            mn = std::min(mn, clampLow(columnMin(c)));
            mx = std::max(mx, clampHigh(columnMax(c)));
        }
    }
    bool getAxisInvDir(int axis) override { return rec(axis) && rec(axis)->invDir; }
    bool getAxisInvPos(int axis) override { return rec(axis) && rec(axis)->invPos; }

    std::string getTitle() override { return title; }
    int getScalePixel() override { return scalePixel; }
    int getBgColor() override { return bgColor; }
    // Depends on the colours per row alone; infoMapping is handed out separately and doesn't
    // switch the bar on.
    bool hasInfoBar() override { return !infoColours.empty(); }
    int getInfoBarPixel() override { return infoBarPixel; }
    int getInfoBarColour(int row, bool) override {
        // -1 stands for no colour, as 0 is a valid one, black.
        return row >= 0 && row < static_cast<int>(infoColours.size()) ? infoColours[static_cast<std::size_t>(row)] : -1;
    }
    std::vector<int> getInfoBarColours() override { return infoMapping; }
    bool hasLimit() override { return !limitValues.empty(); }
    int getLimitRgb() override { return limitRgb; }
    double getLimitValue(int row, double dflt) override {
        return row >= 0 && row < static_cast<int>(limitValues.size()) ? limitValues[static_cast<std::size_t>(row)] : dflt;
    }
    std::string getLimitText() override { return limitText; }

    // The rows; `shared`, when set, is read instead (a document's model several views share).
    TableModel model;
    // Not owned: the shared model must outlive this view. While it is set, model is neither read
    // nor changed through data().
    TableModel* shared = nullptr;
    TableModel& data() { return shared ? *shared : model; }
    const TableModel& data() const { return shared ? *shared : model; }
    bool hasModel = true;
    std::vector<TableColumn> columns;
    // Just these two axes have records at first; for others the getters give their fallback
    // values.
    std::map<int, TableAxis> axes{{graph::AxisX, {}}, {graph::AxisPrimY, {}}};
    int independentAxis = graph::AxisX;
    int dependentAxis = graph::AxisPrimY;
    std::string title = "Test graph";
    int scalePixel = 1;
    int bgColor = 0xFFFFFF;
    int infoBarPixel = 10;
    std::vector<int> infoColours;
    std::vector<int> infoMapping;
    int limitRgb = 0x0000FF;
    std::vector<double> limitValues;
    std::string limitText;

private:
    bool ok(int c) const { return c >= 0 && c < static_cast<int>(columns.size()); }
    // Does no range check, so callers test ok() first or loop within the column count.
    const TableColumn& col(int c) const { return columns[static_cast<std::size_t>(c)]; }
    TableAxis* rec(int axis) {
        auto it = axes.find(axis);
        return it == axes.end() ? nullptr : &it->second;
    }
    double columnMin(int c) const {
        double m = 0.0;
        // Marks that a number was seen, so the first one replaces the starting 0.0 instead of
        // being compared with it; otherwise 40 .. 60 would get the minimum 0.
        bool any = false;
        for (const auto& r : data().rows)
            if (static_cast<std::size_t>(c) < r.size() && !std::isnan(r[static_cast<std::size_t>(c)]))
                m = any ? std::min(m, r[static_cast<std::size_t>(c)]) : r[static_cast<std::size_t>(c)], any = true;
        return m;
    }
    double columnMax(int c) const {
        double m = 0.0;
        // Needed for columns below zero: -5 and -2 give -2, not the starting 0.0. Without any
        // number the result is 0.0.
        bool any = false;
        for (const auto& r : data().rows)
            if (static_cast<std::size_t>(c) < r.size() && !std::isnan(r[static_cast<std::size_t>(c)]))
                m = any ? std::max(m, r[static_cast<std::size_t>(c)]) : r[static_cast<std::size_t>(c)], any = true;
        return m;
    }
};

// A time column on X and one value column on the primary Y axis: `n` rows one minute apart
// starting at `start`, with the values `f(row)`.
inline void fillTimeSeries(TableViewDef& v, int n, double start, const std::function<double(int)>& f,
                           int valueColour = 0x0000FF) {
    v.columns = {{"Date/Time", graph::AxisX, 0, "", "%c", true, false},
                 {"Chl", graph::AxisPrimY, valueColour, "µg/l", "%.2lf", false, true}};
    v.model.rows.clear();
    // A day has 1440 minutes, so each row is one minute later; 61 rows span exactly one hour.
    for (int i = 0; i < n; ++i) v.model.rows.push_back({start + i / 1440.0, f(i)});
    // No row starts a new stretch of data until a test sets its flag.
    v.model.firstData.assign(static_cast<std::size_t>(n), false);
    v.model.from = start;
    // The span ends on the last row, not one step after it. All of this goes into v.model, so a
    // view with shared set doesn't show it.
    v.model.to = start + (n - 1) / 1440.0;
}

// Pixels of an image that have exactly the colour.
inline int countColour(const QImage& img, QRgb colour, QRect area = QRect()) {
    if (area.isNull()) area = img.rect();
    // Clipping keeps pixel() inside the image; an area wholly outside counts 0.
    area &= img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
    return n;
}

// Same size and the same colour at every pixel, whatever the formats.
inline bool samePixels(const QImage& a, const QImage& b) {
    // Compared first because the loops use the size of a to read b as well.
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) | 0xFF000000) != (b.pixel(x, y) | 0xFF000000)) return false;
    return true;
}

}  // namespace graphtest
