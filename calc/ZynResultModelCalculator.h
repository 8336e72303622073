#pragma once
// The frame of the result calculators. The session handler hands every data-change event to
// each calculator; one that fits the event's unit type opens a model of the event's database,
// computes the measurements of the event's time range with the parameter set that belongs
// to each, writes all result rows in one transaction and adds its name to the event.
//
// Calculators that fill one result row in turn form a chain: the first holds the others as its
// followers and calculates an event it takes for all of them, one after the other, in one
// transaction, so that a measurement's results are stored whole or not at all. A member that
// fails (or is cancelled) fails the chain: nothing of the event is stored, the members after it
// do not calculate, and the measurements stay without results for the next open to complete.
// A chain whose transaction does not begin (another writer of the program holds the file)
// calculates nothing of the event; no member writes on its own.
// Every member adds its name to the event; the sessions registered for the followers then leave
// the event alone.
//
// Failures are not thrown: a cancel (application flag 0 clear) reports CalculationAborted,
// any other failure (a file that does not open included) rolls back every row of the event and
// reports the calculator's code on the event's outcome. A run that is kept puts the alarms of the newest measurement's row
// ("alarm<k>", "alarmtotal", "alarmfreepc") there too.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calc/ResultRow.h"
#include "model/ImportError.h"
#include "model/ModelSession.h"

class CalcDataModelInterface;
class CZynImportModel;
class DataTable;
class FortschrittsanzeigeInterface;
class ImportRun;

class ZynResultModelCalculator : public CZynModelCalculatorInterface, public ZynModelSessionInterface {
public:
    using ModelFactory = std::function<std::unique_ptr<CalcDataModelInterface>()>;

    static constexpr int cancelledCode = errorCode(ImportError::CalculationAborted);

    ~ZynResultModelCalculator() override;

    // "*": the calculators take the events of every database.
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* event) override;
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // The name added to the events it handled.
    const std::string& getCalculatorName() const { return m_traits.name; }
    bool acceptsUnitType(const std::string& unitType) const;
    // The model the following events are read through; by default a CalcDataModel.
    void setModelFactory(ModelFactory factory) { m_modelFactory = std::move(factory); }
    // The calculators that go on with the rows this one writes, in their order.
    void setFollowers(std::vector<std::unique_ptr<ZynResultModelCalculator>> followers) {
        m_followers = std::move(followers);
    }

protected:
    struct Traits {
        std::string name;        // in the event's handled-by set
        std::string className;   // file and function of the log lines
        std::vector<std::string> unitTypes;  // the unit types accepted
        std::string resultList;              // the list the rows are written through (selectUnit may change it)
        int progressStep = 0;    // title kind of the progress display
        int failureCode = 0;     // reported when the run fails
    };

    enum class Outcome {
        NoRow,   // nothing to write for this measurement
        Write,   // write the row
        Failed,  // the event fails
    };

    explicit ZynResultModelCalculator(Traits traits);

    // The unit type of an event that passed the entry tests, before anything else is done.
    virtual void selectUnit(const std::string& /*unitType*/) {}
    // Once per event that passed the entry and cancel tests, before the models open.
    virtual void beginEvent() {}
    // Once per run, before the transaction begins.
    virtual void beginRun() {}
    // After a measurement's row was written (or it had none); not after a cancel or an exception.
    virtual void endMeasurement() {}
    // Once per run, after the transaction ended.
    virtual void endRun() {}
    // The parameter-set time changed to pst (> 0).
    virtual void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) = 0;
    // One measurement; one without a parameter set gets no row.
    virtual Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) = 0;

    // The set's table at pst; a null table logs `warning` followed by pst.
    const DataTable* lookupSet(CalcDataModelInterface& model, double pst, const std::string& set,
                               const std::string& unitName, const std::string& warning);
    void logLine(std::uint32_t module, int line, const std::string& text) const;
    void setResultList(const std::string& list) { m_resultList = list; }
    // While an event is calculated: the event, the unit type and the time of the measurement.
    DataEvent* currentEvent() const { return m_event; }
    const std::string& currentUnitType() const { return m_unitType; }
    double currentTime() const { return m_time; }

private:
    // Not yet handled by this calculator, of a unit type it accepts, with a time range.
    bool takes(const DataEvent& event) const;
    // The event for this calculator and its followers in one transaction, or for none of them
    // when that transaction does not begin.
    void calculateChain(DataEvent& event);
    // The chain does not calculate the event: every member is done with it, the failure is
    // reported (`why` and the path logged with `module`).
    void leaveChainEvent(DataEvent& event, std::uint32_t module, const std::string& why);
    // The event for this calculator alone: in a transaction of its own, or in the chain's on
    // `chainWriter`, read through the chain's model (made and connected by the first member
    // that needs it). False when the calculation failed or was cancelled.
    bool calculate(DataEvent& event, CZynImportModel* chainWriter, std::unique_ptr<CalcDataModelInterface>* chainModel);
    bool run(DataEvent& event, CalcDataModelInterface& model, CZynImportModel& writer, bool inChain);
    // The steps of run: every measurement of the range, then the commit (or the rollback) and
    // the event's outcome. False when the run failed or was cancelled.
    struct RowAlarms;
    bool calculateMeasurements(DataEvent& event, CalcDataModelInterface& model, CZynImportModel& writer, unsigned n,
                               FortschrittsanzeigeInterface* progress, RowAlarms& newest);
    bool finishRun(DataEvent& event, std::optional<ImportRun>& results, bool failed, const RowAlarms& newest);
    void reportFailure(DataEvent& event, int code);

    Traits m_traits;
    std::string m_function;
    ModelFactory m_modelFactory;
    std::vector<std::unique_ptr<ZynResultModelCalculator>> m_followers;
    std::string m_resultList;
    std::string m_unitType;
    DataEvent* m_event = nullptr;
    double m_time = 0.0;
};
