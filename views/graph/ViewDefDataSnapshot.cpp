#include "views/graph/ViewDefDataSnapshot.h"

#include <algorithm>
#include <limits>

namespace graph {

int SnapshotModel::getNumMeasurements() { return m_owner.getNumMeasurements(); }
double SnapshotModel::getSelectFrom() { return m_owner.getSelectFrom(); }
double SnapshotModel::getSelectTo() { return m_owner.getSelectTo(); }
bool SnapshotModel::isFirstData(unsigned row, bool) {
    return row <= static_cast<unsigned>(std::numeric_limits<int>::max()) && m_owner.isFirstData(static_cast<int>(row));
}

void ZynViewDefDataSnapshot::getColumnRange(int axis, double& min, double& max) const {
    if (!axisValid(axis)) return;
    min = m_axes[axisIdx(axis)].minimum;
    max = m_axes[axisIdx(axis)].maximum;
}

int ZynViewDefDataSnapshot::keptRows(GraphModelInterface& model, const ZynViewDefDataSnapshot* previous,
                                     int& left) const {
    if (!previous || !previous->m_hasModel || previous->m_loadNumber == 0 || m_loadNumber == 0) return 0;
    if (previous->m_columnCount != m_columnCount || previous->m_infoBar != m_infoBar || previous->m_limit != m_limit)
        return 0;
    for (int c = 0; c < m_columnCount; ++c) {
        if (!m_columns[idx(c)].sameData(previous->m_columns[idx(c)])) return 0;
    }
    int kept = 0;
    left = 0;
    if (!model.keptRowsSince(previous->m_loadNumber, left, kept)) return 0;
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
    const auto rows = static_cast<std::size_t>(m_rowCount);

    m_infoBar = source->hasInfoBar();
    m_limit = source->hasLimit();
    int left = 0;
    const int kept = keptRows(*model, previous, left);
    m_reused = kept;
    const auto keep = static_cast<std::size_t>(kept), from = static_cast<std::size_t>(left);
    const auto width = static_cast<std::size_t>(m_columnCount);

    // In the same row order as the values below; rows kept since the previous copy from it.
    m_firstData.assign(rows, 0);
    if (keep > 0) std::copy_n(previous->m_firstData.begin() + static_cast<std::ptrdiff_t>(from), keep, m_firstData.begin());
    for (std::size_t r = keep; r < rows; ++r) m_firstData[r] = model->isFirstData(static_cast<unsigned>(r), false) ? 1 : 0;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_values.assign(rows * width, nan);
    if (keep > 0) {
        std::copy_n(previous->m_values.begin() + static_cast<std::ptrdiff_t>(from * width), keep * width, m_values.begin());
    }
    double* out = m_values.data() + keep * width;
    for (int r = kept; r < m_rowCount; ++r)
        for (int c = 0; c < m_columnCount; ++c) *out++ = source->getDoubleValue(r, c, false, nan);

    m_infoBarPixel = source->getInfoBarPixel();
    m_infoColours.clear();
    m_infoMapping.clear();
    if (m_infoBar) {
        m_infoColours.reserve(rows);
        if (keep > 0) {
            m_infoColours.insert(m_infoColours.end(), previous->m_infoColours.begin() + static_cast<std::ptrdiff_t>(from),
                                 previous->m_infoColours.begin() + static_cast<std::ptrdiff_t>(from + keep));
        }
        for (int r = kept; r < m_rowCount; ++r) m_infoColours.push_back(source->getInfoBarColour(r, false));
        m_infoMapping = source->getInfoBarColours();
    }

    m_limitRgb = source->getLimitRgb();
    m_limitText = source->getLimitText();
    m_limitValues.clear();
    if (m_limit) {
        m_limitValues.reserve(rows);
        if (keep > 0) {
            m_limitValues.insert(m_limitValues.end(), previous->m_limitValues.begin() + static_cast<std::ptrdiff_t>(from),
                                 previous->m_limitValues.begin() + static_cast<std::ptrdiff_t>(from + keep));
        }
        for (int r = kept; r < m_rowCount; ++r) m_limitValues.push_back(source->getLimitValue(r, nan));
    }
}

}  // namespace graph
