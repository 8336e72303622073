/*
 * Thins the source rows once, in the constructor, then serves the result as a smaller container.
 * selectRows feeds the readable rows in order to one CDistanceTester and notes a row number
 * whenever a group closes, so m_rows ascends. Later calls translate the row through mapRow and
 * forward to the source container, which must outlive this object and keep its rows in place.
 * Without a source there are no rows, texts are empty and reads return false.
 */
#include "kartex/KVExportContainer.h"

#include <cmath>

namespace {

constexpr double EarthRadius = 6371000.0;
const double Pi = 2 * std::atan2(1.0, 0.0);

double radians(double degrees) { return degrees * Pi / 180; }

}  // namespace

// Longitude shrinks with the cosine of the mean latitude: 0.001 degrees is about 111.2 m north to
// south, but at latitude 60 only about 55.6 m east to west.
double CLatLonCalc::getDistance(double lat1, double lon1, double lat2, double lon2) const {
    const double phi1 = radians(lat1), phi2 = radians(lat2);
    const double x = std::cos((phi1 + phi2) / 2) * (radians(lon2) - radians(lon1));
    const double y = phi2 - phi1;
    return std::sqrt(x * x + y * y) * EarthRadius;
}

CDistanceTester::CDistanceTester(double minDistance) : m_minDistance(minDistance) { CDistanceTester::reset(); }

void CDistanceTester::reset() {
    m_count = 0;
    m_bestRow = 0;
    m_maxValue = 0.0;
    m_meanLat = 0.0;
    m_meanLon = 0.0;
}

bool CDistanceTester::add(int row, double lat, double lon, double value) {
    // The first point is taken without a distance check, so the add after a reset in selectRows
    // cannot be refused.
    if (m_count == 0) {
        m_count = 1;
        m_bestRow = row;
        m_maxValue = value;
        m_meanLat = lat;
        m_meanLon = lon;
        return true;
    }
    const double d = CLatLonCalc().getDistance(m_meanLat, m_meanLon, lat, lon);
    // The negated test also refuses a NaN distance.
    if (!(d < m_minDistance)) return false;
    // n counts the points before this one: three points with mean 10.0 and a new 10.0004 give
    // 10.0001.
    const double n = m_count;
    m_meanLat = (lat + n * m_meanLat) / (n + 1);
    m_meanLon = (lon + n * m_meanLon) / (n + 1);
    ++m_count;
    // On equal values the earlier row stays.
    if (m_maxValue < value) {
        m_maxValue = value;
        m_bestRow = row;
    }
    return true;
}

CKVExportContainer::CKVExportContainer(const CExportContainerInterface* container, double minDistance,
                                       unsigned latCol, unsigned lonCol, unsigned valueCol)
    : m_container(container), m_latCol(latCol), m_lonCol(lonCol), m_valueCol(valueCol) {
    selectRows(minDistance);
}

bool CKVExportContainer::read(unsigned row, unsigned col, double& out) const {
    bool isNull = true;
    return m_container->isFieldNull(row, col, isNull) && !isNull && m_container->getAsDbl(row, col, out);
}

void CKVExportContainer::selectRows(double minDistance) {
    if (!m_container) return;
    CDistanceTester group(minDistance);
    const unsigned rows = m_container->getRowCount();
    for (unsigned r = 0; r < rows; ++r) {
        double lat = 0, lon = 0, value = 0;
        // A row missing one of the three numbers is skipped without closing the open group.
        if (!read(r, m_latCol, lat) || !read(r, m_lonCol, lon) || !read(r, m_valueCol, value)) continue;
        // The refused point opens the next group: values 5, 9 and 7 close together in rows 0 to 2,
        // then a far row 3, keep rows 1 and 3.
        if (!group.add(static_cast<int>(r), lat, lon, value)) {
            m_rows.push_back(static_cast<unsigned>(group.getBestIndex()));
            group.reset();
            group.add(static_cast<int>(r), lat, lon, value);
        }
    }
    // No later point closes the last group, so it is added here.
    if (!group.isEmpty()) m_rows.push_back(static_cast<unsigned>(group.getBestIndex()));
}

// The fallback is row 0 of the source, which need not be a kept row.
unsigned CKVExportContainer::mapRow(unsigned row) const { return row < m_rows.size() ? m_rows[row] : 0; }

std::string CKVExportContainer::getFilePath() const { return m_container ? m_container->getFilePath() : ""; }
unsigned CKVExportContainer::getColCount() const { return m_container ? m_container->getColCount() : 0; }
std::string CKVExportContainer::getDeviceType() const { return m_container ? m_container->getDeviceType() : ""; }
std::string CKVExportContainer::getExportForm() const { return m_container ? m_container->getExportForm() : ""; }
std::string CKVExportContainer::getDeviceTypeText() const {
    return m_container ? m_container->getDeviceTypeText() : "";
}
std::string CKVExportContainer::getUnitName() const { return m_container ? m_container->getUnitName() : ""; }

bool CKVExportContainer::getTecColTitle(unsigned col, std::string& out) const {
    return m_container && m_container->getTecColTitle(col, out);
}
bool CKVExportContainer::getColTitle(unsigned col, std::string& out) const {
    return m_container && m_container->getColTitle(col, out);
}
bool CKVExportContainer::getColDimension(unsigned col, std::string& out) const {
    return m_container && m_container->getColDimension(col, out);
}
bool CKVExportContainer::isFieldNull(unsigned row, unsigned col, bool& out) const {
    return m_container && m_container->isFieldNull(mapRow(row), col, out);
}
bool CKVExportContainer::getAsDbl(unsigned row, unsigned col, double& out) const {
    return m_container && m_container->getAsDbl(mapRow(row), col, out);
}
bool CKVExportContainer::getAsStr(unsigned row, unsigned col, std::string& out) const {
    return m_container && m_container->getAsStr(mapRow(row), col, out);
}
bool CKVExportContainer::getAsDateString(unsigned row, unsigned col, std::string& out, std::string format) const {
    return m_container && m_container->getAsDateString(mapRow(row), col, out, std::move(format));
}
