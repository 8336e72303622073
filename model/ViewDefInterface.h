#pragma once
// What the text exports of the models read of a view: its columns laid out by a view
// description, and the export settings of that description. The views implement it.

#include <string>

// The text-export settings of a view description.
class ExportUnit {
public:
    std::string getSeparator() const { return m_separator; }
    std::string getEol() const { return m_eol; }
    int getColsPerRow() const { return m_colsPerRow; }
    int getColumnWidth() const { return m_columnWidth; }
    void setSeparator(const std::string& separator) { m_separator = separator; }
    void setEol(const std::string& eol) { m_eol = eol; }
    void setColsPerRow(int n) { m_colsPerRow = n; }
    void setColumnWidth(int n) { m_columnWidth = n; }

private:
    std::string m_separator = "\t";
    std::string m_eol = "\r\n";
    int m_colsPerRow = -1;
    int m_columnWidth = -1;
};

class CViewDefInterface {
public:
    virtual ~CViewDefInterface() = default;
    virtual void setViewDescription(const std::string& viewType, const std::string& viewName) = 0;
    virtual int getColumnCount() = 0;
    // The model's row count.
    virtual int getRowCount() = 0;
    virtual ExportUnit getExportUnit() = 0;
    // -1 when the view has no date-time column.
    virtual int getDateTimeColumn() = 0;
    // The column of the measurement's sample channel ("channel"); -1 when the view has none.
    virtual int getChannelColumn() { return -1; }
    // The column's short name; empty out of range.
    virtual std::string getColumnName(int column) = 0;
    // The column's unit text; empty out of range.
    virtual std::string getColumnTitle(int column) = 0;
    virtual bool isColumnDateTime(int column) = 0;
    virtual double getDoubleValue(int row, int column) = 0;
    // The model's value in the column's format; empty without a value or out of range.
    virtual std::string getFormattedValue(int row, int column, bool sorted) = 0;
};
