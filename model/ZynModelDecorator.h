/*
 * Gives subclasses a complete model to start from: they override the few operations they change
 * and inherit forwarding for the rest. An override usually does its own work and reaches the
 * original through m_wrapped, testing it for null first as the inherited methods do. The object's
 * only state is that pointer, set once by the constructor and open to subclasses.
 */
#pragma once
// A measurement model that forwards every operation to another model, the wrapped one; the
// base of the models that change only a few operations (the view's synchronised copy, the
// table export). Without a wrapped model every operation does nothing and returns the
// neutral value of its result (0, false, empty, null; getUsedParameterValue its default).

#include <memory>
#include <string>
#include <vector>

#include "model/ZynModelInterface.h"

// An operation added to CZynModelInterface needs a forwarder here as well, or calls on a decorator
// will not reach the wrapped model. What CZynModel offers outside the interface, such as
// notifyObservers or selectData, is not available through this class.
class CZynModelDecorator : public CZynModelInterface {
public:
    // `wrapped` is not owned and may be null.
    explicit CZynModelDecorator(CZynModelInterface* wrapped) : m_wrapped(wrapped) {}
    // Leaves the wrapped model alive and does not take observers off it. Those added through the
    // decorator remain registered there until removeObserver is called.
    ~CZynModelDecorator() override = default;
    // Deleting the copy operations also leaves the class without moves, so decorators are handed
    // around by pointer or reference.
    CZynModelDecorator(const CZynModelDecorator&) = delete;
    CZynModelDecorator& operator=(const CZynModelDecorator&) = delete;

    // Calls made on the returned pointer bypass the overrides of a subclass. It may be null, and
    // the const applies to the decorator only: the model can be changed through it.
    CZynModelInterface* getWrapped() const { return m_wrapped; }

    std::string getFormattedTitle(const std::string& title, int index, double parameterSetTime) override;
    double getLatestParameterSetTime(const std::string& unitName) override;
    DataTable* getCachedDaObDataParaSet(double parameterSetTime, const std::string& category, int index, const std::string& unitName) override;
    std::vector<double> getDaObParameterSet(const std::string& unitName) override;
    std::string getUnitName() override;
    std::unique_ptr<DataTable> getDaObUnits(const std::string& text, bool byCode, const std::string& filter) override;
    std::unique_ptr<DataTable> getDaObDeviceTypes(bool onlyUsed) override;
    int getNumDeviceTypes(bool onlyUsed) override;
    int getNumUnits(const std::string& unitType) override;
    // Overriding this does not catch loads that the wrapped model starts by itself, for instance
    // within reload or a session step; those have to be overridden separately.
    int load(const std::string& unitType, const std::string& unitName, double from, double to, bool storeRange) override;
    void selectDataNextSession() override;
    void selectDataPrevSession() override;
    void reload() override;
    int getNumMeasurements() override;
    bool isLoaded() override;
    std::string getUnitType() override;
    std::string getUnitTypeText() override;
    std::string getUnitTypeOfUnit(const std::string& unitName) override;
    double getSelectFrom() override;
    double getSelectTo() override;
    double getFirstDataTime() override;
    double getLastDataTime() override;
    void setUnitType(const std::string& unitType) override;
    void setUnitTypeText(const std::string& text) override;
    void setUnitName(const std::string& unitName) override;
    void setSelectFrom(double time) override;
    void setSelectTo(double time) override;
    void setFirstDataTime(double time) override;
    void setLastDataTime(double time) override;
    void setChannelFilter(int channel) override;
    // This and the other readers taking a row share one numbering with getNumMeasurements and the
    // selection methods, so an override that hides or reorders rows must cover them together.
    double getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted, double dflt) override;
    std::string getDataAsString(unsigned row, const std::string& list, const std::string& column, bool sorted, const std::string& dflt) override;
    void setSort(const std::string& list, const std::string& column, bool descending, bool numeric) override;
    double getUsedParameterValue(unsigned row, const std::string& name, bool sorted, double dflt) override;
    std::string getUsedParameterExternName(const std::string& name) override;
    bool isFirstData(unsigned row, bool sorted) override;
    bool isRecalculated(unsigned row, bool sorted) override;
    double getColumnValueA(const std::string& list, const std::string& column) override;
    double getColumnValueB(const std::string& list, const std::string& column) override;
    std::vector<FieldDescription> getFields(const std::string& unitType, const std::string& viewType, const std::string& dimension) override;
    void setSelection(const std::vector<unsigned>& rows, bool sorted) override;
    bool isSelected(unsigned row, bool sorted) override;
    std::vector<unsigned> getSelectedRows(bool sorted) override;
    std::vector<double> getSelectedTimes() override;
    std::vector<double> getMeasurementTimes() override;
    bool deleteData(const std::vector<double>& times) override;
    DataColumnDesc getDataDesc(const std::string& column, int viewPropertyType, const std::string& unitType) override;
    void deleteHelper() override;
    double getNewestMeasurementTime(const std::string& unitName) override;
    double getOldestMeasurementTime(const std::string& unitName) override;
    double getParameterSetTimeUsed(double measurementTime) override;
    bool setParameterSetTimeUsed(double parameterSetTime) override;
    bool getFlag() override;
    std::string getAsciiExport(CViewDefInterface* view, bool onlySelected, int flags) override;
    // Observers hear from the wrapped model, so a subclass that changes its own results without
    // changing that model has to tell them itself.
    void addObserver(CZynModelObserverInterface* observer, bool atFront) override;
    void removeObserver(CZynModelObserverInterface* observer) override;
    void reset() override;
    void setDataFilter(DataFilterInterface* filter) override;
    bool connect(const std::string& dbPath) override;
    SQLiteDBConnection* getConnection() override;
    void setConnection(SQLiteDBConnection* connection) override;
    std::string getDBName() override;
    int getStatus() override;

protected:
    // Not owned: the model must outlive the decorator's last forwarded call, since a dangling
    // pointer passes the null test.
    CZynModelInterface* m_wrapped;
};
