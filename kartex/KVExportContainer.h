#pragma once
// Kavrelscope points thinned before the export: consecutive points nearer than a minimum
// distance to the running mean position of their group form one group, of which only the row
// with the highest value is kept. The result is itself an export container over the caller's.

#include <string>
#include <vector>

#include "model/ExportContainerInterface.h"

// Distances on the earth by the equirectangular approximation (longitudes not wrapped).
class CLatLonCalc {
public:
    virtual ~CLatLonCalc() = default;
    // Metres between two positions in degrees.
    virtual double getDistance(double lat1, double lon1, double lat2, double lon2) const;
};

// One group of consecutive nearby points.
class CDistanceTester {
public:
    explicit CDistanceTester(double minDistance);
    virtual ~CDistanceTester() = default;
    virtual bool isEmpty() const { return m_count == 0; }
    virtual int getBestIndex() const { return m_bestRow; }
    virtual void reset();
    // False (group unchanged) when the point lies the minimum distance or farther from the
    // group's mean position.
    virtual bool add(int row, double lat, double lon, double value);

private:
    double m_minDistance;
    double m_maxValue = 0.0;
    double m_meanLat = 0.0;
    double m_meanLon = 0.0;
    unsigned m_count = 0;
    int m_bestRow = 0;
};

class CKVExportContainer : public CExportContainerInterface {
public:
    // The container is read, not owned; the rows are selected at once.
    CKVExportContainer(const CExportContainerInterface* container, double minDistance, unsigned latCol,
                       unsigned lonCol, unsigned valueCol);

    // The kept row at `row`; row 0 for an index past the kept rows.
    unsigned mapRow(unsigned row) const;

    std::string getFilePath() const override;
    unsigned getColCount() const override;
    unsigned getRowCount() const override { return static_cast<unsigned>(m_rows.size()); }
    bool getTecColTitle(unsigned col, std::string& out) const override;
    bool getColTitle(unsigned col, std::string& out) const override;
    bool getColDimension(unsigned col, std::string& out) const override;
    std::string getDeviceType() const override;
    std::string getExportForm() const override;
    std::string getDeviceTypeText() const override;
    std::string getUnitName() const override;
    bool isFieldNull(unsigned row, unsigned col, bool& out) const override;
    bool getAsDbl(unsigned row, unsigned col, double& out) const override;
    bool getAsStr(unsigned row, unsigned col, std::string& out) const override;
    bool getAsDateString(unsigned row, unsigned col, std::string& out, std::string format) const override;

private:
    void selectRows(double minDistance);
    bool read(unsigned row, unsigned col, double& out) const;

    const CExportContainerInterface* m_container;
    unsigned m_latCol;
    unsigned m_lonCol;
    unsigned m_valueCol;
    std::vector<unsigned> m_rows;
};
