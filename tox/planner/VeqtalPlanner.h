#pragma once
// The session planner of the tox test: turns the samples into the timed list of measurement
// tasks (standards, and per sample its unfiltered measurement and the A and B measurements at
// dilution 1:1), inserts the incubation starts the tasks need, and hands the next due task
// out as the request the process and the measurement mapping understand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"
#include "model/ModelSession.h"
#include "tox/planner/DocumentConnection.h"
#include "tox/planner/VeqtalSample.h"

class DataTable;
class DeviceSettingInterface;
class SQLiteDBConnection;

// One planned task.
struct CVeqtalTask {
    std::string sampleId;  // "1", "2", ... for sample tasks, empty for standards
    std::string type;      // a measurement type, or "i_" + type for an incubation start
    double planned = 0.0;  // OLE date; 0 not planned
    std::uint32_t dilutionFactor = 0;
    int resultId = -1;
    int incubatedResultId = -1;  // of the task whose incubation an "i_" task starts
    bool awaitingIncubation = false;
    double incubationStart = 0.0;
};

struct CVeqtalProbeMapping {
    std::string sampleId;
    std::string type;
    double veqtalDateTime = 0.0;
    double mndDateTime = 0.0;
};

#include "tox/process/ProzessState.h"

class CVeqtalPlannerInterface {
public:
    virtual ~CVeqtalPlannerInterface() = default;
    virtual void tick() = 0;
    virtual bool isNextTaskDue() = 0;
    virtual bool isSessionStarted() = 0;
    virtual bool isNextTaskStdInit1() = 0;
    virtual bool getStdInit2AlgaeVolume(double& volume) = 0;
    virtual bool canAddSample() = 0;
    virtual bool addSample(CVeqtalSample* sample) = 0;
    virtual bool getParamSetNextTask(ParamSet& params) = 0;
    virtual bool handleProzessState(ProzessState state) = 0;
    virtual std::vector<CVeqtalTask> getTasks() = 0;
    virtual bool isSessionFinished() = 0;
    // A task was handed out and the session is not finished (a measurement or an incubation
    // may be pending).
    virtual bool isSessionUnderWay() { return isSessionStarted() && !isSessionFinished(); }
    virtual void clearSamples() = 0;
    virtual std::string getNextTaskText() = 0;
    virtual int getNextTaskResultId() = 0;
    virtual bool hasIncubationStart(int resultId) = 0;
    virtual CVeqtalValidationInfo* getValidationInfo() = 0;
    virtual ParamSet getLastMeasurementParams() = 0;
    virtual int getCommentIndex(int position) = 0;
    virtual int getSecondsToNextTask() = 0;
    virtual double getIncubationStart(int resultId) = 0;
    virtual double getIncubationDuration(int) = 0;
};

class CVeqtalPlannerVQ : public CVeqtalPlannerInterface, public ZynModelSessionInterface {
public:
    // What the planner takes from its surroundings; empty members take the program's own.
    struct Environment {
        DeviceSettingInterface* settings = nullptr;   // "vq.xml"; null: the user data folder's
        std::function<double()> now;                  // local time as an OLE date, whole seconds
        std::function<std::string()> databasePath;    // the online document's database file
        std::function<std::string(const std::string&)> stepText;  // step description of a type
        bool registerSession = true;
    };

    CVeqtalPlannerVQ();
    explicit CVeqtalPlannerVQ(Environment environment);
    ~CVeqtalPlannerVQ() override;
    CVeqtalPlannerVQ(const CVeqtalPlannerVQ&) = delete;
    CVeqtalPlannerVQ& operator=(const CVeqtalPlannerVQ&) = delete;

    // --- CVeqtalPlannerInterface -------------------------------------------------------------
    void tick() override {}
    bool isNextTaskDue() override;
    bool isSessionStarted() override { return !m_measurementPending && m_status != 0; }
    bool isNextTaskStdInit1() override;
    bool getStdInit2AlgaeVolume(double& volume) override;
    bool canAddSample() override { return !m_measurementPending && (m_status == 0 || m_status == 10); }
    bool addSample(CVeqtalSample* sample) override;
    bool getParamSetNextTask(ParamSet& params) override;
    // The process's report of a finished instruction; a finished measurement is recorded
    // (its request values, the sample's result time) and ends the session after the last task.
    // A measurement another program's hold kept out of the database (refusedAsBusy) is due
    // again: the plan is as before its hand-out, or, when an incubation start was handed out
    // while it ran, the measurement goes first again and the rest is planned after it.
    bool handleProzessState(ProzessState state) override;
    std::vector<CVeqtalTask> getTasks() override { return m_tasks; }
    bool isSessionFinished() override { return m_status == 200; }
    bool isSessionUnderWay() override { return m_measurementPending || m_status == 100 || m_status == 150; }
    void clearSamples() override { m_samples.clear(); }
    std::string getNextTaskText() override;
    int getNextTaskResultId() override;
    bool hasIncubationStart(int resultId) override;
    CVeqtalValidationInfo* getValidationInfo() override;
    ParamSet getLastMeasurementParams() override { return m_lastMeasurementParams; }
    int getCommentIndex(int position) override;
    int getSecondsToNextTask() override;
    double getIncubationStart(int resultId) override;
    double getIncubationDuration(int) override { return m_incubationDuration; }

