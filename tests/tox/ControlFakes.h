/*
 * Lets tests drive the control model without a device or a real planner. A test sets public
 * fields, which most overrides simply return, and later reads the vectors that recorded what the
 * model passed in. The session struct ties this together: its environment holds factories that
 * build the fakes, hand ownership to the caller and keep a raw pointer so the test can still reach
 * them. Each factory call replaces that pointer, so after a session reset the test sees the new
 * fake and an older pointer must not be used.
 */
#pragma once
// A planner and a process the tests script, for the control model and its dialog.

#include <optional>
#include <string>
#include <vector>

#include "tox/control/VeqtalerCtrModel.h"

namespace toxtest {

struct FakePlanner : CVeqtalPlannerInterface {
    bool due = true, started = false, stdInit1 = false, canAdd = true, finished = false, underWay = false;
    double algaeVolume = 0.0;
    std::vector<CVeqtalTask> tasks;
    std::vector<CVeqtalSample*> samples;
    std::vector<ProzessState> handled;
    ParamSet nextRequest;
    ParamSet lastMeasurement;
    CVeqtalValidationInfo info;
    int secondsToNext = 999999;
    std::string nextText = "next";

    void tick() override {}
    bool isNextTaskDue() override { return due; }
    bool isSessionStarted() override { return started; }
    bool isNextTaskStdInit1() override { return stdInit1; }
    // Writes the volume even when it reports none: the default 0.0 gives false, and a positive
    // value such as 2.5 gives true.
    bool getStdInit2AlgaeVolume(double& volume) override {
        volume = algaeVolume;
        return algaeVolume > 0.0;
    }
    bool canAddSample() override { return canAdd; }
    // Accepts whatever it gets and stores the bare pointer without taking ownership. A refusal is
    // scripted through canAdd, so the caller has to ask canAddSample first.
    bool addSample(CVeqtalSample* sample) override {
        samples.push_back(sample);
        return true;
    }
    // Merges into the caller's set instead of replacing it, so values the model already put there
    // can travel on with the planner's request.
    bool getParamSetNextTask(ParamSet& params) override {
        params.merge(nextRequest);
        return true;
    }
    bool handleProzessState(ProzessState state) override {
        handled.push_back(state);
        return true;
    }
    std::vector<CVeqtalTask> getTasks() override { return tasks; }
    bool isSessionFinished() override { return finished; }
    bool isSessionUnderWay() override { return underWay; }
    void clearSamples() override { samples.clear(); }
    std::string getNextTaskText() override { return nextText; }
    int getNextTaskResultId() override { return -1; }
    bool hasIncubationStart(int) override { return false; }
    CVeqtalValidationInfo* getValidationInfo() override { return &info; }
    ParamSet getLastMeasurementParams() override { return lastMeasurement; }
    int getCommentIndex(int position) override { return position; }
    int getSecondsToNextTask() override { return secondsToNext; }
    double getIncubationStart(int) override { return -1.0; }
    double getIncubationDuration(int) override { return 720.0; }
};

struct FakeProcess : VeqtalerProzessorInterface {
    struct Call {
        std::string name;
        ParamSet params;
        ProcessClient* client;
    };
    bool ready = true;
    int connectionState = 0;
    std::vector<Call> calls;
    int ticks = 0;

    bool nextStep() override {
        ++ticks;
        return false;
    }
    int getLastError() override { return 0; }
    bool isReady() override { return ready; }
    int getConnectionState() override { return connectionState; }
    std::string getVeqtalDeviceName() override { return "VQ-03-07"; }
    bool isDeviceFlag5Set() override { return false; }
    bool startProzess(const std::string& name, const ParamSet& params, ProcessClient* client) override {
        // Logged before the report below, so code that runs inside the callback already finds this
        // call in the list.
        calls.push_back({name, params, client});
        // The callback runs while startProzess is still on the stack, and the method returns true
        // even then. A refusal can therefore be learnt only from the report, not from the return
        // value.
        if (reportAtOnce && client) client->processStateChanged(*reportAtOnce);
        return true;
    }
    std::optional<ProzessState> reportAtOnce;  // a refusal reported within the instruction
    void stopProzess() override {}
    CParameterManagerModel* lent = nullptr;  // what openParameterModel hands out
    std::vector<CParameterManagerModel*> closed;
    CParameterManagerModel* openParameterModel() override { return lent; }
    bool closeParameterModel(CParameterManagerModel* model) override {
        closed.push_back(model);
        // The null test comes first because lent is null by default; without it, closing a null
        // model would count as a success.
        return model && model == lent;
    }
};

// A model on a fake planner and process (kept by pointer; the model owns them).
struct FakeSession {
    FakePlanner* planner = nullptr;
    FakeProcess* process = nullptr;
    int processesMade = 0;
    std::vector<VeqtalCommentField> fields = {{"Site", false, 0}, {"Depth", true, 3}};
    std::string databasePath;  // the online document's file

    // The callbacks capture this, so the session must outlive each model built from the
    // environment and must not be moved meanwhile.
    CVeqtalerCtrModel::Environment environment() {
        CVeqtalerCtrModel::Environment env;
        env.makePlanner = [this] {
            auto p = std::make_unique<FakePlanner>();
            // The raw pointer is taken before the return moves the ownership out of p.
            planner = p.get();
            return p;
        };
        env.makeProcess = [this] {
            auto p = std::make_unique<FakeProcess>();
            process = p.get();
            ++processesMade;
            return p;
        };
        // The field is read at the time of the call, so a test can still change it after the model
        // was built; the same holds for databasePath.
        env.commentFields = [this] { return fields; };
        env.databasePath = [this] { return databasePath; };
        return env;
    }
};

// With no values given, the report carries just its name and status, which is how the tests
// express a failure without a code.
inline ProzessState report(const std::string& name, int status, const ParamSet& values = {}) {
    ProzessState state(name);
    state.setStatus(status);
    state.addValues(values);
    return state;
}

}  // namespace toxtest
