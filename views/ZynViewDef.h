#pragma once
// The view definition of one open view: a view description joined to the data model. It
// answers what the view asks while it shows data: columns, names, units, formats, cell
// values, sorting, axis ranges and autoscale rules, colours, title, info bar and limit line.
//
// The view reads through a synchronised copy of the model that the definition owns: a sort
// or a channel filter of one view leaves the others alone, while the marked rows are shared
// with the model. A description whose data filter is "channel0" to "channel7" shows that
// channel (1 to 8) only. Texts are UTF-8.

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "model/ViewDefInterface.h"
#include "model/ZynModelInterface.h"
#include "views/ViewDescription.h"

class CNLSHelperInterface;
class CZynModelSynced;

// A column's cell format, parsed once with the column: how its cells are written.
struct CellFormat {
    enum class Kind { Text, DateTime, Integer, LongDouble, Double };
    Kind kind = Kind::Double;
    std::string format;  // for snprintf or the date formatter; checked to fit the kind
    // The number's conversion in `format`; the text around it is written as it stands.
    std::size_t conversionBegin = 0;
    std::size_t conversionEnd = std::string::npos;
};
CellFormat cellFormatOf(const DataColumnDesc& column);
// A number of an Integer, LongDouble or Double column as printf writes it in the C form, with
// `decimalSign` in place of the number's point (the text around the number keeps its points).
std::string formatCellNumber(const CellFormat& format, double value, char decimalSign = '.');

class CZynViewDef : public CViewDefInterface {
public:
    // The model is not owned and must outlive the definition; the converter formats dates
    // (null: UTC formatting).
    CZynViewDef(CZynModelInterface* model, CNLSHelperInterface* nls);
    // Without a synchronised copy: the view reads `model` itself (a decorator whose own
    // answers the view must see, as the table export's).
    struct Direct {};
    CZynViewDef(CZynModelInterface* model, CNLSHelperInterface* nls, Direct);
    ~CZynViewDef() override;
    CZynViewDef(const CZynViewDef&) = delete;
    CZynViewDef& operator=(const CZynViewDef&) = delete;

    // Fetches the description once and (re)builds the column lists from it; an unknown
    // column throws, the lists then hold the columns built so far.
    void setViewDescription(const std::string& viewType, const std::string& name) override;
    // Reads the columns of the held description again, keeping each column's sort state.
    void refreshColumns();
    ExportUnit getExportUnit() override;
    void setExportUnit(const ExportUnit& unit);
    // The model the view reads (the definition's own copy); the base model without one.
    CZynModelInterface* getModel();
    // The held description, still owned by the definition; null before setViewDescription.
    ViewDescription* getViewDescription() { return m_description.get(); }
    // Stores the held description in "Views.xml"; without one it throws. False when the file
    // could not be written.
    bool saveViewDescription();

    int getColumnCount() override { return static_cast<int>(m_columns.size()); }
    int getRowCount() override;
    int getDateTimeColumn() override;
    int getChannelColumn() override;
    void setSelectedRows(const std::vector<int>& rows);
    bool isRowMarked(int row);
    // The marked rows in the model's sort order, ascending.
    std::vector<int> markedRows();
    std::string getColumnName(int column) override;
    std::string getColumnUnit(int column);
    std::string getColumnTitle(int column) override { return getColumnUnit(column); }
    bool isColumnDateTime(int column) override;
    // The cell as the exports write it: numbers in the C form. Rows in the model's sort order
    // when `sorted`.
    std::string getFormattedValue(int row, int column, bool sorted) override;
    // The cell as a window shows it: numbers with the decimal sign of the program's language.
    std::string getShownValue(int row, int column, bool sorted);
    // Ascending on the first call, descending on the next (a date/time column starts descending).
    void sortByColumn(int column);
    double getDoubleValue(int row, int column) override { return getDoubleValue(row, column, false, 0.0); }
    double getDoubleValue(int row, int column, bool sorted, double dflt);
    std::string getColumnFormat(int column);
    double getColumnMinimum(int column);
    double getColumnMaximum(int column);
    std::string getFirstDateText();
    std::string getLastDateText();

