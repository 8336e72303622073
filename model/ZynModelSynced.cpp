/*
 * Answers a view's reads from a private copy of the document's model and carries the selection
 * between the two. Each notification from the document enters through modelChanged, which lets the
 * copy follow the moved range, loads it afresh, or only brings the selection up to date. Two row
 * maps translate the copy's rows and sorted positions into the document's; they are cleared when
 * rows or order may have changed and rebuilt on the next translation. m_syncedLoad holds the
 * document's load count that the copy last matched. Without a document there is no copy, and the
 * calls fall through to the base decorator.
 */
#include "model/ZynModelSynced.h"

#include <limits>
#include <map>

#include "model/ZynModel.h"

namespace {
// The largest unsigned value lies beyond any row count, so a row without a counterpart can never
// be taken for a real document row.
constexpr unsigned kNoRow = std::numeric_limits<unsigned>::max();
}

CZynModelSynced::CZynModelSynced(CZynModelInterface* document) : CZynModelDecorator(document) {
    if (!document) return;
    // Null when the document is some other implementation. Load counts and shared lists are then
    // unavailable, and the copy is judged by unit and range and matched by time alone.
    m_document = dynamic_cast<CZynModel*>(document);
    m_copy = std::make_unique<CZynModel>();
    m_copy->setConnection(document->getConnection());
    m_copy->setDataSource(m_document);
    document->addObserver(this, true);
    resynchronise();
}

CZynModel* CZynModelSynced::sharedDocument() const {
    return m_copy && m_document && m_copy->sharesDataWith(*m_document) ? m_document : nullptr;
}

CZynModelSynced::~CZynModelSynced() {
    if (m_copy) m_copy->setConnection(nullptr);  // the connection stays the document's
    m_copy.reset();
    // The document still holds the pointer entered by the constructor and would otherwise notify a
    // destroyed object.
    if (m_wrapped) m_wrapped->removeObserver(this);
}

// Loads the copy anew for the document's unit and range. The row maps go first, because they index
// the rows of the previous load.
void CZynModelSynced::resynchronise() {
    if (!m_copy || !m_wrapped) return;
    m_rowMap.clear();
    m_sortedRowMap.clear();
    // Taken again on every load, since the document may have changed its connection since the copy
    // was made.
    m_copy->setConnection(m_wrapped->getConnection());
    const double to = m_wrapped->getSelectTo();
    const double from = m_wrapped->getSelectFrom();
    const std::string unitName = m_wrapped->getUnitName();
    const std::string unitType = m_wrapped->getUnitType();
    (void)m_copy->load(unitType, unitName, from, to, false);
    // Stays 0 without a CZynModel behind the document; the value is then not used, as each
    // comparison tests m_document first.
    m_syncedLoad = m_document ? m_document->getLoadCount() : 0;
    syncSelection();
}

void CZynModelSynced::modelChanged(int) {
    if (!m_copy || !m_wrapped) return;
    // The document moved its range over live data in the lists the copy reads: the copy takes
    // the same rows without loading.
    if (m_document && m_document->getLoadCount() != m_syncedLoad && m_copy->followSource(m_syncedLoad)) {
        m_syncedLoad = m_document->getLoadCount();  // the copy took the document's marks too
        m_rowMap.clear();
        m_sortedRowMap.clear();
        return;
    }
    bool stale = m_wrapped->getSelectFrom() != m_copy->getSelectFrom() ||
                 m_wrapped->getSelectTo() != m_copy->getSelectTo() ||
                 m_wrapped->getUnitName() != m_copy->getUnitName();
    // The document model loaded anew (a reload after new data or a deletion): same range,
    // other rows.
    if (!stale && m_document && m_document->getLoadCount() != m_syncedLoad) stale = true;
    // A full load already replaces the maps and the selection, so nothing further is needed on
    // this path.
    if (stale) {
        resynchronise();
        return;
    }
    // The document's sort order may have changed: translate afresh.
    m_rowMap.clear();
    m_sortedRowMap.clear();
    syncSelection();
}

