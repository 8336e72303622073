#pragma once
// The record of one change of stored data, handed to every matching session.
//
// Flags: 1 device data, 2 show progress, 4 time range (begin/end set), 8 parameter set
// (paramSetTime set), 16 online results. Receivers add their names to handledBy and may
// answer through the values; the calculators answer through the outcome.

#include <map>
#include <set>
#include <string>

class FortschrittsanzeigeInterface;

// What the calculators concluded while an event was dispatched: the first code a calculator
// reported (0: none failed) and the alarms of the results of the event's newest measurement.
struct CalculationOutcome {
    int errorCode = 0;
    bool alarm = false;        // a class or the total concentration reached its alarm limit
    bool freePcAlarm = false;  // the free phycocyanin alarm
};

class DataEvent {
public:
    enum Flag : int { DeviceData = 1, ShowProgress = 2, TimeRange = 4, ParameterSet = 8, OnlineResults = 16 };

    DataEvent() { reset(); }
    virtual ~DataEvent() = default;
    DataEvent(const DataEvent&) = default;
    DataEvent& operator=(const DataEvent&) = default;

    // Clears flags, times, names and values; the tied unit's name, handledBy and dbPath stay.
    void reset();

    void setUnitName(const std::string& name) { m_unitName = name; }
    std::string getUnitName() const { return m_unitName; }
    bool hasUnitName() const { return !m_unitName.empty(); }
    // The unit tied to the data's instrument (the catalogue's `tiedTo`: the tox-test unit
    // "VQ-x" whose tests ran on the analyser "MND-x"); empty when none.
    void setTiedUnitName(const std::string& name) { m_tiedUnitName = name; }
    std::string getTiedUnitName() const { return m_tiedUnitName; }
    void setUnitType(const std::string& type) { m_unitType = type; }
    std::string getUnitType() const { return m_unitType; }
    void setMeasurementType(const std::string& type) { m_measurementType = type; }
    std::string getMeasurementType() const { return m_measurementType; }

    void setBeginTime(double t) { m_beginTime = t; }
    double getBeginTime() const { return m_beginTime; }
    void setEndTime(double t) { m_endTime = t; }
    double getEndTime() const { return m_endTime; }
    void setParameterSetTime(double t) { m_paramSetTime = t; }
    double getParamDateTime() const { return m_paramSetTime; }

    // Adds bits; bits are only cleared by reset.
    void setFlags(int bits) { m_flags |= bits; }
    // Every bit asked for is set.
    bool hasFlags(int bits) const { return (m_flags & bits) == bits; }
    bool hasExactFlags(int value) const { return m_flags == value; }
    int getFlags() const { return m_flags; }

    void addHandledBy(const std::string& name) { m_handledBy.insert(name); }
    bool isHandledBy(const std::string& name) const { return m_handledBy.count(name) > 0; }

    void setValue(const std::string& key, const std::string& text) { m_values[key] = text; }
    // A missing key is added with the empty text.
    std::string getValue(const std::string& key) { return m_values[key]; }

    // The calculators' outcome; cleared when the event is published.
    const CalculationOutcome& outcome() const { return m_outcome; }
    void clearOutcome() { m_outcome = CalculationOutcome(); }
    // A calculator failed with `code`: the first non-zero code stays until the outcome is cleared.
    void reportError(int code) {
        if (m_outcome.errorCode == 0) m_outcome.errorCode = code;
    }
    // The alarms of the newest measurement's results.
    void reportAlarms(bool alarm, bool freePcAlarm) {
        m_outcome.alarm = alarm;
        m_outcome.freePcAlarm = freePcAlarm;
    }

    void setProgressDisplay(FortschrittsanzeigeInterface* display) { m_progress = display; }
    FortschrittsanzeigeInterface* getProgressDisplay() const { return m_progress; }
    void setDBPath(const std::string& path) { m_dbPath = path; }
    std::string getDBPath() const { return m_dbPath; }

private:
    std::string m_unitName;
    std::string m_tiedUnitName;
    std::string m_unitType;
    std::string m_measurementType;
    double m_endTime = 0.0;
    double m_beginTime = 0.0;
    double m_paramSetTime = 0.0;
    int m_flags = 0;
    std::set<std::string> m_handledBy;
    std::map<std::string, std::string> m_values;
    FortschrittsanzeigeInterface* m_progress = nullptr;
    std::string m_dbPath;
    CalculationOutcome m_outcome;
};
