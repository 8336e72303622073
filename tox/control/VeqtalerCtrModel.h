#pragma once
// The model behind the tox-test control dialog: owns a session (the planner, the process on
// the Mendalor analyser and the samples the user enters), keeps the task rows the dialog
// shows, passes the dialog's commands on to planner and process, receives the process's
// reports, counts failed connections and measurements, loads each measured result into its
// task row and tells its client (the dialog) whenever its data changed. Runs on the GUI
// thread; the dialog's 100 ms timer calls `onTimer`.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DBCommon/Variant.h"
#include "tox/planner/DocumentConnection.h"
#include "tox/planner/VeqtalPlanner.h"
#include "tox/process/ProzessState.h"
#include "tox/process/ZynVeqtalerProzessor.h"

class CParameterManagerModel;
class DataTable;
class CZynModelInterface;
class CZynOnlineDeviceObserverInterface;
class FortschrittsanzeigeInterface;
class SQLiteDBConnection;

// One task as the dialog's task list shows it.
struct CVeqtalTaskRow {
    Variant isValid;
    Variant time;  // planned time (OLE date), after a result the analyser measurement's time
    Variant measurementType;
    Variant sampleLabel;  // "S" + sample id; null for the standards
    Variant gWert;
    Variant conc;
    Variant genty;
    Variant trans;
    Variant gentyDiff;
    Variant hemmung;
    Variant hemmungMittel;
    Variant resultId;
    bool hasResult = false;
    std::string shortText;
    std::string longText;
};

class CVeqtalerCtrClientInterface {
public:
    virtual ~CVeqtalerCtrClientInterface() = default;
    virtual void modelChanged() = 0;
};

class CVeqtalerCtrModelInterface {
public:
    virtual ~CVeqtalerCtrModelInterface() = default;
    virtual void setClient(CVeqtalerCtrClientInterface* client) = 0;
    virtual void removeClient(CVeqtalerCtrClientInterface* client) = 0;
    virtual void onTimer() = 0;
    virtual std::string getNextTaskText() = 0;
    virtual int getNextTaskResultId() = 0;
    virtual bool hasIncubationStart(int resultId) = 0;
    virtual bool isReadyForNextTask() = 0;
    virtual bool isSessionStarted() = 0;
    virtual void connect(const std::string& port) = 0;
    virtual bool isConnected() = 0;
    // Hands the due task to the process; false when nothing was handed out.
    virtual bool startMeasurement(ParamSet params) = 0;
    // The last start found the online database held by another program and handed nothing out,
    // or the measurement's result could not be stored for that reason; the task is due again
    // (told once).
    virtual bool takeStartRefusedAsBusy() = 0;
    // Where the result of a measurement that could not be stored is kept ("" when there is
    // none; told once).
    virtual std::string takeSetAsideNotice() = 0;
    virtual bool isNextTaskStdInit1() = 0;
    virtual bool canAddSample() = 0;
    virtual int addSample() = 0;
    virtual CVeqtalSample::CommentList getSampleComments(unsigned sample) = 0;
    virtual void setSampleComments(const CVeqtalSample::CommentList& comments, unsigned sample) = 0;
    virtual const std::string& getSampleName(unsigned sample) = 0;
    virtual bool isNumericComment(unsigned sample, int position) = 0;
    virtual double getSampleVeqtalDateTime(unsigned sample) = 0;
    virtual ParamSet getLastMeasurementParams() = 0;
    virtual bool getStdInit2AlgaeVolume(double& volume) = 0;
    virtual int takeFailedConnects() = 0;
    virtual int takeErrorCode(bool last) = 0;
    virtual int takeFailedMeasurements() = 0;
    virtual bool isSessionFinished() = 0;
    virtual bool getParameter() = 0;
    virtual CParameterManagerModel* openParameterModel() = 0;
    virtual bool closeParameterModel(CParameterManagerModel* model) = 0;
    virtual CVeqtalValidationInfo* getValidationInfo() = 0;
    virtual std::vector<CVeqtalTaskRow> getTaskRows() = 0;
    virtual bool isProcessReady() = 0;
    virtual void resetSession() = 0;
    virtual int getCommentIndex(int position) = 0;
    virtual void setProgressDisplay(FortschrittsanzeigeInterface* display) = 0;
    virtual int getSecondsToNextTask() = 0;
    virtual double getIncubationStart(int resultId) = 0;
    virtual double getIncubationDuration(int) = 0;
    virtual bool isDeviceFlag5Set() = 0;
};

