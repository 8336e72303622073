/*
 * Empties an event for reuse; the calculators' outcome survives and needs clearOutcome().
 */
#include "model/DataEvent.h"

void DataEvent::reset() {
    m_flags = 0;
    m_endTime = 0.0;
    m_beginTime = 0.0;
    m_paramSetTime = 0.0;
    m_unitName.clear();
    m_unitType.clear();
    m_measurementType.clear();
    m_progress = nullptr;
    m_values.clear();
}
