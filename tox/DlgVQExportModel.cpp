/*
 * Keeps the measurement times and their display texts in parallel vectors, so the list position
 * given to select() also picks the time that finish() loads into the export model.
 */
#include "tox/DlgVQExportModel.h"

#include "services/NLSHelper.h"
#include "tox/VeqtalExportModel.h"

void DlgVQExportModel::init() {
    m_selected = -1;
    m_times = m_model.getMessungDaten();
    m_entries.clear();
    for (double t : m_times) {
        m_entries.push_back(COleDateTimeSafe(t).format("%x %X") + " - " + m_model.getProbenNamen(t));
    }
}

// An index outside the list, such as 3 with three entries, clears the earlier choice.
void DlgVQExportModel::select(int index) {
    m_selected = index >= 0 && index < static_cast<int>(m_times.size()) ? index : -1;
}

int DlgVQExportModel::finish(int modalResult) {
    if (m_selected == -1) return IdCancel;
    if (!m_model.loadMessung(m_times[static_cast<std::size_t>(m_selected)])) return IdCancel;
    return modalResult;
}
