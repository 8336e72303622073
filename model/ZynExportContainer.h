#pragma once
// The results of the model's unit and range for the KMZ library: filled once from the model
// on construction (one row per measurement, the columns of the device type), read-only after.

#include <string>
#include <vector>

#include "DBCommon/Variant.h"
#include "model/ExportContainerInterface.h"

class CNLSHelperInterface;
class CZynModelInterface;

class ZynExportContainer : public CExportContainerInterface {
public:
    // deviceType: that of a unit type's KMZ export (resources/units/<code>/kmz.txt; others as
    // 1). The converter is not owned and may be null. Exceptions of the facade and of the column
    // descriptions pass out.
    ZynExportContainer(const std::string& filePath, CZynModelInterface* model, int deviceType,
                       CNLSHelperInterface* converter = nullptr);

    std::string getFilePath() const override { return m_filePath; }
    unsigned getColCount() const override { return static_cast<unsigned>(m_tecColTitles.size()); }
    unsigned getRowCount() const override { return static_cast<unsigned>(m_rows.size()); }
    bool getTecColTitle(unsigned col, std::string& out) const override;
    bool getColTitle(unsigned col, std::string& out) const override;
    bool getColDimension(unsigned col, std::string& out) const override;
    std::string getDeviceType() const override { return m_unitType; }
    std::string getDeviceTypeText() const override { return display(m_unitTypeText); }
    std::string getExportForm() const override { return exportFormOf(m_unitType); }
    std::string getUnitName() const override { return display(m_unitName); }
    bool isFieldNull(unsigned row, unsigned col, bool& out) const override;
    bool getAsDbl(unsigned row, unsigned col, double& out) const override;
    bool getAsStr(unsigned row, unsigned col, std::string& out) const override;
    bool getAsDateString(unsigned row, unsigned col, std::string& out, std::string format) const override;

    // The technical column names of a device type; another number reads as device type 1.
    static std::vector<std::string> columnsOf(int deviceType);
    // The device type of a unit type's KMZ export; 0 for a unit type without one.
    static int deviceTypeOf(const std::string& unitType);
    // The form the KMZ library draws a unit type's results in; empty without a KMZ export.
    static std::string exportFormOf(const std::string& unitType);

private:
    void buildContainerFromZynModel(CZynModelInterface* model);
    std::string display(const std::string& text) const;
    bool column(unsigned col, const char* operation) const;
    // The cell, or null (after the WARN line) when out of range or, unless `nullAllowed`, null.
    const Variant* cell(unsigned row, unsigned col, const char* operation, bool nullAllowed) const;

    std::string m_filePath;
    std::string m_unitType;
    std::string m_unitName;
    std::string m_unitTypeText;
    std::vector<std::vector<Variant>> m_rows;
    std::vector<std::string> m_colTitles;
    std::vector<std::string> m_tecColTitles;
    std::vector<std::string> m_colDimensions;
    int m_deviceType;
    CNLSHelperInterface* m_converter;
};
