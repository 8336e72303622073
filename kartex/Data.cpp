/*
 * Gives access to the current row of an export container by role instead of by column number.
 * Construction runs in two steps: CData finds the role columns, then the subclass adds the value
 * columns that pass its own filter. Cell reads go through number, which turns whatever is missing
 * into NaN, and the maxima skip NaN. The maxima are computed on first request and kept, so the
 * container must stay alive and unchanged while the cursor is in use.
 */
#include "kartex/Data.h"

#include <cmath>
#include <limits>

#include "kartex/KVExportContainer.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const char* const NotAvailable = "n.a.";

// Searching backwards from position 0 can match only there, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// The qualified call runs the base version only; each subclass constructor runs its own
// findColumns afterwards.
CData::CData(const CExportContainerInterface* container) : m_container(container) { CData::findColumns(); }

void CData::findColumns() {
    if (!m_container) return;
    const unsigned count = m_container->getColCount();
    for (unsigned col = 0; col < count; ++col) {
        std::string tec;
        if (!m_container->getTecColTitle(col, tec)) continue;
        const int c = static_cast<int>(col);
        // If several titles fit one role, the last column wins: with "turb" in column 3 and
        // "trans" in column 5, m_aux ends at 5.
        if (tec == "DateTime") m_date = c;
        else if (tec == "conctotal" || tec == "cellcounttotal") m_total = c;
        else if (tec == "turb" || tec == "reflect" || tec == "trans") m_aux = c;
        else if (tec == "longitude") m_longitude = c;
        else if (tec == "latitude") m_latitude = c;
    }
}

// Value index i follows the container's column order, not the order of the names in the filter.
// The columns are appended, so a second call would list them twice.
void CData::collectValueColumns(bool (*taken)(const std::string& tecTitle)) {
    if (!m_container) return;
    const unsigned count = m_container->getColCount();
    for (unsigned col = 0; col < count; ++col) {
        std::string tec;
        if (m_container->getTecColTitle(col, tec) && taken(tec)) m_values.push_back(col);
    }
    // An empty slot means not computed yet. NaN cannot serve for that, because it is a valid
    // result for a column without numbers.
    m_valueMax.assign(m_values.size(), std::nullopt);
}

std::string CData::getDeviceName() const {
    if (!m_container) return {};
    return m_container->getDeviceTypeText() + " " + m_container->getUnitName();
}

unsigned CData::getCount() const { return m_container ? m_container->getRowCount() : 0; }

bool CData::setIndex(unsigned index) {
    if (index >= getCount()) return false;
    m_index = index;
    return true;
}

std::string CData::getDateTitle() const { return title(m_date); }

std::string CData::getDate() const {
    std::string text;
    if (m_container && m_date >= 0) m_container->getAsDateString(m_index, static_cast<unsigned>(m_date), text, "");
    return text;
}

double CData::number(unsigned row, int column) const {
    if (!m_container || column < 0) return NaN;
    bool isNull = true;
    double value = NaN;
    // A failed null query counts as a null cell, so the value is read only after the container has
    // confirmed that there is one.
    if (!m_container->isFieldNull(row, static_cast<unsigned>(column), isNull) || isNull) return NaN;
    if (!m_container->getAsDbl(row, static_cast<unsigned>(column), value)) return NaN;
    return value;
}

std::string CData::title(int column) const {
    std::string text;
    if (m_container && column >= 0) m_container->getColTitle(static_cast<unsigned>(column), text);
    return text;
}

std::string CData::dimension(int column) const {
    std::string text = NotAvailable;
    if (m_container && column >= 0) m_container->getColDimension(static_cast<unsigned>(column), text);
    return text;
}

bool CData::positioned(unsigned row) const {
    return !std::isnan(number(row, m_longitude)) && !std::isnan(number(row, m_latitude));
}

std::string CData::getValueTecTitle(unsigned i) const {
    std::string text = NotAvailable;
    if (i < m_values.size() && m_container) m_container->getTecColTitle(m_values[i], text);
    return text;
}

std::string CData::getValueTitle(unsigned i) const {
    std::string text = NotAvailable;
    if (i < m_values.size() && m_container) m_container->getColTitle(m_values[i], text);
    return text;
}

double CData::getValue(unsigned i) const {
    return i < m_values.size() ? number(m_index, static_cast<int>(m_values[i])) : NaN;
}

