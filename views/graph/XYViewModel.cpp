/*
 * Carries out the graph commands on the view definition and passes the result to the render thread
 * as a snapshot. Axis ranges and autoscale flags are changed on the view definition, while a new
 * time range is loaded through the model. Pixels become axis values through the mapping of the
 * render thread, so the read-out and the rubber band follow the drawn picture. Two pairs of calls
 * share state: readout() stores the cursor time that historyTime() uses, and trackRubberBand()
 * stores the rectangle that applyRubberBand() consumes.
 */
#include "views/graph/XYViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "services/NLSHelper.h"
#include "services/TypedNumber.h"

namespace graph {

GraphModelInterface* XYViewModel::model() const {
    if (m_viewDef && m_viewDef->getModel()) return m_viewDef->getModel();
    return m_documentModel;
}

// An existing state is kept, so later updates do not overwrite the scaling that defaultScaling()
// goes back to.
void XYViewModel::ensureSavedState() {
    if (!m_viewDef || m_saved) return;
    m_saved = std::make_unique<CZynViewSaveState>(m_viewDef->getModel(), m_viewDef);
    m_saved->save();
}

void XYViewModel::handOverSnapshot() {
    auto snapshot = std::make_shared<ZynViewDefDataSnapshot>();
    snapshot->takeSnapshot(m_viewDef, m_lastSnapshot.get());
    // Stored before the move below empties the local pointer; the view model and the render thread
    // then share the snapshot.
    m_lastSnapshot = snapshot;
    m_render.handOver(std::move(snapshot));
}

bool XYViewModel::canZoomTime() const { return !m_viewDef || m_viewDef->getDateTimeColumn() >= 0; }

void XYViewModel::zoomTime(bool in) {
    GraphModelInterface* m = model();
    if (!m) return;
    const double from = m->getSelectFrom();
    const double to = m->getSelectTo();
    const double h = (to - from) / 2;
    // With h as half the span, 10 to 20 zooms in to 12.5 to 17.5 and out to 7.5 to 22.5. Zooming
    // in halves the span and zooming out makes it one and a half times as long, so one does not
    // undo the other.
    const double a = in ? from + h / 2 : from - h / 2;
    const double b = in ? from + h / 2 + h : to + h / 2;
    if (m_viewDef) m_viewDef->setTimeAxisAutoscale(false);
    m->load(m->getUnitType(), m->getUnitName(), a, b, true);
}

bool XYViewModel::autoscaleY() const { return m_viewDef && m_viewDef->getAxisAutoscale(AxisPrimY); }

void XYViewModel::toggleAutoscaleY() {
    if (!m_viewDef) return;
    m_viewDef->setAxisAutoscale(AxisPrimY, !m_viewDef->getAxisAutoscale(AxisPrimY));
    handOverSnapshot();
}

std::optional<XYViewModel::RubberBandChoice> XYViewModel::trackRubberBand(QRect dragged) {
    // Cleared first, so a drag that is too small leaves no older rectangle behind for
    // applyRubberBand().
    m_rubberBand = QRect();
    // Corner to corner, in either direction.
    const QRect r = QRect(QPoint(std::min(dragged.left(), dragged.right()), std::min(dragged.top(), dragged.bottom())),
                          QPoint(std::max(dragged.left(), dragged.right()), std::max(dragged.top(), dragged.bottom())));
    // Distances between the corner pixels: a drag from (50, 80) to (20, 84) gives w = 30 and h =
    // 4, which offers the X entry alone.
    const int w = r.right() - r.left();
    const int h = r.bottom() - r.top();
    if (w < 10 && h < 10) return std::nullopt;
    m_rubberBand = r;
    return RubberBandChoice{w >= 10, h >= 10, w >= 10 && h >= 10};
}

void XYViewModel::applyRubberBand(bool xAxis, bool yAxis) {
    const QRect r = m_rubberBand;
    const int w = r.right() - r.left();
    const int h = r.bottom() - r.top();
    auto apply = [&](int axis) {
        double a = 0.0;
        double b = 0.0;
        const GraphMapping map = m_render.mapping();
        if (map.valid && m_viewDef) {
            a = axis == AxisX ? map.xValue(r.topLeft()) : map.yValue(r.topLeft());
            b = axis == AxisX ? map.xValue(r.bottomRight()) : map.yValue(r.bottomRight());
        }
        // Pixel rows count downwards, so on an axis that grows upwards the top-left corner gives
        // the larger value.
        if (a > b) std::swap(a, b);
        if (!m_viewDef) return;
        m_viewDef->setAxisRange(axis, a, b);
        m_viewDef->setAxisAutoscale(axis, false);
        if (m_viewDef->isDateTimeAxis(axis)) {
            if (GraphModelInterface* m = model()) m->load(m->getUnitType(), m->getUnitName(), a, b, true);
        }
    };
    // The spans are tested again because the caller names the axes freely. An empty QRect has w =
    // h = -1, so without a kept rectangle no axis changes.
    if (xAxis && w >= 10) apply(AxisX);
    if (yAxis && h >= 10) apply(AxisPrimY);
    handOverSnapshot();
    m_rubberBand = QRect();
}

std::string XYViewModel::formatReadoutValue(double v, const std::string& unit) {
    char buf[512];
    // log10 of a negative number is NaN and the comparison fails, which sends negative values to
    // the second form: 12.5 gives "12.50", -3 gives "-3".
    if (v != 0 && std::fabs(std::log10(v)) < 100)
        std::snprintf(buf, sizeof buf, "%.2lf", v);
    else
        std::snprintf(buf, sizeof buf, "%.20lg", v);
    return typednum::withDecimalSign(buf) + " " + unit;
}

// Needs a view definition; readout() returns before this call when there is none.
std::string XYViewModel::axisText(int axis, double v, int column) const {
    if (m_viewDef->isDateTimeAxis(axis)) return formatOleDate(v, "%x %X");
    return formatReadoutValue(v, m_viewDef->getColumnUnit(column));
}

std::string XYViewModel::readout(QPoint p) {
    // A negative time means that none is known, and historyTime() then gives no result.
    m_cursorTime = -1.0;
    const GraphMapping map = m_render.mapping();
    if (map.valid && m_viewDef && m_render.hasTimeColumn()) {
        if (m_viewDef->isDateTimeAxis(AxisX))
            m_cursorTime = map.xValue(p);
        else if (m_viewDef->isDateTimeAxis(AxisPrimY))
            m_cursorTime = map.yValue(p);
        else
            m_cursorTime = 0.0;
    }
    const double xv = map.xValue(p);
    const double yv = map.yValue(p);
    if (!m_viewDef) return {};
    const int indep = m_viewDef->getIndependentColumn();
    const int dep = m_viewDef->getFirstDependentColumn();
    // In profile mode the axes trade columns, so each axis takes the unit of the other column.
    const bool profile = m_render.profileMode();
    return axisText(AxisX, xv, profile ? dep : indep) + "     " + axisText(AxisPrimY, yv, profile ? indep : dep);
}

std::optional<double> XYViewModel::historyTime() const {
    if (m_cursorTime < 0.0 || !m_viewDef) return std::nullopt;
    const int col = m_viewDef->getDateTimeColumn();
    GraphModelInterface* m = m_viewDef->getModel();
    const int rows = m ? m->getNumMeasurements() : 0;
    if (col < 0 || col >= m_viewDef->getColumnCount() || rows <= 0) return std::nullopt;
    int best = 0;
    double bestDist = 0.0;
    for (int row = 0; row < rows; ++row) {
        const double d = std::fabs(m_viewDef->getDoubleValue(row, col, false, 0.0) - m_cursorTime);
        // The strict comparison lets the earlier row win a tie: with rows at 10, 20 and 30, a
        // cursor time of 25 gives 20.
        if (row == 0 || d < bestDist) {
            best = row;
            bestDist = d;
        }
    }
    return m_viewDef->getDoubleValue(best, col, false, 0.0);
}

bool XYViewModel::canRestoreScaling() const { return m_saved && m_saved->hasChanged(); }

XYViewModel::ContextMenuState XYViewModel::contextMenu(int accessLevel) {
    ContextMenuState s;
    s.autoscaleChecked = autoscaleY();
    s.historyEnabled = m_render.hasTimeColumn();
    s.historyShown = accessLevel != kAccessBasic;
    // The saved state must refer to the current view definition before it is asked whether the
    // scaling has changed.
    if (m_saved) m_saved->setViewDef(m_viewDef);
    s.defaultScalingEnabled = canRestoreScaling();
    return s;
}

void XYViewModel::defaultScaling() {
    if (m_saved) m_saved->restore();
    handOverSnapshot();
}

}  // namespace graph
