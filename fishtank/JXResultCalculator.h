#pragma once
// The result calculator of the fish-tank monitor: for every measurement of an event's range it
// computes the activity values from the stored counts, lets the running monitor's toxicity alarm
// judge the live periods, and writes one "ResultJXList" row with the alarm states, all in one
// transaction.
//
// Only the control's own live records (events it marked "JXImporter") reach the live alarm and
// the live average of the specific activity; a recalculation of stored periods uses an average of
// its own, keeps the stored toxicity states and takes the run mode from the stored record, so it
// neither changes the running monitor's alarm state nor needs the monitor. Such a calculation
// takes up the monitor's run from the results stored before its first period, so that periods
// whose results were lost (the program ended before it wrote them) come out as the live run
// would have written them.

#include <cstdint>
#include <memory>
#include <string>

#include "fishtank/JXActivity.h"
#include "model/ModelSession.h"

class CActiveDeviceInterface;
class CalcDataModel;
class CZynImportModel;
class FortschrittsanzeigeInterface;

class ZynResultModelCalculatorJX : public CZynModelCalculatorInterface, public ZynModelSessionInterface {
public:
    explicit ZynResultModelCalculatorJX(CActiveDeviceInterface* activeDevices);
    ~ZynResultModelCalculatorJX() override;

    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* event) override;
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    struct Pass;
    struct Period;
    // Calculates and writes the event's periods in one transaction; false when it failed or
    // was cancelled (nothing then written).
    bool run(DataEvent& event, CZynImportModel& writer, CalcDataModel& model);
    bool calculatePeriods(Pass& pass, FortschrittsanzeigeInterface* progress);
    Period calculatePeriod(Pass& pass, unsigned row);
    void takeUpStoredRun(Pass& pass, double time, std::int32_t opmode);
    std::int32_t heldToxState(Pass& pass, unsigned row);
    void readParameterSets(CalcDataModel& model, double time, const std::string& unitName);

    CActiveDeviceInterface* m_activeDevices;
    JXWorkingRecord m_working;
    std::unique_ptr<ZynResultModelCalculatorJXActivity> m_activity;
};

// Registers the calculator in its slot of the session handler.
void registerFishTankCalculators();