// Sharing alone is not enough: once either side is sorted, equal positions may show different
// rows. When this holds, toModelRow can return its argument unchanged.
bool CZynModelSynced::sameRows() const {
    return m_copy && m_document && m_copy->sharesDataWith(*m_document) && !m_copy->isSorted() && !m_document->isSorted();
}

// Carries the selection from the document to the copy. It calls the copy's setSelection and not
// this class's own, which would forward the marks back to the document. Marks that already agree
// are left alone, so no needless selection change is made.
void CZynModelSynced::syncSelection() {
    if (!m_copy || !m_wrapped) return;
    if (m_document && m_copy->sharesDataWith(*m_document)) {
        // The same rows: the copy's marks are the document's.
        if (m_copy->selectionMarks() != m_document->selectionMarks()) m_copy->setSelection(m_document->getSelectedRows(false), false);
        return;
    }
    const int n = m_copy->getNumMeasurements();
    std::vector<unsigned> rows;
    bool differ = false;
    for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) {
        const bool mine = m_copy->isSelected(i, false);
        const bool theirs = m_wrapped->isSelected(toModelRow(i, false), false);
        // Collects the copy's own row numbers, ready for setSelection, while differ records
        // whether setting them is needed at all.
        if (theirs) rows.push_back(i);
        differ = differ || mine != theirs;
    }
    if (differ) m_copy->setSelection(rows, false);
}

void CZynModelSynced::forwardSelection(const std::vector<unsigned>& rows, bool sorted) {
    std::vector<unsigned> translated;
    translated.reserve(rows.size());
    // The whole list is translated before the document is touched: if the document notifies during
    // setSelection, modelChanged may clear the maps.
    for (unsigned r : rows) translated.push_back(toModelRow(r, sorted));
    m_wrapped->setSelection(translated, sorted);
}

// Fills both maps with one entry per row of the copy. With shared lists the sort orders suffice;
// otherwise rows are matched by their measurement time.
void CZynModelSynced::rebuildRowMaps() {
    m_rowMap.clear();
    m_sortedRowMap.clear();
    const unsigned copyRows = static_cast<unsigned>(m_copy->getNumMeasurements());
    if (m_document && m_copy->sharesDataWith(*m_document)) {
        // The same rows: only the sort orders differ.
        const std::vector<int>& theirs = m_document->getSortOrder();
        // Inverts the document's sort order. If it is {2, 0, 1}, positionOfRow becomes {1, 2, 0};
        // a copy sorted {1, 2, 0} shows row 1 first, which the document shows at position 2, so
        // m_sortedRowMap starts with 2.
        std::vector<unsigned> positionOfRow(theirs.size(), kNoRow);
        for (std::size_t p = 0; p < theirs.size(); ++p) positionOfRow[static_cast<std::size_t>(theirs[p])] = static_cast<unsigned>(p);
        const std::vector<int>& mine = m_copy->getSortOrder();
        for (unsigned m = 0; m < copyRows; ++m) {
            m_rowMap.push_back(m);
            // A position beyond the copy's sort order stands for the row of the same number, the
            // rule CZynModel::rowOf also follows.
            const auto row = m < mine.size() ? static_cast<std::size_t>(mine[m]) : m;
            m_sortedRowMap.push_back(row < positionOfRow.size() ? positionOfRow[row] : kNoRow);
        }
        return;
    }
    // Document times 1.0, 2.0, 3.0 and a filtered copy with 1.0 and 3.0 give the row map {0, 2}.
    // Times must be exactly equal to match. emplace keeps the first row of a repeated time, and
    // rows without a time are all entered under 0.
    std::map<double, unsigned> rowOfTime, positionOfTime;
    const unsigned documentRows = static_cast<unsigned>(m_wrapped->getNumMeasurements());
    for (unsigned m = 0; m < documentRows; ++m) {
        rowOfTime.emplace(m_wrapped->getDataAsDouble(m, "MeasurementList", "DateTime", false, 0), m);
        positionOfTime.emplace(m_wrapped->getDataAsDouble(m, "MeasurementList", "DateTime", true, 0), m);
    }
    auto lookup = [](const std::map<double, unsigned>& map, double time) {
        auto it = map.find(time);
        return it == map.end() ? kNoRow : it->second;
    };
    for (unsigned m = 0; m < copyRows; ++m) {
        m_rowMap.push_back(lookup(rowOfTime, m_copy->getDataAsDouble(m, "MeasurementList", "DateTime", false, 0)));
        m_sortedRowMap.push_back(lookup(positionOfTime, m_copy->getDataAsDouble(m, "MeasurementList", "DateTime", true, 0)));
    }
}