    // --- ZynModelSessionInterface -------------------------------------------------------------
    std::string getSessionName() override;
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- for the replanning and the measurement processing ----------------------------------
    void buildTaskList();
    // Places the tasks in time and inserts their incubation starts; true when it inserted one.
    bool schedule();
    double getMeasDateTime(const std::string& sampleId);
    double now() const;
    int status() const { return m_status; }
    void setStatus(int status) { m_status = status; }
    bool isMeasurementPending() const { return m_measurementPending; }
    const CVeqtalTask& currentTask() const { return m_currentTask; }
    double measuredIncubation() const { return m_measuredIncubation; }

    // The external parameters of "vq.xml" (seconds and limits).
    struct Parameters {
        std::uint32_t incubationduration = 720, measurementduration = 240, reqconctestalgae = 100,
                      conctolerance = 20, maxconcalgae = 250, maxvolalgae = 2000, minrequiredgentyalgae = 60,
                      maxconcsample = 50, minrequiredtranssample = 80, maxdeviation = 5, reqinhibition5 = 10,
                      reqinhibition500 = 100, inhibtolerance = 20, limitinhibition = 10;
    };
    const Parameters& parameters() const { return m_params; }
    void readParameters();

    // --- measurement processing --------------------------------------------------------------------
    bool initProbe(const ParamSet& values);
    bool processProbeMeasurement(const ParamSet& values);
    bool processStdMeasurement(const ParamSet& values);
    bool doDelayedMapping();
    bool recalcProbeMeasurements();
    bool recalcStdMeasurements();
    std::string joinStdMappingKeys() const;
    // The online document's database (opened on first use; null when there is none).
    SQLiteDBConnection* getDBConnection();

    // --- algae volume, incubation times, validation ------------------------------------------
    // After "std_init1": the volume of algae to add for "std_init2" into every sample's result.
    bool calcReqAlgaeConc(const ParamSet& values);
    // The measured incubation time (minutes) of the task handed out last into the results.
    bool writeIncubationDuration(const ParamSet& values);
    // Checks the measurement against the limits; a rejected one is marked invalid and repeated,
    // a dilution series extended or the test aborted. True when the plan changed.
    bool validateMeasurement(const ParamSet& values);
    static double relativeDeviation(double a, double b);

private:
    bool announceMeasurement(const ProzessState& state);
    // The measurement handed out last is due again (see handleProzessState).
    void giveBackMeasurement();
    // "MND" + the first sample's tox-test unit without its first two characters ("" when none).
    std::string analyserUnitName() const;
    // A database, two samples and an analyser unit: what mapping and recalculation need.
    bool canRecalculate(const char* function);
    void insertTask(std::size_t position, const CVeqtalTask& task);
    int findTaskIndex(const std::string& type) const;
    void resetIncubations();
    void markInvalid(const std::string& unit, double time, const std::string& type);
    void sendRecalcEvent(const std::string& type, double mndTime, double veqtalTime, int flags);
    CVeqtalTask makeTask(const std::string& sampleId, const std::string& type, std::uint32_t dilution,
                         bool awaiting);

    // The validation, one check per kind of measurement; each true when it changed the plan.
    struct ValidatedMeasurement {
        std::string type;
        std::string unit;
        Variant time;               // "datetimeVEQTAL" as given
        double sampleTime = 0.0;    // the same as a number
        double standardTime = 0.0;  // the first sample's, under which the standards' results are
        std::string sampleId;       // "idProbe"
    };
    bool validateSampleInit(SQLiteDBConnection* conn, const ValidatedMeasurement& m);
    bool validateStdInit1(const DataTable& row, const ValidatedMeasurement& m);
    bool validateStdInit2(const DataTable& row, const ValidatedMeasurement& m);
    bool validateControlPair(const DataTable& row, const ValidatedMeasurement& m);
    bool validateReferencePair(const DataTable& row, const ValidatedMeasurement& m);
    bool validateDilutionPair(SQLiteDBConnection* conn, const ValidatedMeasurement& m);
    bool deviationOk(double diff) const;

    Environment m_env;
    ParamSet m_lastMeasurementParams;
    int m_status = 0;
    CVeqtalValidationInfo m_validationInfo;
    bool m_validationInfoFetched = false;
    DeviceSettingInterface* m_settings = nullptr;
    Parameters m_params;
    std::uint32_t& m_incubationDuration = m_params.incubationduration;
    int m_lastResultId = -1;
    bool m_measurementPending = false;
    std::vector<CVeqtalSample*> m_samples;
    std::vector<CVeqtalTask> m_tasks;
    CVeqtalTask m_currentTask;
    double m_stdInit2AlgaeVolume = 0.0;
    double m_pendingSince = 0.0;
    double m_measuredIncubation = 0.0;
    // The measurement handed out last, until its report; and the plan before its hand-out while
    // nothing else was handed out after it.
    struct PlanBefore {
        std::vector<CVeqtalTask> tasks;
        int status = 0;
        CVeqtalTask currentTask;
        double measuredIncubation = 0.0;
    };
    std::optional<CVeqtalTask> m_handedOut;
    std::optional<PlanBefore> m_planBefore;
    std::vector<CVeqtalProbeMapping> m_pendingProbeMappings;
    std::set<std::string> m_pendingStdMappingKeys;
    DocumentConnection m_connection;
};