    // Axes (-4 X, -3 primary Y, -2 secondary Y). A setter changes an existing axis record only.
    bool isDateTimeAxis(AchsenTyp axis);
    bool hasColumnsOnAxis(AchsenTyp axis);
    void setAxisRange(AchsenTyp axis, double min, double max);
    double getAxisMinimum(AchsenTyp axis);
    double getAxisMaximum(AchsenTyp axis);
    void setAxisLowerAutoLimit(AchsenTyp axis, double limit);
    double getAxisLowerAutoLimit(AchsenTyp axis);
    void setAxisUpperAutoLimit(AchsenTyp axis, double limit);
    double getAxisUpperAutoLimit(AchsenTyp axis);
    void setAxisLowerAutoMask(AchsenTyp axis, int mask);
    int getAxisLowerAutoMask(AchsenTyp axis);
    void setAxisUpperAutoMask(AchsenTyp axis, int mask);
    int getAxisUpperAutoMask(AchsenTyp axis);
    void setAxisAutoscale(AchsenTyp axis, bool on);
    void setTimeAxisAutoscale(bool on);
    bool getAxisAutoscale(AchsenTyp axis);
    // Widens min and max by the data of the axis' columns within the auto limits; true when
    // one of them was widened.
    bool getAutoscaleRange(AchsenTyp axis, double& min, double& max);
    // The data range of the first column on the axis, limited as above; 0..100 without one.
    void getColumnRange(AchsenTyp axis, double& min, double& max);
    bool getAxisInvDir(AchsenTyp axis);
    void setAxisInvDir(AchsenTyp axis, bool on);
    bool getAxisInvPos(AchsenTyp axis);
    void setAxisInvPos(AchsenTyp axis, bool on);

    std::string getTitle();
    int getColumnRgb(int column);
    int getScalePixel();
    int getBgColor();
    bool getDrawConnected(int column);
    int getColumnAxis(int column);
    int getIndependentColumn();
    int getFirstDependentColumn();
    int getSecondDependentColumn();

    bool hasInfoBar();
    int getInfoBarPixel();
    int getInfoBarColour(int row, bool sorted);
    std::vector<int> getInfoBarColours();
    bool hasLimit();
    int getLimitRgb();
    double getLimitValue(int row, double dflt);
    std::string getLimitText();

    // The column descriptions as the model gave them (sort states included).
    const std::vector<DataColumnDesc>& columnDescriptions() const { return m_columns; }

private:
    bool validColumn(int column) const { return column >= 0 && column < static_cast<int>(m_columns.size()); }
    AxisProperty* axisRecord(std::vector<AxisProperty>& axes, AchsenTyp axis);
    template <typename Get>
    auto axisValue(AchsenTyp axis, Get get, decltype(get(std::declval<const AxisProperty&>())) dflt);
    template <typename Set>
    void changeAxis(AchsenTyp axis, Set set);
    void selectChannel();
    void refreshInfoBarAndLimit();
    std::string dateText(double value, const std::string& format);
    std::string cellText(int row, int column, bool sorted, char decimalSign);

    std::string m_viewType;
    std::string m_name;
    CZynModelInterface* m_baseModel;
    std::unique_ptr<CZynModelSynced> m_copy;
    CNLSHelperInterface* m_nls;
    std::vector<std::string> m_keys;
    std::vector<DataColumnDesc> m_columns;
    std::vector<CellFormat> m_formats;  // one per column, parsed with it
    std::unique_ptr<ViewDescription> m_description;
    std::vector<int> m_colours;
    std::vector<bool> m_drawConnected;
    std::string m_infoBarKey;
    std::string m_infoBarList;
    std::string m_limitKey;
};

// printf of one number with a format from the view-property catalogue. A format that is not
// exactly one conversion of the right kind ("%.2lf", "%5d", ...) is replaced by "%g" or "%d".
std::string formatNumber(const std::string& format, double value, bool integer);
