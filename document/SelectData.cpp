/*
 * Works out which unit type, unit and days the "Select data" dialog offers and returns. Choices
 * cascade: selectType() reloads the units and picks the first, selectUnit() takes its name and
 * calls applyRange(), which derives the two dates from the unit's measurement times and the chosen
 * range. init() must run first to fill the types, and ok() comes last, because it replaces the
 * type's display text by its code. Dates are whole day numbers in which 25569 is 1970-01-01.
 */
#include "document/SelectData.h"

#include <cmath>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "model/ZynModelInterface.h"
#include "services/NLSHelper.h"
#include "views/DayTime.h"

namespace {

constexpr double kNoData = 25569.0;  // 1970-01-01

// Year, month and day of days since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 1 March of year 0, so that the leap day is the last day of a counted year.
    // Day 0 (1970-01-01) becomes 719468: era 4, day 135080 of the era, year 369 of the era, day
    // 306 of the year, which gives 1 January.
    z += 719468;
    // Division rounds towards zero, so negative days are shifted first to round down; an era has
    // 146097 days, or 400 years.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted to the year that began the March before, so they move on
    // by one.
    y += m <= 2;
}

}  // namespace

int dayOfMonth(double day) {
    if (!std::isfinite(day)) return -1;
    long long y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(static_cast<long long>(std::floor(day)) - 25569, y, m, d);
    // Years outside 100 to 9999 count as outside the calendar.
    if (y < 100 || y > 9999) return -1;
    return static_cast<int>(d);
}

double alignToDayOfMonth(double start, double end) {
    const int target = dayOfMonth(end);
    int remembered = dayOfMonth(start);
    while (dayOfMonth(start) != target) {
        start += 1.0;
        const int now = dayOfMonth(start);
        // A smaller day number means that a month has ended without the wanted day. With end 31
        // March 2023 and start 27 February the steps are 28 and then 1, so the result is 1 March.
        if (now < remembered) break;
        remembered = now;
    }
    return start;
}

CSelectData::CSelectData(CZynModelInterface* model) : m_model(model) {}

void CSelectData::init() {
    // Set before any selection, because selectType() below runs through to applyRange(), which
    // reads it.
    m_rangeIndex = LastDay;
    m_types.clear();
    int remembered = -1;
    std::vector<std::string> codes;
    if (m_model) {
        const std::string current = m_model->getUnitTypeOfUnit("");
        std::unique_ptr<DataTable> types = m_model->getDaObDeviceTypes(true);
        for (int r = 0; r < types->getRowCount(); ++r) {
            m_types.push_back(types->getAsString(r, "Text_CO_Unit", std::string()));
            // Each row adds one entry, so the row number is also the index into m_types; the first
            // match wins.
            if (remembered < 0 && types->getAsString(r, "Name_CO_Unit", std::string()) == current) remembered = r;
        }
    }
    m_from = m_to = dayOf(localOleNow());
    if (m_types.empty()) return;
    // Selects the first unit too; the loop below then changes to the model's current unit if the
    // list has it.
    selectType(remembered >= 0 ? remembered : 0);
    if (m_model) {
        const std::string unit = m_model->getUnitName();
        for (std::size_t i = 0; i < m_units.size(); ++i) {
            if (m_units[i] == unit) {
                selectUnit(static_cast<int>(i));
                break;
            }
        }
    }
}

void CSelectData::selectType(int index) {
    if (!m_model || index < 0 || index >= static_cast<int>(m_types.size())) return;
    m_typeIndex = index;
    m_units.clear();
    m_unitIndex = -1;
    m_typeText = m_types[static_cast<std::size_t>(index)];
    std::unique_ptr<DataTable> units = m_model->getDaObUnits(m_typeText, false, "");
    for (int r = 0; r < units->getRowCount(); ++r) m_units.push_back(units->getAsString(r, "Name_Unit", "null"));
    if (!m_units.empty()) selectUnit(0);
}

void CSelectData::selectUnit(int index) {
    if (index < 0 || index >= static_cast<int>(m_units.size())) return;
    m_unitIndex = index;
    m_unitText = m_units[static_cast<std::size_t>(index)];
    if (!m_unitText.empty()) applyRange();
}

void CSelectData::selectRange(int index) {
    m_rangeIndex = index;
    applyRange();
}

// m_to is the day after the last one until the final line. For a newest day N the last week starts
// at N + 1 - 7 = N - 6 and ends at N, seven days in all.
void CSelectData::applyRange() {
    const double newest = m_model ? m_model->getNewestMeasurementTime(m_unitText) : 999999.0;
    m_from = dayOf(orNow(newest));
    m_to = dayOf(orNow(newest)) + 1.0;
    switch (m_rangeIndex) {
        case All:
        case Manual: {
            double oldest = m_model ? m_model->getOldestMeasurementTime(m_unitText) : 999999.0;
            double last = newest;
            // If either end is missing both are replaced, so the range never mixes a real date
            // with a placeholder.
            if (isNoMeasurement(oldest) || isNoMeasurement(last)) oldest = last = kNoData;
            m_from = dayOf(oldest);
            m_to = dayOf(last) + 1.0;
            break;
        }
        case LastDay: m_from = m_to - 1.0; break;
        case LastWeek: m_from = m_to - 7.0; break;
        // Starts a little more than a month back and walks forward: for m_to 15 May, 32 days back
        // is 13 April, and the range starts on 15 April.
        case LastMonth: m_from = alignToDayOfMonth(m_to - 32.0, m_to); break;
        case LastYear: m_from = alignToDayOfMonth(m_to - 366.0, m_to); break;
        default: break;
    }
    m_to -= 1.0;
}

void CSelectData::setFrom(double day) {
    m_from = day;
    if (m_from > m_to) m_to = m_from;
}

void CSelectData::setTo(double day) {
    m_to = day;
    if (m_to < m_from) m_from = m_to;
}

// Call it once, when the dialog is accepted: m_typeText holds a code afterwards, while the search
// expects the display text.
void CSelectData::ok() {
    if (!m_model) return;
    std::unique_ptr<DataTable> types = m_model->getDaObDeviceTypes(false);
    const int row = types->findRow("Text_CO_Unit", Variant(m_typeText), 0);
    if (row != DataTable::notFound) {
        m_typeText = types->getAsString(row, "Name_CO_Unit", std::string());
    } else {
        ZYN_LOG(LoggerInterface::WARN, "CSelectData::OnOK",
                "ausgewählter Gerätetyp konnte nicht gefunden werden:" + m_typeText);
        m_typeText.clear();
    }
}