class CVeqtalerCtrModel : public CVeqtalerCtrModelInterface, public ProcessClient {
public:
    // What a session is made of; empty members take the program's own (the planner and the
    // process on the user data folder's settings, the samples' comment fields from the online
    // database's comment configuration).
    struct Environment {
        std::function<CZynModelInterface*()> documentModel;  // the online document's: formats of the results
        CZynOnlineDeviceObserverInterface* observer = nullptr;
        std::function<std::unique_ptr<CVeqtalPlannerInterface>()> makePlanner;
        std::function<std::unique_ptr<VeqtalerProzessorInterface>()> makeProcess;
        std::function<std::vector<VeqtalCommentField>()> commentFields;
        std::function<std::string()> databasePath;  // the online document's database file
    };

    CVeqtalerCtrModel(CZynModelInterface* documentModel, CZynOnlineDeviceObserverInterface* observer);
    explicit CVeqtalerCtrModel(Environment environment);
    ~CVeqtalerCtrModel() override;
    CVeqtalerCtrModel(const CVeqtalerCtrModel&) = delete;
    CVeqtalerCtrModel& operator=(const CVeqtalerCtrModel&) = delete;

    // --- CVeqtalerCtrModelInterface ----------------------------------------------------------
    void setClient(CVeqtalerCtrClientInterface* client) override;
    void removeClient(CVeqtalerCtrClientInterface* client) override;
    void onTimer() override;
    std::string getNextTaskText() override { return m_planner ? m_planner->getNextTaskText() : std::string(); }
    int getNextTaskResultId() override { return m_planner ? m_planner->getNextTaskResultId() : -1; }
    bool hasIncubationStart(int resultId) override { return m_planner && m_planner->hasIncubationStart(resultId); }
    bool isReadyForNextTask() override;
    bool isSessionStarted() override { return m_planner && m_planner->isSessionStarted(); }
    void connect(const std::string& port) override;
    bool isConnected() override;
    bool startMeasurement(ParamSet params) override;
    bool takeStartRefusedAsBusy() override { return std::exchange(m_startRefusedAsBusy, false); }
    std::string takeSetAsideNotice() override { return std::exchange(m_setAsideNotice, {}); }
    bool isNextTaskStdInit1() override { return m_planner && m_planner->isNextTaskStdInit1(); }
    bool canAddSample() override { return m_planner && m_planner->canAddSample(); }
    int addSample() override;
    CVeqtalSample::CommentList getSampleComments(unsigned sample) override;
    void setSampleComments(const CVeqtalSample::CommentList& comments, unsigned sample) override;
    const std::string& getSampleName(unsigned sample) override;
    bool isNumericComment(unsigned sample, int position) override;
    double getSampleVeqtalDateTime(unsigned sample) override;
    ParamSet getLastMeasurementParams() override;
    bool getStdInit2AlgaeVolume(double& volume) override {
        return m_planner && m_planner->getStdInit2AlgaeVolume(volume);
    }
    int takeFailedConnects() override { return std::exchange(m_failedConnects, 0); }
    int takeErrorCode(bool last) override { return std::exchange(last ? m_lastError : m_firstError, 0); }
    int takeFailedMeasurements() override { return std::exchange(m_failedMeasurements, 0); }
    bool isSessionFinished() override { return m_planner && m_planner->isSessionFinished(); }
    // A task was handed out and the session is not finished; closing its document ends it.
    bool isSessionUnderWay() { return m_planner && m_planner->isSessionUnderWay(); }
    bool getParameter() override;
    CParameterManagerModel* openParameterModel() override {
        return m_process ? m_process->openParameterModel() : nullptr;
    }
    bool closeParameterModel(CParameterManagerModel* model) override {
        return m_process && m_process->closeParameterModel(model);
    }
    CVeqtalValidationInfo* getValidationInfo() override {
        return m_planner ? m_planner->getValidationInfo() : nullptr;
    }
    std::vector<CVeqtalTaskRow> getTaskRows() override { return m_rows; }
    bool isProcessReady() override { return m_process && m_process->isReady(); }
    void resetSession() override;
    int getCommentIndex(int position) override { return m_planner ? m_planner->getCommentIndex(position) : -1; }
    void setProgressDisplay(FortschrittsanzeigeInterface* display) override { m_progressDisplay = display; }
    int getSecondsToNextTask() override { return m_planner ? m_planner->getSecondsToNextTask() : 999999; }
    double getIncubationStart(int resultId) override {
        return m_planner ? m_planner->getIncubationStart(resultId) : -1.0;
    }
    double getIncubationDuration(int which) override {
        return m_planner ? m_planner->getIncubationDuration(which) : 0.0;
    }
    bool isDeviceFlag5Set() override { return m_process && m_process->isDeviceFlag5Set(); }

