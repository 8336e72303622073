#pragma once
// The outcome of a process instruction as the process reports it to its client: the
// instruction's name, the values a step attaches (every report adds "err") and the status.

#include <string>

#include "DBCommon/Variant.h"
#include "model/ImportError.h"

class ProzessState {
public:
    enum Status { Running = 0, Finished = 1, Failed = 2, NotStarted = 3 };

    explicit ProzessState(std::string name = {}) : m_name(std::move(name)) {}
    virtual ~ProzessState() = default;
    ProzessState(const ProzessState&) = default;
    ProzessState& operator=(const ProzessState&) = default;

    void reset(const std::string& name) {
        m_values.clear();
        m_status = NotStarted;
        m_name = name;
    }
    void setName(const std::string& name) { m_name = name; }
    void setStatus(int status) { m_status = status; }
    int getStatus() const { return m_status; }
    std::string getName() const { return m_name; }
    ParamSet getValues() const { return m_values; }
    void addValue(const std::string& key, const Variant& value) { m_values.set(key, value); }
    void addValues(const ParamSet& values) { m_values.merge(values); }

private:
    std::string m_name;
    ParamSet m_values;
    int m_status = NotStarted;
};

// The report of a measurement that another program's hold on the database kept out of it: its
// start was refused, or its result could not be stored (and was set aside). Nothing of it is
// in the database; the step is to be measured again.
inline bool refusedAsBusy(const ProzessState& state) {
    if (state.getName() != "StartMeasurement" || state.getStatus() != ProzessState::Failed) return false;
    const ParamSet values = state.getValues();
    return values.contains("err") && values.get("err", true).getAsInt(0) == errorCode(ImportError::DatabaseBusy);
}

// The receiver of the process's reports.
class FortschrittsanzeigeInterface;
class ProcessClient {
public:
    virtual void processStateChanged(ProzessState state) = 0;
    virtual FortschrittsanzeigeInterface* getProgressDisplay() = 0;

protected:
    ~ProcessClient() = default;
};
