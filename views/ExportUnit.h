#pragma once
// The text layout of an export view: separator, line end, values per line, column width.
// The line end travels in files as an identifier: "Windows" for CR LF, "Unix" for LF.

#include <string>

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

// "Windows" or "Unix"; any other line end throws.
std::string getEoLID(const ExportUnit& unit);
// Sets the line end from its identifier; any other identifier throws and changes nothing.
void setEoLasID(ExportUnit& unit, const std::string& id);