// Builds the maps lazily, on the first translation after they were cleared. The size test stops a
// row beyond the copy from causing a rebuild each time: with five rows and full maps, row 7 simply
// returns 7. Testing m_rowMap is enough for both, as they are filled together.
unsigned CZynModelSynced::toModelRow(unsigned row, bool sorted) {
    if (sameRows()) return row;
    if (m_copy && m_wrapped && row >= (sorted ? m_sortedRowMap : m_rowMap).size() &&
        m_rowMap.size() != static_cast<std::size_t>(m_copy->getNumMeasurements())) {
        rebuildRowMaps();
    }
    const std::vector<unsigned>& map = sorted ? m_sortedRowMap : m_rowMap;
    return row < map.size() ? map[row] : row;
}

// --- operations answered by the copy ----------------------------------------------------------

int CZynModelSynced::getNumMeasurements() {
    return m_copy ? m_copy->getNumMeasurements() : CZynModelDecorator::getNumMeasurements();
}

void CZynModelSynced::setChannelFilter(int channel) {
    if (!m_copy) return;
    // The same filter on rows in step with the document's: nothing to read again.
    if (channel == m_copy->getChannelFilter() && inStep()) {
        syncSelection();
        return;
    }
    // The filter must be set before resynchronise so that the load there reads the rows of the new
    // channel.
    m_copy->setChannelFilter(channel);
    resynchronise();
}

// Equal unit, range and connection do not prove equal rows, because the document may have loaded
// again over the same range; the load count covers that case.
bool CZynModelSynced::inStep() {
    return m_copy && m_wrapped && m_copy->getConnection() == m_wrapped->getConnection() &&
           m_wrapped->getSelectFrom() == m_copy->getSelectFrom() && m_wrapped->getSelectTo() == m_copy->getSelectTo() &&
           m_wrapped->getUnitName() == m_copy->getUnitName() && m_wrapped->getUnitType() == m_copy->getUnitType() &&
           (!m_document || m_document->getLoadCount() == m_syncedLoad);
}

double CZynModelSynced::getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted,
                                        double dflt) {
    return m_copy ? m_copy->getDataAsDouble(row, list, column, sorted, dflt)
                  : CZynModelDecorator::getDataAsDouble(row, list, column, sorted, dflt);
}

std::string CZynModelSynced::getDataAsString(unsigned row, const std::string& list, const std::string& column,
                                             bool sorted, const std::string& dflt) {
    return m_copy ? m_copy->getDataAsString(row, list, column, sorted, dflt)
                  : CZynModelDecorator::getDataAsString(row, list, column, sorted, dflt);
}

void CZynModelSynced::setSort(const std::string& list, const std::string& column, bool descending, bool numeric) {
    if (m_copy) {
        // Cleared before the copy sorts, because its setSort notifies observers, which may ask for
        // translated rows at once.
        m_sortedRowMap.clear();
        m_rowMap.clear();
        m_copy->setSort(list, column, descending, numeric);
    }
    CZynModelDecorator::setSort(list, column, descending, numeric);
}

double CZynModelSynced::getUsedParameterValue(unsigned row, const std::string& name, bool sorted, double dflt) {
    return m_copy ? m_copy->getUsedParameterValue(row, name, sorted, dflt)
                  : CZynModelDecorator::getUsedParameterValue(row, name, sorted, dflt);
}

