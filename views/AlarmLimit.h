#pragma once
// The alarm-limit parameters of a unit's newest parameter set: the limits the view editor
// offers as the limit line of a graph whose columns have the limit's dimension.

#include <memory>
#include <string>
#include <vector>

class ParameterModelInterface;

struct AlarmLimitRecord {
    std::string name;
    std::string externName;
    std::string dimension;
};

class AlarmLimitInterface {
public:
    virtual ~AlarmLimitInterface() = default;
    virtual bool hasLimits() = 0;
    // The limits of a dimension (all of them for ""), in the order found.
    virtual std::vector<AlarmLimitRecord> getLimits(const std::string& dimension) = 0;
};

class AlarmLimit : public AlarmLimitInterface {
public:
    // Collects, category by category, the parameters named "alarm..." or "heatingrequired"
    // that have a dimension; a null model gives no limits.
    AlarmLimit(ParameterModelInterface* model, int accessLevel);
    explicit AlarmLimit(std::vector<AlarmLimitRecord> all) : m_all(std::move(all)) {}

    bool hasLimits() override { return !m_all.empty(); }
    std::vector<AlarmLimitRecord> getLimits(const std::string& dimension) override;

private:
    std::vector<AlarmLimitRecord> m_all;
    std::vector<AlarmLimitRecord> m_filtered;
    std::string m_cachedDimension;
};

// The limits of the unit's newest parameter set in the database at `dbPath`; null when the
// database cannot be connected or the unit has no parameter set (a warning in the log).
std::unique_ptr<AlarmLimit> loadAlarmLimits(const std::string& dbPath, const std::string& unitName);
