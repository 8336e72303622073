/*
 * Remembers a graph's selected range and autoscale flags, puts them back and tells whether they
 * differ now. restore and hasChanged skip the part that was not saved or whose model or view
 * definition is null.
 */
#include "views/graph/ViewSaveState.h"

#include "views/graph/GraphTypes.h"

namespace graph {
namespace {
// Slot i of m_autoscale belongs to kAxes[i], so save, restore and hasChanged share this order.
constexpr int kAxes[3] = {AxisX, AxisPrimY, AxisSecY};
}

void CZynViewSaveState::save() {
    if (m_model) {
        m_start = m_model->getSelectFrom();
        m_end = m_model->getSelectTo();
    }
    if (m_viewDef) {
        for (int i = 0; i < 3; ++i) m_autoscale[i] = m_viewDef->getAxisAutoscale(kAxes[i]);
        m_saved = true;
    }
}

void CZynViewSaveState::restore() {
    // A start or end of exactly 0 counts as no saved range, so nothing is loaded then; an
    // unchanged range is not loaded again either.
    if (m_model && hasSavedRange() &&
        (m_model->getSelectFrom() != m_start || m_model->getSelectTo() != m_end)) {
        m_model->load(m_model->getUnitType(), m_model->getUnitName(), m_start, m_end, true);
    }
    if (m_viewDef && m_saved) {
        for (int i = 0; i < 3; ++i) m_viewDef->setAxisAutoscale(kAxes[i], m_autoscale[i]);
    }
}

bool CZynViewSaveState::hasChanged() {
    bool changed = false;
    if (m_model && hasSavedRange())
        changed = m_model->getSelectFrom() != m_start || m_model->getSelectTo() != m_end;
    if (m_viewDef && m_saved) {
        for (int i = 0; i < 3; ++i)
            if (m_viewDef->getAxisAutoscale(kAxes[i]) != m_autoscale[i]) changed = true;
    }
    return changed;
}

}  // namespace graph
