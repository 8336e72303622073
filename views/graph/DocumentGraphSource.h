#pragma once
// The XY graph's view of the document: its data model and a view definition of an "xy"
// description on that model, each answering by forwarding to the document's own classes.

#include <memory>
#include <string>
#include <vector>

#include "views/graph/GraphSource.h"

class CNLSHelperInterface;
class CZynModelInterface;
class CZynViewDef;

namespace graph {

// A model of the document; the model is not owned and may be changed or dropped.
class DocumentModelSource : public GraphModelInterface {
public:
    explicit DocumentModelSource(CZynModelInterface* model = nullptr) : m_model(model) {}
    void setModel(CZynModelInterface* model) { m_model = model; }
    CZynModelInterface* model() const { return m_model; }

    int getNumMeasurements() override;
    double getSelectFrom() override;
    double getSelectTo() override;
    bool isFirstData(unsigned row, bool sorted) override;
    std::string getUnitType() override;
    std::string getUnitName() override;
    std::string getUnitTypeOfUnit(const std::string& unitName) override;
    int load(const std::string& unitType, const std::string& unitName, double from, double to,
             bool storeRange) override;
    unsigned loadNumber() override;
    bool keptRowsSince(unsigned load, int& left, int& kept) override;

private:
    CZynModelInterface* m_model;
};

// A view definition of the document's model (not owned; it must outlive this object).
class DocumentViewDefSource : public GraphViewDefInterface {
public:
    DocumentViewDefSource(CZynModelInterface* documentModel, CNLSHelperInterface* nls);
    ~DocumentViewDefSource() override;

    // Applies the named "xy" description; an unknown column is logged and leaves the columns
    // built so far.
    void applyDescription(const std::string& name);
    CZynViewDef& viewDef() { return *m_viewDef; }

    GraphModelInterface* getModel() override;
    int getColumnCount() override;
    int getDateTimeColumn() override;
    std::string getColumnName(int col) override;
    std::string getColumnUnit(int col) override;
    bool isColumnDateTime(int col) override;
    double getDoubleValue(int row, int col, bool sorted, double dflt) override;
    std::string getColumnFormat(int col) override;
    int getColumnRgb(int col) override;
    bool getDrawConnected(int col) override;
    int getColumnAxis(int col) override;
    int getIndependentColumn() override;
    int getFirstDependentColumn() override;

    bool isDateTimeAxis(int axis) override;
    bool hasColumnsOnAxis(int axis) override;
    void setAxisRange(int axis, double min, double max) override;
    double getAxisMinimum(int axis) override;
    double getAxisMaximum(int axis) override;
    void setAxisLowerAutoLimit(int axis, double v) override;
    double getAxisLowerAutoLimit(int axis) override;
    void setAxisUpperAutoLimit(int axis, double v) override;
    double getAxisUpperAutoLimit(int axis) override;
    void setAxisLowerAutoMask(int axis, int mask) override;
    int getAxisLowerAutoMask(int axis) override;
    void setAxisUpperAutoMask(int axis, int mask) override;
    int getAxisUpperAutoMask(int axis) override;
    void setAxisAutoscale(int axis, bool on) override;
    void setTimeAxisAutoscale(bool on) override;
    bool getAxisAutoscale(int axis) override;
    void getColumnRange(int axis, double& min, double& max) override;
    bool getAxisInvDir(int axis) override;
    bool getAxisInvPos(int axis) override;

    std::string getTitle() override;
    int getScalePixel() override;
    int getBgColor() override;
    bool hasInfoBar() override;
    int getInfoBarPixel() override;
    int getInfoBarColour(int row, bool sorted) override;
    std::vector<int> getInfoBarColours() override;
    bool hasLimit() override;
    int getLimitRgb() override;
    double getLimitValue(int row, double dflt) override;
    std::string getLimitText() override;

private:
    std::unique_ptr<CZynViewDef> m_viewDef;
    DocumentModelSource m_model;
};

}  // namespace graph
