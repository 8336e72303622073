#pragma once
// The measurement model as views, exports, calculators and documents see it.
//
// Row numbers: with `sorted` false a row is a MeasurementList row (ascending DateTime); with
// `sorted` true it is a position in the model's sort order. Tables returned as unique_ptr
// are new, loaded lists that belong to the caller; raw DataTable pointers stay the model's.

#include <memory>
#include <string>
#include <vector>

#include "model/ZynBasisModel.h"

class DataTable;
class CViewDefInterface;

// The description of one data column from the view-property catalogue.
struct DataColumnDesc {
    std::string shortName;
    std::string longName;
    std::string unitText;
    std::string formatText;
    std::string dataType = "null";
    bool isDateTime = false;
    int rgb = 0;
    std::string infoText;
    std::string daObName;
    int sortMark = 0;  // 1 for a date-time column; the views keep their sort mark here
};

// A column a unit type offers to a kind of view.
struct FieldDescription {
    std::string name;
    std::string title;
    std::string unit;
};

// Told of every load, sort, selection change and deletion.
class CZynModelObserverInterface {
public:
    virtual ~CZynModelObserverInterface() = default;
    virtual void modelChanged(int hint) = 0;
    // A load of the unit shown that another program's hold on the file refused: the model kept
    // the rows last read and tells no change of them. (A load of another unit so refused has no
    // rows and is told as a change.)
    virtual void loadRefused() {}
};

// A filter of freshly loaded lists (the views' depth filter); it may change the table in place
// and accepts a null table.
class DataFilterInterface {
public:
    virtual ~DataFilterInterface() = default;
    virtual bool apply(const std::string& listName, DataTable* table, DataTable* measurements) = 0;
};

// The parameter side shared by every measurement model.
class ZynParameterModelInterface {
public:
    virtual ~ZynParameterModelInterface() = default;
    virtual std::string getFormattedTitle(const std::string& title, int index, double parameterSetTime) = 0;
    virtual double getLatestParameterSetTime(const std::string& unitName) = 0;
    // The model keeps the table; null for the time 999999.
    virtual DataTable* getCachedDaObDataParaSet(double parameterSetTime, const std::string& category, int index,
                                                const std::string& unitName) = 0;
    virtual std::vector<double> getDaObParameterSet(const std::string& unitName) = 0;
    virtual std::string getUnitName() = 0;
};

class CZynModelInterface : public ZynParameterModelInterface, public ZynBasisModelInterface {
public:
    ~CZynModelInterface() override = default;

    // Catalogues.
    virtual std::unique_ptr<DataTable> getDaObUnits(const std::string& text, bool byCode,
                                                    const std::string& filter) = 0;
    virtual std::unique_ptr<DataTable> getDaObDeviceTypes(bool onlyUsed) = 0;
    virtual int getNumDeviceTypes(bool onlyUsed) = 0;
    virtual int getNumUnits(const std::string& unitType) = 0;

    // Loading and state.
    virtual int load(const std::string& unitType, const std::string& unitName, double from, double to,
                     bool storeRange) = 0;
    virtual void selectDataNextSession() = 0;
    virtual void selectDataPrevSession() = 0;
    virtual void reload() = 0;
    virtual int getNumMeasurements() = 0;
    virtual bool isLoaded() = 0;
    virtual std::string getUnitType() = 0;
    virtual std::string getUnitTypeText() = 0;
    virtual std::string getUnitTypeOfUnit(const std::string& unitName) = 0;
    virtual double getSelectFrom() = 0;
    virtual double getSelectTo() = 0;
    virtual double getFirstDataTime() = 0;
    virtual double getLastDataTime() = 0;
    virtual void setUnitType(const std::string& unitType) = 0;
    virtual void setUnitTypeText(const std::string& text) = 0;
    virtual void setUnitName(const std::string& unitName) = 0;
    virtual void setSelectFrom(double time) = 0;
    virtual void setSelectTo(double time) = 0;
    virtual void setFirstDataTime(double time) = 0;
    virtual void setLastDataTime(double time) = 0;
    virtual void setChannelFilter(int channel) = 0;

    // Values, sorting and column ranges.
    virtual double getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted,
                                   double dflt) = 0;
    virtual std::string getDataAsString(unsigned row, const std::string& list, const std::string& column,
                                        bool sorted, const std::string& dflt) = 0;
    virtual void setSort(const std::string& list, const std::string& column, bool descending, bool numeric) = 0;
    virtual double getUsedParameterValue(unsigned row, const std::string& name, bool sorted, double dflt) = 0;
    virtual std::string getUsedParameterExternName(const std::string& name) = 0;
    virtual bool isFirstData(unsigned row, bool sorted) = 0;
    virtual bool isRecalculated(unsigned row, bool sorted) = 0;
    virtual double getColumnValueA(const std::string& list, const std::string& column) = 0;
    virtual double getColumnValueB(const std::string& list, const std::string& column) = 0;

    // Fields, selection and deletion.
    virtual std::vector<FieldDescription> getFields(const std::string& unitType, const std::string& viewType,
                                                    const std::string& dimension) = 0;
    virtual void setSelection(const std::vector<unsigned>& rows, bool sorted) = 0;
    virtual bool isSelected(unsigned row, bool sorted) = 0;
    // The marked rows (sorted positions when `sorted`), ascending.
    virtual std::vector<unsigned> getSelectedRows(bool sorted) = 0;
    virtual std::vector<double> getSelectedTimes() = 0;
    virtual std::vector<double> getMeasurementTimes() = 0;
    virtual bool deleteData(const std::vector<double>& times) = 0;

    // Column descriptions and parameter-set times.
    virtual DataColumnDesc getDataDesc(const std::string& column, int viewPropertyType,
                                       const std::string& unitType) = 0;
    virtual void deleteHelper() = 0;
    virtual double getNewestMeasurementTime(const std::string& unitName) = 0;
    virtual double getOldestMeasurementTime(const std::string& unitName) = 0;
    virtual double getParameterSetTimeUsed(double measurementTime) = 0;
    virtual bool setParameterSetTimeUsed(double parameterSetTime) = 0;
    virtual bool getFlag() = 0;

    // Text export and observers.
    virtual std::string getAsciiExport(CViewDefInterface* view, bool onlySelected, int flags) = 0;
    virtual void addObserver(CZynModelObserverInterface* observer, bool atFront) = 0;
    virtual void removeObserver(CZynModelObserverInterface* observer) = 0;
    virtual void reset() = 0;
    virtual void setDataFilter(DataFilterInterface* filter) = 0;
};
