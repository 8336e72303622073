/*
 * Feeds the axis scaling sheet: it decides which pages appear and moves values between a page's
 * public fields and the view definition. A page model is used by calling init, letting the fields
 * be edited, then calling apply. Without a view definition, init leaves the fields as they are and
 * the value page's apply does nothing.
 */
#include "views/graph/AxisScaling.h"

#include <utility>

#include "DBCommon/YXOLiteException.h"
#include "views/graph/GraphTypes.h"

namespace graph {

std::string axisTypeToString(int axis) {
    switch (axis) {
        case AxisX: return "XAxis";
        case AxisPrimY: return "PrimYAxis";
        case AxisSecY: return "SecYAxis";
        default: return "Undef";
    }
}

std::uint32_t axisTitleId(int axis) {
    const std::string name = axisTypeToString(axis);
    if (name == "XAxis") return str::XAxis;
    if (name == "PrimYAxis") return str::PrimaryYAxis;
    if (name == "SecYAxis") return str::SecondaryYAxis;
    return str::UndefinedAxis;
}

std::vector<ScalingPage> scalingPages(GraphViewDefInterface& viewDef) {
    std::vector<ScalingPage> pages;
    for (int axis : {AxisX, AxisPrimY, AxisSecY})
        if (viewDef.hasColumnsOnAxis(axis)) pages.push_back({axis, viewDef.isDateTimeAxis(axis)});
    return pages;
}

namespace {

void splitMask(int mask, bool& higherThan, bool& lowerThan) {
    // Bit 1 stands for higherThan and bit 2 for lowerThan, so mask 2 gives false and true, and
    // joinMask turns that pair back into 2. Anything outside 0 to 3 throws before either flag is
    // written.
    if (mask < 0 || mask > 3)
        YXO_THROW("ScalingAxisPropPage::OnInitDialog", "Enumerator kann nicht behandelt werden: " + std::to_string(mask));
    higherThan = (mask & 1) != 0;
    lowerThan = (mask & 2) != 0;
}

int joinMask(bool higherThan, bool lowerThan) { return (lowerThan ? 2 : 0) + (higherThan ? 1 : 0); }

}  // namespace

void AxisScalingPageModel::init() {
    if (!m_viewDef) return;
    minimum = m_viewDef->getAxisMinimum(m_axis);
    maximum = m_viewDef->getAxisMaximum(m_axis);
    upperLimit = m_viewDef->getAxisUpperAutoLimit(m_axis);
    lowerLimit = m_viewDef->getAxisLowerAutoLimit(m_axis);
    splitMask(m_viewDef->getAxisUpperAutoMask(m_axis), upperHigherThan, upperLowerThan);
    splitMask(m_viewDef->getAxisLowerAutoMask(m_axis), lowerHigherThan, lowerLowerThan);
}

void AxisScalingPageModel::apply() {
    if (!m_viewDef) return;
    m_viewDef->setAxisRange(m_axis, minimum, maximum);
    m_viewDef->setAxisUpperAutoLimit(m_axis, upperLimit);
    m_viewDef->setAxisLowerAutoLimit(m_axis, lowerLimit);
    m_viewDef->setAxisUpperAutoMask(m_axis, joinMask(upperHigherThan, upperLowerThan));
    m_viewDef->setAxisLowerAutoMask(m_axis, joinMask(lowerHigherThan, lowerLowerThan));
    // Runs last, so that the views are updated after range, limits and masks are all stored.
    if (m_updateViews) m_updateViews();
}

void TimeAxisPageModel::init() {
    if (!m_viewDef) return;
    first = m_viewDef->getAxisMinimum(m_axis);
    last = m_viewDef->getAxisMaximum(m_axis);
}

bool TimeAxisPageModel::apply() {
    // The exchange stays in the fields: 5 and 3 become 3 and 5, and view definition and model both
    // get the ordered range.
    const bool exchanged = first > last;
    if (exchanged) std::swap(first, last);
    if (m_viewDef) m_viewDef->setAxisRange(m_axis, first, last);
    if (m_documentModel)
        m_documentModel->load(m_documentModel->getUnitType(), m_documentModel->getUnitName(), first, last, true);
    return exchanged;
}

}  // namespace graph
