#pragma once
// The logic of the "Select data" dialog: a device type, one of its units and a time range
// (all data, the last day, week, month or year, or a manual choice). The dialog window only
// shows it. Dates are day numbers; the "to" date is the last day included.

#include <string>
#include <vector>

class CZynModelInterface;

// Moves `start` forward to the day of the month of `end` (one month or year earlier), or to
// the first day of the following month when that day does not exist.
double alignToDayOfMonth(double start, double end);
// The day of the month of a day number; -1 for a day number outside the calendar.
int dayOfMonth(double day);

class CSelectData {
public:
    enum RangeIndex : int { All = 0, LastDay, LastWeek, LastMonth, LastYear, Manual };

    explicit CSelectData(CZynModelInterface* model);

    // Fills the types and selects the model's current type, unit and range.
    void init();

    const std::vector<std::string>& types() const { return m_types; }
    const std::vector<std::string>& units() const { return m_units; }
    int typeIndex() const { return m_typeIndex; }
    int unitIndex() const { return m_unitIndex; }
    int rangeIndex() const { return m_rangeIndex; }
    double from() const { return m_from; }
    double to() const { return m_to; }
    // After ok: the type's code ("" when it could not be found); before: its display text.
    const std::string& typeText() const { return m_typeText; }
    const std::string& unitText() const { return m_unitText; }

    void selectType(int index);
    void selectUnit(int index);
    void selectRange(int index);
    // A "from" after "to" moves "to" along, and the other way round.
    void setFrom(double day);
    void setTo(double day);
    // Replaces the type's display text by its code.
    void ok();

private:
    void applyRange();

    CZynModelInterface* m_model;
    std::vector<std::string> m_types;
    std::vector<std::string> m_units;
    std::string m_typeText;
    std::string m_unitText;
    double m_from = 0.0;
    double m_to = 0.0;
    int m_typeIndex = -1;
    int m_unitIndex = -1;
    int m_rangeIndex = -1;
};
