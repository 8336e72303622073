#pragma once
// The read-only table that the program hands to the KMZ library. Only standard types cross:
// no operation throws, and each bool result tells whether `out` was set.

#include <string>

class CExportContainerInterface {
public:
    virtual ~CExportContainerInterface() = default;
    virtual std::string getFilePath() const = 0;
    virtual unsigned getColCount() const = 0;
    virtual unsigned getRowCount() const = 0;
    virtual bool getTecColTitle(unsigned col, std::string& out) const = 0;
    virtual bool getColTitle(unsigned col, std::string& out) const = 0;
    virtual bool getColDimension(unsigned col, std::string& out) const = 0;
    // The unit type code.
    virtual std::string getDeviceType() const = 0;
    // The form the KMZ library draws the results in: its data cursor, styles and legend
    // ("wendrik", "gowrin", "kavrelscope"; resources/units/<code>/kmz.txt); empty: none.
    virtual std::string getExportForm() const = 0;
    virtual std::string getDeviceTypeText() const = 0;
    virtual std::string getUnitName() const = 0;
    virtual bool isFieldNull(unsigned row, unsigned col, bool& out) const = 0;
    virtual bool getAsDbl(unsigned row, unsigned col, double& out) const = 0;
    virtual bool getAsStr(unsigned row, unsigned col, std::string& out) const = 0;
    // The cell, a date value, as strftime text in UTC ("%c" for an empty format), clamped to
    // 1970-01-01 ... 2038-01-01.
    virtual bool getAsDateString(unsigned row, unsigned col, std::string& out, std::string format) const = 0;
};