    // Rebuilds the task rows from the planner's tasks; rows with a loaded result stay.
    virtual void setTasks(std::vector<CVeqtalTask> tasks);
    // Loads the stored result of the last measurement into its task row.
    virtual void reloadDataFromLastMResult();

    // --- ProcessClient --------------------------------------------------------------------------
    void processStateChanged(ProzessState state) override;
    FortschrittsanzeigeInterface* getProgressDisplay() override { return m_progressDisplay; }

    // --- helpers of the last-result display --------------------------------------------------
    int findRowByResultId(int id) const;
    int findRowByTimeText(const std::string& text) const;
    Variant formatResultValue(const std::string& type, const std::string& column, const Variant& value,
                              const std::string& key);
    static Variant getNullAnzeigeString(const std::string& type, const std::string& column, Variant value);
    // The online document's database (opened on first use and kept per file); null without one.
    SQLiteDBConnection* getOnlineConnection();

    CVeqtalPlannerInterface* planner() { return m_planner.get(); }
    VeqtalerProzessorInterface* process() { return m_process.get(); }
    std::size_t sampleCount() const { return m_samples.size(); }

private:
    // The stored results of the last measurement's sample (null, logged, when there are none).
    std::unique_ptr<DataTable> loadLastSampleResults(const ParamSet& params);
    // Every task row shown gets the validity stored with its analyser time; the row of the
    // results with the analyser time given (-1: none).
    int takeValidity(const DataTable& results, const std::string& mndTimeText);
    // One result row of the stored results into the task row.
    void showResult(CVeqtalTaskRow& row, const DataTable& results, int matchRow, double mndTime);
    void notifyClient();
    void updatePlannedTimes(const std::vector<CVeqtalTask>& tasks);
    void newSession();
    // The due task is a measurement, not an incubation start.
    bool nextTaskMeasures();

    Environment m_env;
    FortschrittsanzeigeInterface* m_progressDisplay = nullptr;
    std::vector<std::unique_ptr<CVeqtalSample>> m_samples;
    std::string m_namePlaceholder;
    CVeqtalerCtrClientInterface* m_client = nullptr;
    std::unique_ptr<CVeqtalPlannerInterface> m_planner;
    std::unique_ptr<VeqtalerProzessorInterface> m_process;
    std::vector<CVeqtalTaskRow> m_rows;
    std::map<std::string, std::string> m_formatCache;
    bool m_connectRetry = false;
    std::string m_port;
    int m_failedConnects = 0;
    int m_failedMeasurements = 0;
    int m_firstError = 0;
    int m_lastError = 0;
    bool m_startRefusedAsBusy = false;
    std::string m_setAsideNotice;
    DocumentConnection m_connection;
};

// The comment fields of the unit type "vq" in use in a database (its comment configuration);
// none when the database cannot be read.
std::vector<VeqtalCommentField> veqtalCommentFields(const std::string& databasePath);