std::string CZynModelSynced::getUsedParameterExternName(const std::string& name) {
    return m_copy ? m_copy->getUsedParameterExternName(name) : CZynModelDecorator::getUsedParameterExternName(name);
}

bool CZynModelSynced::isFirstData(unsigned row, bool sorted) {
    return m_copy ? m_copy->isFirstData(row, sorted) : CZynModelDecorator::isFirstData(row, sorted);
}

bool CZynModelSynced::isRecalculated(unsigned row, bool sorted) {
    return m_copy ? m_copy->isRecalculated(row, sorted) : CZynModelDecorator::isRecalculated(row, sorted);
}

double CZynModelSynced::getColumnValueA(const std::string& list, const std::string& column) {
    return m_copy ? m_copy->getColumnValueA(list, column) : CZynModelDecorator::getColumnValueA(list, column);
}

double CZynModelSynced::getColumnValueB(const std::string& list, const std::string& column) {
    return m_copy ? m_copy->getColumnValueB(list, column) : CZynModelDecorator::getColumnValueB(list, column);
}

// The copy is marked first, so that when the document reports the change, syncSelection finds the
// marks in agreement and the exchange ends there.
void CZynModelSynced::setSelection(const std::vector<unsigned>& rows, bool sorted) {
    if (!m_copy) return CZynModelDecorator::setSelection(rows, sorted);
    m_copy->setSelection(rows, sorted);
    forwardSelection(rows, sorted);
}

// The document's marks decide, not the copy's, so the answer holds even before syncSelection has
// run.
bool CZynModelSynced::isSelected(unsigned row, bool sorted) {
    if (!m_copy) return CZynModelDecorator::isSelected(row, sorted);
    return m_wrapped->isSelected(toModelRow(row, sorted), sorted);
}

std::vector<unsigned> CZynModelSynced::getSelectedRows(bool sorted) {
    if (!m_copy) return CZynModelDecorator::getSelectedRows(sorted);
    const auto n = static_cast<unsigned>(m_copy->getNumMeasurements());
    std::vector<unsigned> rows;
    if (sameRows()) {
        rows = m_document->getSelectedRows(sorted);
        // The document may hold more rows than the copy counts; those beyond the copy's end mean
        // nothing to the view.
        std::erase_if(rows, [n](unsigned r) { return r >= n; });
        return rows;
    }
    for (unsigned r = 0; r < n; ++r) {
        if (isSelected(r, sorted)) rows.push_back(r);
    }
    return rows;
}

// Unlike isSelected, this reads the copy's own marks and so relies on syncSelection having kept
// them current.
std::vector<double> CZynModelSynced::getSelectedTimes() {
    return m_copy ? m_copy->getSelectedTimes() : CZynModelDecorator::getSelectedTimes();
}

std::vector<double> CZynModelSynced::getMeasurementTimes() {
    return m_copy ? m_copy->getMeasurementTimes() : CZynModelDecorator::getMeasurementTimes();
}

void CZynModelSynced::deleteHelper() {
    // The copy and the document each keep their own description caches, so both have to be
    // dropped.
    if (m_copy) m_copy->deleteHelper();
    CZynModelDecorator::deleteHelper();
}

std::string CZynModelSynced::getAsciiExport(CViewDefInterface* view, bool onlySelected, int flags) {
    return m_copy ? m_copy->getAsciiExport(view, onlySelected, flags)
                  : CZynModelDecorator::getAsciiExport(view, onlySelected, flags);
}

// Observers attach to the copy, so a view is told about the model it reads. The copy is made only
// in the constructor, so removeObserver reaches the same target.
void CZynModelSynced::addObserver(CZynModelObserverInterface* observer, bool atFront) {
    if (m_copy) return m_copy->addObserver(observer, atFront);
    CZynModelDecorator::addObserver(observer, atFront);
}

void CZynModelSynced::removeObserver(CZynModelObserverInterface* observer) {
    if (m_copy) return m_copy->removeObserver(observer);
    CZynModelDecorator::removeObserver(observer);
}
