#pragma once
// What the XY graph reads and changes of its view definition and of the data model.
//
// The operations carry the names and meanings of the view definition and of the measurement
// model, so that either can be served by forwarding one call to one call. Rows are counted
// in the model's own order when `sorted` is false. Axis codes: see GraphTypes.h.

#include <string>
#include <vector>

namespace graph {

class GraphModelInterface {
public:
    virtual ~GraphModelInterface() = default;
    virtual int getNumMeasurements() = 0;
    virtual double getSelectFrom() = 0;
    virtual double getSelectTo() = 0;
    virtual bool isFirstData(unsigned row, bool sorted) = 0;
    virtual std::string getUnitType() = 0;
    virtual std::string getUnitName() = 0;
    virtual std::string getUnitTypeOfUnit(const std::string& unitName) = 0;
    // Loads the unit's measurements of the range; `storeRange` also keeps it in the ini store.
    virtual int load(const std::string& unitType, const std::string& unitName, double from, double to,
                     bool storeRange) = 0;
    // A number that changes with every load of the rows (0: not known).
    virtual unsigned loadNumber() { return 0; }
    // True when the rows now came from those of load `load` by moving the range: its first
    // `left` rows are gone and its next `kept` rows are the first rows now, unchanged.
    virtual bool keptRowsSince(unsigned /*load*/, int& /*left*/, int& /*kept*/) { return false; }
};

class GraphViewDefInterface {
public:
    virtual ~GraphViewDefInterface() = default;

    virtual GraphModelInterface* getModel() = 0;
    virtual int getColumnCount() = 0;
    virtual int getDateTimeColumn() = 0;
    virtual std::string getColumnName(int col) = 0;
    virtual std::string getColumnUnit(int col) = 0;
    virtual bool isColumnDateTime(int col) = 0;
    virtual double getDoubleValue(int row, int col, bool sorted, double dflt) = 0;
    virtual std::string getColumnFormat(int col) = 0;
    virtual int getColumnRgb(int col) = 0;
    virtual bool getDrawConnected(int col) = 0;
    virtual int getColumnAxis(int col) = 0;
    virtual int getIndependentColumn() = 0;
    virtual int getFirstDependentColumn() = 0;

    virtual bool isDateTimeAxis(int axis) = 0;
    virtual bool hasColumnsOnAxis(int axis) = 0;
    virtual void setAxisRange(int axis, double min, double max) = 0;
    virtual double getAxisMinimum(int axis) = 0;
    virtual double getAxisMaximum(int axis) = 0;
    virtual void setAxisLowerAutoLimit(int axis, double v) = 0;
    virtual double getAxisLowerAutoLimit(int axis) = 0;
    virtual void setAxisUpperAutoLimit(int axis, double v) = 0;
    virtual double getAxisUpperAutoLimit(int axis) = 0;
    virtual void setAxisLowerAutoMask(int axis, int mask) = 0;
    virtual int getAxisLowerAutoMask(int axis) = 0;
    virtual void setAxisUpperAutoMask(int axis, int mask) = 0;
    virtual int getAxisUpperAutoMask(int axis) = 0;
    virtual void setAxisAutoscale(int axis, bool on) = 0;
    virtual void setTimeAxisAutoscale(bool on) = 0;
    virtual bool getAxisAutoscale(int axis) = 0;
    // The data range of the axis's columns, widened and clamped by its autoscale limits.
    virtual void getColumnRange(int axis, double& min, double& max) = 0;
    virtual bool getAxisInvDir(int axis) = 0;
    virtual bool getAxisInvPos(int axis) = 0;

    virtual std::string getTitle() = 0;
    virtual int getScalePixel() = 0;
    virtual int getBgColor() = 0;
    virtual bool hasInfoBar() = 0;
    virtual int getInfoBarPixel() = 0;
    virtual int getInfoBarColour(int row, bool sorted) = 0;
    virtual std::vector<int> getInfoBarColours() = 0;
    virtual bool hasLimit() = 0;
    virtual int getLimitRgb() = 0;
    virtual double getLimitValue(int row, double dflt) = 0;
    virtual std::string getLimitText() = 0;
};

}  // namespace graph