std::string CData::getValueDimension(unsigned i) const {
    std::string text = NotAvailable;
    if (i < m_values.size() && m_container) m_container->getColDimension(m_values[i], text);
    return text;
}

double CData::getValueMax(unsigned i) const {
    if (i >= m_values.size()) return NaN;
    if (!m_valueMax[i]) m_valueMax[i] = computeValueMax(i);
    return *m_valueMax[i];
}

double CData::computeValueMax(unsigned i) const {
    // Without both position columns no row can count as positioned, so the scan is skipped.
    if (!m_container || m_longitude < 0 || m_latitude < 0) return NaN;
    double held = NaN;
    const unsigned rows = m_container->getRowCount();
    for (unsigned row = 0; row < rows; ++row) {
        if (!positioned(row)) continue;
        const double v = number(row, static_cast<int>(m_values[i]));
        // The first number replaces the NaN start value; a plain comparison with NaN would be
        // false and keep it forever.
        if (!std::isnan(v) && (std::isnan(held) || v > held)) held = v;
    }
    return held;
}

// With value maxima 12 and 30 and a total maximum of 45, the result is 30 for valuesOnly and 45
// otherwise. It is NaN when no positioned row holds a number.
double CData::getMax(bool valuesOnly) const {
    double held = NaN;
    for (unsigned i = 0; i < m_values.size(); ++i) {
        const double m = getValueMax(i);
        if (!std::isnan(m) && (std::isnan(held) || m > held)) held = m;
    }
    if (valuesOnly || !m_container || m_total < 0 || m_longitude < 0 || m_latitude < 0) return held;
    if (!m_totalMax) {
        double total = NaN;
        const unsigned rows = m_container->getRowCount();
        for (unsigned row = 0; row < rows; ++row) {
            if (!positioned(row)) continue;
            const double t = number(row, m_total);
            if (!std::isnan(t) && (std::isnan(total) || t > total)) total = t;
        }
        m_totalMax = total;
    }
    if (!std::isnan(*m_totalMax) && (std::isnan(held) || *m_totalMax > held)) held = *m_totalMax;
    return held;
}

// Without a date column the title is empty, which selects the English text.
std::string CData::getScaleTitle() const { return startsWith(getDateTitle(), "Datum") ? "Skalierung" : "Scaling"; }

std::string CData::getFolderTitle() const {
    return startsWith(getDateTitle(), "Datum") ? "Messpunkte" : "Measurements";
}

CWDData::CWDData(const CExportContainerInterface* container) : CData(container), m_source(container) {
    CWDData::findColumns();
}

void CWDData::findColumns() {
    if (!m_source) return;
    collectValueColumns([](const std::string& tec) { return tec == "conc0" || tec == "cellcount0"; });
}

CGWData::CGWData(const CExportContainerInterface* container) : CData(container), m_source(container) {
    CGWData::findColumns();
}

void CGWData::findColumns() {
    if (!m_source) return;
    collectValueColumns([](const std::string& tec) {
        return tec == "conc0" || tec == "cellcount0" || tec == "conc1" || tec == "cellcount1" || tec == "conc2" ||
               tec == "cellcount2";
    });
}

// The columns are looked up in the full container, and their numbers are then used on the thinned
// one, so both must number their columns alike. The swap comes before any maximum is requested, so
// getMax and getValueMax see the thinned points only.
CKVData::CKVData(const CExportContainerInterface* container) : CData(container), m_source(container) {
    CKVData::findColumns();
    if (m_container && m_latitude >= 0 && m_longitude >= 0 && m_total >= 0) {
        m_thinned = std::make_unique<CKVExportContainer>(container, 10.0, static_cast<unsigned>(m_latitude),
                                                         static_cast<unsigned>(m_longitude),
                                                         static_cast<unsigned>(m_total));
        m_source = m_thinned.get();
        m_container = m_thinned.get();
    }
}

// Clears the pointers into m_thinned before that member is destroyed. The body has to stand here,
// where CKVExportContainer is a complete type, because the header only declares it.
CKVData::~CKVData() {
    m_source = nullptr;
    m_container = nullptr;
}

void CKVData::findColumns() {
    if (!m_source) return;
    collectValueColumns([](const std::string& tec) {
        // "conc3" passes; "conctotal" does not, since it already has the total role.
        return tec.find("total") == std::string::npos && (startsWith(tec, "conc") || startsWith(tec, "cellcount"));
    });
}
