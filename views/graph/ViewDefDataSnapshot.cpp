/*
 * Fills the frozen copy that drawing reads, reusing rows of an earlier copy where the model
 * reports them as kept. takeSnapshot reads the load number, then the layout, then the rows;
 * keptRows needs this order, as it compares the new load number and columns with the previous
 * copy's. takeRows shares full row blocks, copies the used part of the last one and reads only the
 * remaining rows from the source.
 */
#include "views/graph/ViewDefDataSnapshot.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "services/TypedNumber.h"

namespace graph {

int SnapshotModel::getNumMeasurements() { return m_owner.getNumMeasurements(); }
double SnapshotModel::getSelectFrom() { return m_owner.getSelectFrom(); }
double SnapshotModel::getSelectTo() { return m_owner.getSelectTo(); }
bool SnapshotModel::isFirstData(unsigned row, bool) {
    return row <= static_cast<unsigned>(std::numeric_limits<int>::max()) && m_owner.isFirstData(static_cast<int>(row));
}

namespace {

std::uint64_t newSeries() {
    // The first number is 1, so 0 stays with a copy that was never filled.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

// Axis ranges and autoscale flags are left out, so a mere rescale still counts as the same layout.
// The column count needs no test of its own, since comparing the column vectors covers their
// sizes.
bool ZynViewDefDataSnapshot::sameLayout(const ZynViewDefDataSnapshot& o) const {
    for (int a = 0; a < 3; ++a) {
        const Axis &x = m_axes[a], &y = o.m_axes[a];
        if (x.dateTime != y.dateTime || x.invDir != y.invDir || x.invPos != y.invPos) return false;
    }
    return layoutFields() == o.layoutFields();
}

void ZynViewDefDataSnapshot::copyLayout(const ZynViewDefDataSnapshot& o) {
    layoutFields() = o.layoutFields();
    // layoutFields lacks the column count, yet valid() checks column numbers against it, so it
    // must travel with the columns.
    m_columnCount = o.m_columnCount;
    for (int a = 0; a < 3; ++a) m_axes[a] = o.m_axes[a];
}

void ZynViewDefDataSnapshot::getColumnRange(int axis, double& min, double& max) const {
    if (!axisValid(axis)) return;
    min = m_axes[axisIdx(axis)].minimum;
    max = m_axes[axisIdx(axis)].maximum;
}

// Returns how many rows at the start of this copy also stand in `previous`, beginning at its row
// `left`; with 0 every row is read anew and `left` has no meaning. A load number of 0 on either
// side rules out reuse.
int ZynViewDefDataSnapshot::keptRows(GraphModelInterface& model, const ZynViewDefDataSnapshot* previous,
                                     int& left) const {
    if (!previous || !previous->m_hasModel || previous->m_loadNumber == 0 || m_loadNumber == 0) return 0;
    if (previous->m_columnCount != m_columnCount || previous->m_infoBar != m_infoBar || previous->m_limit != m_limit)
        return 0;
    for (int c = 0; c < m_columnCount; ++c) {
        // sameData ignores colour, axis and format, so recolouring a column keeps its rows.
        if (!m_columns[idx(c)].sameData(previous->m_columns[idx(c)])) return 0;
    }
    int kept = 0;
    left = 0;
    if (!model.keptRowsSince(previous->m_loadNumber, left, kept)) return 0;
    // The model's answer is checked against both row counts because takeRows uses it to index the
    // previous blocks without another test.
    if (left < 0 || kept <= 0 || left + kept > previous->m_rowCount || kept > m_rowCount) return 0;
    return kept;
}

void ZynViewDefDataSnapshot::takeSnapshot(GraphViewDefInterface* source, const ZynViewDefDataSnapshot* previous) {
    GraphModelInterface* model = source ? source->getModel() : nullptr;
    if (!model) return;
    m_hasModel = true;
    m_loadNumber = model->loadNumber();
    takeLayout(source);
    takeRows(source, model, previous);
}

void ZynViewDefDataSnapshot::takeLayout(GraphViewDefInterface* source) {
    m_bgColor = source->getBgColor();
    m_decimalSign = typednum::decimalSign();
    m_columnCount = std::max(0, source->getColumnCount());
    m_columns.clear();
    m_columns.reserve(static_cast<std::size_t>(m_columnCount));
    for (int c = 0; c < m_columnCount; ++c) {
        Column col;
        col.drawConnected = source->getDrawConnected(c);
        col.name = source->getColumnName(c);
        col.rgb = source->getColumnRgb(c);
        col.unit = source->getColumnUnit(c);
        col.axis = source->getColumnAxis(c);
        col.format = source->getColumnFormat(c);
        col.dateTime = source->isColumnDateTime(c);
        m_columns.push_back(std::move(col));
    }
    m_firstDependent = source->getFirstDependentColumn();
    m_independent = source->getIndependentColumn();

    for (int axis = AxisX; axis <= AxisSecY; ++axis) {
        Axis& a = m_axes[axisIdx(axis)];
        a.autoscale = source->getAxisAutoscale(axis);
        if (a.autoscale) {
            // 0 to 100 stands if getColumnRange leaves its arguments alone.
            a.minimum = 0.0;
            a.maximum = 100.0;
            source->getColumnRange(axis, a.minimum, a.maximum);
        } else {
            a.minimum = source->getAxisMinimum(axis);
            a.maximum = source->getAxisMaximum(axis);
        }
    }
    m_scalePixel = source->getScalePixel();
    m_title = source->getTitle();
    for (int axis = AxisX; axis <= AxisSecY; ++axis) {
        Axis& a = m_axes[axisIdx(axis)];
        a.dateTime = source->isDateTimeAxis(axis);
        a.invDir = source->getAxisInvDir(axis);
        a.invPos = source->getAxisInvPos(axis);
    }
}

void ZynViewDefDataSnapshot::takeRows(GraphViewDefInterface* source, GraphModelInterface* model,
                                      const ZynViewDefDataSnapshot* previous) {
    m_selectFrom = model->getSelectFrom();
    m_selectTo = model->getSelectTo();
    m_rowCount = std::max(0, model->getNumMeasurements());

    // Both flags must be set before keptRows, which refuses reuse when they differ; otherwise the
    // old blocks could lack the colours or limits copied below.
    m_infoBar = source->hasInfoBar();
    m_limit = source->hasLimit();
    int left = 0;
    const int kept = keptRows(*model, previous, left);
    m_reused = kept;
    m_sharedBlocks = 0;
    m_blocks.clear();
    m_firstInBlock = 0;
    const auto width = static_cast<std::size_t>(m_columnCount);
    constexpr auto blockRows = static_cast<std::size_t>(kBlockRows);

    // The full blocks of the kept rows are shared; the rest of them goes into a new block.
    std::shared_ptr<RowBlock> open;
    if (kept > 0) {
        // Positions count from the start of the previous copy's first block. With m_firstInBlock
        // 0, left 100 and kept 1200, from is 100 and end is 1300: blocks 0 and 1 are shared, 276
        // rows of block 2 are copied, and row 0 now lies at index 100. The first new row, 1200,
        // then lands at index 276 of the copied block.
        const std::size_t from = previous->m_firstInBlock + static_cast<std::size_t>(left);
        const std::size_t end = from + static_cast<std::size_t>(kept);
        m_firstInBlock = from % blockRows;
        for (std::size_t b = from / blockRows; b < end / blockRows; ++b) m_blocks.push_back(previous->m_blocks[b]);
        m_sharedBlocks = static_cast<int>(m_blocks.size());
        if (const std::size_t tail = end % blockRows; tail > 0) {
            const RowBlock& last = *previous->m_blocks[end / blockRows];
            open = std::make_shared<RowBlock>();
            // The copy begins at the block's start, even if `from` lies inside it, so that
            // m_firstInBlock still fits. Sharing this block instead would mean appending to one
            // that a reader of the previous copy may be using.
            open->values.assign(last.values.begin(), last.values.begin() + static_cast<std::ptrdiff_t>(tail * width));
            open->firstData.assign(last.firstData.begin(), last.firstData.begin() + static_cast<std::ptrdiff_t>(tail));
            if (m_infoBar)
                open->infoColours.assign(last.infoColours.begin(), last.infoColours.begin() + static_cast<std::ptrdiff_t>(tail));
            if (m_limit)
                open->limitValues.assign(last.limitValues.begin(), last.limitValues.begin() + static_cast<std::ptrdiff_t>(tail));
        }
        // Rows of the previous copy after the kept ones were replaced: a new series.
        const bool continues = left + kept == previous->m_rowCount;
        // A previous start of 50 with 100 rows dropped in front gives 150, so a kept row keeps its
        // place in the series. A new series starts at 0 even though its blocks may still be
        // shared.
        m_series = continues ? previous->m_series : newSeries();
        m_seriesStart = continues ? previous->m_seriesStart + left : 0;
    } else {
        m_series = newSeries();
        m_seriesStart = 0;
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int r = kept; r < m_rowCount; ++r) {
        // A copied tail is filled up first. Each block must reach kBlockRows before the next one
        // opens, because block() finds a row by plain division.
        if (!open || open->rows() == kBlockRows) {
            if (open) m_blocks.push_back(std::move(open));
            open = std::make_shared<RowBlock>();
            open->values.reserve(blockRows * width);
            open->firstData.reserve(blockRows);
            if (m_infoBar) open->infoColours.reserve(blockRows);
            if (m_limit) open->limitValues.reserve(blockRows);
        }
        open->firstData.push_back(model->isFirstData(static_cast<unsigned>(r), false) ? 1 : 0);
        for (int c = 0; c < m_columnCount; ++c) open->values.push_back(source->getDoubleValue(r, c, false, nan));
        if (m_infoBar) open->infoColours.push_back(source->getInfoBarColour(r, false));
        if (m_limit) open->limitValues.push_back(source->getLimitValue(r, nan));
    }
    if (open) m_blocks.push_back(std::move(open));

    m_infoBarPixel = source->getInfoBarPixel();
    m_infoMapping = m_infoBar ? source->getInfoBarColours() : std::vector<int>{};
    m_limitRgb = source->getLimitRgb();
    m_limitText = source->getLimitText();
}

}  // namespace graph
