// The measurement model: state, loading of the lists and their column ranges.

#include "model/ZynModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <optional>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/units/UnitDataLists.h"
#include "model/ZynModelStore.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"

using zynmodel::cellAsDouble;
using zynmodel::cellAt;

// Reads a unit's measurements for a time range, and the lists that run row for row beside them,
// into a Store that models can share. load() takes a matching Store from m_dataSource or fills a
// new one, then adoptStore() derives selection and sort order from it and the observers are told.
// selectData() adds further lists on request. loadFollowing() moves the window forward by
// exchanging rows in place, and followSource() lets a model on the same Store catch up.
// m_loadCount numbers the states of the rows; offered Stores and followed steps are matched
// against it, so changing the rows has to raise it.
CZynModel::CZynModel() { resetFields(); }

CZynModel::~CZynModel() {
    clearData();
    clearParameterCache();
    deleteHelper();
}

// Sets the plain fields back without touching the store, the observers or m_dataSource;
// clearData() has to drop the rows separately, as reset() does.
void CZynModel::resetFields() {
    m_facade = SQLiteDBFacade::getInstance();
    m_unitTypeText.clear();
    m_unitName.clear();
    m_unitType.clear();
    m_parameterCacheUnitName.clear();
    m_selectFrom = m_selectTo = m_firstDataTime = m_lastDataTime = 0.0;
    m_parameterCacheTime = zynmodel::noValue;
    m_reloading = m_loaded = m_hasUsedParameterSets = false;
    m_channelFilter = 0;
    m_dataFilter = nullptr;
    setStatus(0);
}

// Gives up this model's share of the store; another model holding the same one keeps its rows.
// Raising m_loadCount also makes the stores offered to this model under the old count stale for
// findStore().
void CZynModel::clearData() {
    m_store.reset();
    ++m_loadCount;
    m_sortOrder.clear();
    m_selection.clear();
    m_usedParameterValues.clear();
    m_usedParameterName.clear();
    m_usedParameterExternName.clear();
}

void CZynModel::reset() {
    clearData();
    clearParameterCache();
    resetFields();
}

// When moving to a unit of another type, set the type first and the name second. The other way
// round, the new name conflicts with the old type, is cleared by the check, and the later type
// change has no name left to work on.
void CZynModel::setUnitType(const std::string& unitType) {
    m_unitType = unitType;
    validateTecTypeAndUnitName();
}

void CZynModel::setUnitName(const std::string& unitName) {
    m_unitName = unitName;
    validateTecTypeAndUnitName();
}

// Builds the list without reading any rows. A list name the facade does not know ends in a
// YXOLiteException, which selectData() and readFollowingRows() catch.
std::unique_ptr<DataTable> CZynModel::newList(const std::string& listName, const VariantList& params) {
    return m_facade->getDataTable(listName, params);
}

std::unique_ptr<DataTable> CZynModel::loadList(const std::string& listName, const VariantList& params) {
    auto t = newList(listName, params);
    if (!t->load(getConnection())) return nullptr;
    return t;
}

// --- unit type and name -----------------------------------------------------------------------

std::string CZynModel::findUnitTypeOfUnit(const std::string& unitName) {
    // An empty result means "not known", and validateTecTypeAndUnitName() lets such a unit pass.
    // Without a connection no unit name is therefore rejected.
    if (!getConnection() || !m_facade) return std::string();
    auto units = getDaObUnits("", true, "");
    const int row = units->findRow("Name_Unit", Variant(unitName), 0);
    return row == DataTable::notFound ? std::string() : units->getAsString(row, "Name_CO_Unit", std::string());
}

// Brings type and name into agreement, with the type winning. An empty type is taken from the
// unit; a name whose unit has another type is cleared. With type "A" and a unit "X" stored as type
// "B", the type stays "A" and the name becomes empty. A unit that is not found keeps its name.
void CZynModel::validateTecTypeAndUnitName() {
    if (m_unitName.empty()) return;
    if (m_unitType.empty()) {
        m_unitType = findUnitTypeOfUnit(m_unitName);
        return;
    }
    const std::string found = findUnitTypeOfUnit(m_unitName);
    if (found.empty() || found == m_unitType) return;
    ZYN_LOG(LoggerInterface::WARN, "CZynModel::validateTecTypeAndUnitName",
            "Device '" + m_unitName + "' is of type '" + found + "' but currently active device type is '" +
                m_unitType + "'. Setting device to 'unknown' and keeping device type '" + m_unitType + "'");
    m_unitName.clear();
}

// With a name, looks the type up in the database and returns an empty string if there is none. An
// empty name asks for the current type.
std::string CZynModel::getUnitTypeOfUnit(const std::string& unitName) {
    if (!unitName.empty()) {
        if (!getConnection() || !m_facade) return std::string();
        auto units = loadList("UnitList", {Variant(""), Variant(""), Variant(true)});
        const int row = units ? units->findRow("Name_Unit", Variant(unitName), 0) : DataTable::notFound;
        if (row != DataTable::notFound) return units->getAsString(row, "Name_CO_Unit", std::string());
        ZYN_LOG(LoggerInterface::WARN, "CZynModel::getUnitTypeOfUnit",
                "Angeforderte Unit konnte nicht in der Datenbank gefunden werden:" + unitName);
        return std::string();
    }
    // Before a first load there may be no current type yet. If the database has exactly one device
    // type and one unit, that unit's type is the answer; with more than one unit the choice would
    // be arbitrary, so the result is empty.
    if (m_unitType.empty() && !m_loaded && getConnection() && m_facade && getNumDeviceTypes(true) == 1) {
        auto units = loadList("UnitList", {});
        if (units && units->getRowCount() == 1) return units->getAsString(0, "Name_CO_Unit", std::string());
        return std::string();
    }
    return m_unitType;
}

// --- loading ----------------------------------------------------------------------------------

CZynModel::StoreKey CZynModel::storeKey() const {
    // The channel enters the key as 0 when the unit type has no channels, so a filter left over
    // from another unit does not keep two models from sharing the same rows.
    const int channel = m_channelFilter > 0 && zynmodel::hasChannels(m_unitType) ? m_channelFilter : 0;
    return StoreKey{m_unitType, m_unitName, m_selectFrom, m_selectTo, channel};
}

// Two models without a store hold equal null pointers but share nothing, hence the first test.
bool CZynModel::sharesDataWith(const CZynModel& other) const { return m_store && m_store == other.m_store; }

// Looks for rows already read with the same unit, range and channel: first the source's own store,
// then those other models offered to it. An offered store counts only if it was read under the
// source's present m_loadCount; after the source has loaded again, older rows must not come back
// through a copy.
std::shared_ptr<CZynModel::Store> CZynModel::findStore(const StoreKey& key) const {
    const CZynModel* source = m_dataSource;
    if (!source || source == this) return nullptr;
    if (source->m_loaded && source->m_store && source->m_store->key == key) return source->m_store;
    for (const auto& offered : source->m_offeredStores) {
        auto s = offered.lock();
        if (s && s->sourceLoad == source->m_loadCount && s->key == key) return s;
    }
    return nullptr;
}

// Registers a freshly read store with the source for other models to find. The source holds weak
// pointers, so an offer does not keep rows in memory once the models using them let go. Expired
// and outdated entries are swept out on the way, which keeps the vector from growing with every
// load.
void CZynModel::offerStore(const std::shared_ptr<Store>& store) {
    CZynModel* source = m_dataSource;
    if (!source || source == this) return;
    store->sourceLoad = source->m_loadCount;
    auto& offered = source->m_offeredStores;
    std::erase_if(offered, [&](const std::weak_ptr<Store>& w) {
        auto s = w.lock();
        return !s || s->sourceLoad != source->m_loadCount;
    });
    offered.push_back(store);
}

std::shared_ptr<CZynModel::Store> CZynModel::loadStore(const StoreKey& key) {
    auto store = std::make_shared<Store>();
    store->key = key;
    store->unitTypeText = m_unitTypeText;
    // Has to be set before the lists are read: selectData(), storeColumnRanges() and
    // measurements() all work on m_store, not on the local pointer.
    m_store = store;

    VariantList params{Variant(m_unitName), Variant(m_selectFrom), Variant(m_selectTo), Variant("asc"),
                       Variant(sessionGap())};
    if (key.channel > 0) {
        params.emplace_back(m_unitType);
        params.emplace_back(m_channelFilter);
    }
    const units::UnitType* unit = units::find(m_unitType);
    // The result list comes with the measurements in one statement where it can; a depth
    // filter reads the lists one by one.
    const std::string resultList = getUnitListName("ResultList");
    std::unique_ptr<DataTable> list, results;
    // The joint read is used when there is no channel, no active depth filter, and the unit has a
    // result list of its own name. If it is not possible or fails, MeasurementList is read alone
    // and the result list follows through selectData() when asked for.
    if (key.channel == 0 && !(m_dataFilter && unit && unit->depthFilter) && resultList != "ResultList" &&
        getConnection() && unitlists::loadMeasurementsWithList(*m_facade, *getConnection(), params, resultList, list, results)) {
        store->tables["MeasurementList"] = std::move(list);
        // The joint read bypasses selectData(), so the column ranges that selectData() would store
        // have to be measured here, before the table is moved into the store.
        storeColumnRanges(resultList, *results);
        store->tables[resultList] = std::move(results);
    } else {
        list = newList("MeasurementList", params);
        (void)list->load(getConnection());
        store->tables["MeasurementList"] = std::move(list);
    }

    // All three lists are fetched before the filter runs on the first. The filter is also handed
    // MeasurementList, and selectData() compares every new list with that one row by row, so
    // filtering in between could make a later list fail the comparison. An entry may be null if
    // selectData() refused the list.
    if (m_dataFilter && unit && unit->depthFilter) {
        const std::string names[] = {getUnitListName("ResultList"), getUnitListName("RawDataList"),
                                     getUnitListName("CommentList")};
        DataTable* tables[3];
        for (int i = 0; i < 3; ++i) tables[i] = selectData(names[i]);
        for (int i = 0; i < 3; ++i) m_dataFilter->apply(names[i], tables[i], measurements());
    }
    // Determined after the filter, so that the rows it left are the ones that count.
    store->hasUsedParameterSets = checkUsedParameterSets();
    return store;
}

// Derives what belongs to this model alone: time limits, marks and sort order. With no rows these
// stay as load() and clearData() left them, zero and empty. The marks are zeroed to the new row
// count before the saved ids are restored, and the sort starts from the identity order.
void CZynModel::adoptStore(std::shared_ptr<Store> store) {
    m_store = std::move(store);
    if (m_unitTypeText.empty()) m_unitTypeText = m_store->unitTypeText;
    DataTable* list = measurements();
    const int n = list ? list->getRowCount() : 0;
    if (n > 0) {
        m_firstDataTime = list->getAsDouble(0, "DateTime", 0.0);
        m_lastDataTime = list->getAsDouble(n - 1, "DateTime", 0.0);
        m_selection.assign(static_cast<std::size_t>(n), 0);
        (void)restoreSelectionIds();
        m_sortOrder.resize(static_cast<std::size_t>(n));
        std::iota(m_sortOrder.begin(), m_sortOrder.end(), 0);
        applySort();
    }
    (void)selectData("MeasurementList");
    m_hasUsedParameterSets = m_store->hasUsedParameterSets;
}

// A missing or garbled interval falls back to the start-up default of 5 minutes instead of
// throwing out of every load and navigation.
double CZynModel::sessionGap() {
    constexpr double kDefaultMinutes = 5.0;
    const Variant v = iniStore()->getParamOr("measurementinterval", Variant());
    const double minutes = !v.isNull() && v.isNumeric() ? v.getAsDouble(kDefaultMinutes) : kDefaultMinutes;
    // Times are counted in days here, so minutes are divided by 1440: the default 5 minutes give
    // about 0.00347.
    return minutes / 1440.0;
}

// What load() must be able to restore when a read is refused. The shared pointer matters most: it
// keeps the old store alive while clearData() drops it from the model.
struct CZynModel::Shown {
    std::string unitType, unitName, unitTypeText;
    double selectFrom = 0.0, selectTo = 0.0, firstDataTime = 0.0, lastDataTime = 0.0;
    std::shared_ptr<Store> store;
    std::vector<int> sortOrder;
    std::vector<char> selection;
    std::vector<unsigned> selectedIds;
    unsigned loadCount = 0;
};

// The values are matched to the members of Shown by position. Several neighbours have the same
// type, so a changed order in one place would still compile and silently exchange values, such as
// the range and the data times.
CZynModel::Shown CZynModel::shownNow() const {
    return Shown{m_unitType,     m_unitName,  m_unitTypeText, m_selectFrom,  m_selectTo,
                 m_firstDataTime, m_lastDataTime, m_store,     m_sortOrder,   m_selection,
                 m_selectedIds,  m_loadCount};
}

// Undoes a refused load() completely. Because clearData() had raised m_loadCount, the old number
// has to return as well; with it, stores offered under that number match again in findStore().
void CZynModel::putBack(Shown shown) {
    m_unitType = std::move(shown.unitType);
    m_unitName = std::move(shown.unitName);
    m_unitTypeText = std::move(shown.unitTypeText);
    m_selectFrom = shown.selectFrom;
    m_selectTo = shown.selectTo;
    m_firstDataTime = shown.firstDataTime;
    m_lastDataTime = shown.lastDataTime;
    m_store = std::move(shown.store);
    m_sortOrder = std::move(shown.sortOrder);
    m_selection = std::move(shown.selection);
    m_selectedIds = std::move(shown.selectedIds);
    m_loadCount = shown.loadCount;  // the views' copies see nothing new
    m_loaded = true;
}

// Loads the unit and range and returns the number of measurements. Observers get hint 1 if the
// unit type differs from the previous one, otherwise 0; the comparison must come before m_unitType
// is overwritten. If the same unit was already shown and the database was busy, the former rows
// are put back, m_loadKept is set and the observers hear loadRefused() instead of modelChanged().
int CZynModel::load(const std::string& unitType, const std::string& unitName, double from, double to,
                    bool storeRange) {
    const int hint = unitType != m_unitType ? 1 : 0;
    // The unit shown keeps the rows last read when another program's hold refuses the read.
    std::optional<Shown> shown;
    if (m_loaded && m_store && unitType == m_unitType && unitName == m_unitName) shown = shownNow();
    m_loadKept = false;
    const SQLiteDBConnection::BusyWatch held(getConnection());
    m_unitType = unitType;
    m_unitName = unitName;
    m_selectFrom = from;
    m_selectTo = to;
    m_firstDataTime = m_lastDataTime = 0.0;
    m_descriptionTime.valid = false;
    // Set before anything is read, since selectData() turns down requests on a model that is not
    // loaded and loadStore() may call it.
    m_loaded = true;
    validateTecTypeAndUnitName();

    if (!getConnection() || !m_facade) {
        m_hasUsedParameterSets = false;
        notifyObservers(hint);
        return 0;
    }
    {
        auto types = getDaObDeviceTypes(false);
        const int row = types->findRow("Name_CO_Unit", Variant(m_unitType), 0);
        if (row != DataTable::notFound) m_unitTypeText = types->getAsString(row, "Text_CO_Unit", m_unitTypeText);
    }
    (void)saveSelectionIds();
    // Drops the rows and marks, so the marked ids have to be saved before this point; adoptStore()
    // sets them again on the new rows.
    clearData();
    // The type check above may have cleared the name, so this also catches a unit that does not
    // fit the requested type.
    if (m_unitName.empty() || m_unitType.empty()) {
        if (storeRange) storeSelectedRange();
        m_loaded = false;
        return 0;
    }

    const StoreKey key = storeKey();
    std::shared_ptr<Store> store = findStore(key);
    if (!store) {
        store = loadStore(key);
        // Tested before the store is offered or the range saved: rows from a refused read must not
        // reach other models, and the settings must keep the range that is still shown.
        if (shown && held.foundBusy()) {
            putBack(std::move(*shown));
            m_loadKept = true;
            notifyLoadRefused();
            return getNumMeasurements();
        }
        offerStore(store);
    }
    if (storeRange) storeSelectedRange();
    adoptStore(std::move(store));
    const int n = getNumMeasurements();
    notifyObservers(hint);
    return n;
}

// Saves the range only if the settings name this same unit, so a model showing another unit does
// not overwrite it. While following, the range moves often, so the file is written at most every
// 30 seconds; the parameters themselves are set at once.
void CZynModel::storeSelectedRange(bool following) {
    ZynParameterPool* ini = iniStore();
    const std::string iniType = ini->getParamOr("unittype", Variant()).getAsString("null");
    const std::string iniName = ini->getParamOr("unitname", Variant()).getAsString("null");
    if (!m_unitType.empty() && !m_unitName.empty() && iniType == m_unitType && iniName == m_unitName) {
        ini->setParam("selectdatafrom", Variant(m_selectFrom));
        ini->setParam("selectdatato", Variant(m_selectTo));
        (void)(following ? ini->saveAtMostEvery(std::chrono::seconds(30)) : ini->save());
    }
}

// Moves the window forward by reading just the rows from changedSince on. This needs a loaded,
// unfiltered list, a new range that does not begin or end earlier than the present one, and an
// overlap between the two. Anything else goes through a full load().
int CZynModel::loadFollowing(double from, double to, double changedSince) {
    // Keeps the start of the re-read inside the old window. With from 10 and an old end of 20, a
    // changedSince of 18 stays 18, 5 becomes 10, and 25 becomes 20, because starting at 25 would
    // leave a gap after the old end.
    const double since = std::max(from, std::min(changedSince, m_selectTo));
    // The views' copies that share the lists load them again when told, before the views are.
    const bool follows = m_loaded && m_store && m_store->key.channel == 0 &&
                         !(m_dataFilter && units::find(m_unitType) && units::find(m_unitType)->depthFilter) &&
                         getConnection() && m_facade && !m_unitName.empty() && from >= m_selectFrom &&
                         to >= m_selectTo && from <= m_selectTo;
    if (!follows) return load(m_unitType, m_unitName, from, to, true);
    // The marked rows read again keep their marks by measurement; the others move with their rows.
    std::vector<unsigned> markedAgain;
    DataTable* list = measurements();
    const int idCol = list ? list->getColIndex("ID_Measurement", true) : -1;
    const int timeCol = list ? list->getColIndex("DateTime", true) : -1;
    // Runs backwards from the newest row and stops at the first one older than `since`, which
    // relies on ascending times. The ids must be collected now, since followRows() replaces these
    // rows.
    for (int r = list ? list->getRowCount() - 1 : -1; idCol >= 0 && timeCol >= 0 && r >= 0 && list->getAsDouble(r, timeCol, 0.0) >= since; --r) {
        if (static_cast<std::size_t>(r) < m_selection.size() && m_selection[static_cast<std::size_t>(r)]) {
            markedAgain.push_back(list->getAsUInt(r, idCol));
        }
    }
    const unsigned before = m_loadCount;
    int left = 0, kept = 0;
    if (!followRows(from, to, since, left, kept)) {
        m_selectedIds.clear();
        return load(m_unitType, m_unitName, from, to, true);
    }
    m_selectFrom = from;
    m_selectTo = to;
    // The store was changed in place, so its key has to name the new range; otherwise findStore()
    // would hand these rows to a model asking for the old one.
    m_store->key.from = from;
    m_store->key.to = to;
    storeSelectedRange(true);
    const int n = getNumMeasurements();
    std::vector<char> marks(static_cast<std::size_t>(n), 0);
    // Kept rows have moved up by `left`: if 10 rows left at the front, the new row 0 takes the
    // mark of the old row 10.
    for (int r = 0; r < kept && static_cast<std::size_t>(left + r) < m_selection.size(); ++r) {
        marks[static_cast<std::size_t>(r)] = m_selection[static_cast<std::size_t>(left + r)];
    }
    // Rows from `kept` on were read again and may have changed position, so their marks are found
    // by id. The pointer `list` is still valid because followRows() changes the table without
    // replacing it.
    for (int r = kept; !markedAgain.empty() && idCol >= 0 && r < n; ++r) {
        const unsigned id = list->getAsUInt(r, idCol);
        marks[static_cast<std::size_t>(r)] = std::find(markedAgain.begin(), markedAgain.end(), id) != markedAgain.end();
    }
    m_selection = std::move(marks);
    rowsMoved();
    // Recorded after rowsMoved() has raised the count, so the step leads from `before` to the
    // present number. keptRowsSince() depends on this pair.
    m_followed = Followed{before, m_loadCount, left, kept};
    notifyObservers(0);
    return n;
}

// For a model sharing the source's store, whose rows the source has already moved: just range,
// marks and derived state are taken over, without a read. `sourceLoad` is the source's count
// before that step. Returns false and changes nothing if the stores differ or the source did more
// than this one step.
bool CZynModel::followSource(unsigned sourceLoad) {
    CZynModel* source = m_dataSource;
    int left = 0, kept = 0;
    if (!source || source == this || !m_loaded || !source->m_loaded || !m_store || m_store != source->m_store ||
        !source->keptRowsSince(sourceLoad, left, kept)) {
        return false;
    }
    const unsigned before = m_loadCount;
    m_selectFrom = source->m_selectFrom;
    m_selectTo = source->m_selectTo;
    m_selection = source->m_selection;  // the same rows
    rowsMoved();
    m_followed = Followed{before, m_loadCount, left, kept};
    notifyObservers(0);
    return true;
}

// Renews what depends on row positions after the store was changed in place. m_selection is left
// alone, so callers must set it to the new rows themselves. The order starts again from the
// identity, as old indices may point past the end or at other rows.
void CZynModel::rowsMoved() {
    ++m_loadCount;
    m_descriptionTime.valid = false;
    m_selectedIds.clear();
    m_usedParameterValues.clear();
    m_usedParameterName.clear();
    m_usedParameterExternName.clear();
    DataTable* list = measurements();
    const int n = list ? list->getRowCount() : 0;
    const int timeCol = list ? list->getColIndex("DateTime", true) : -1;
    m_firstDataTime = n > 0 ? list->getAsDouble(0, timeCol, 0.0) : 0.0;
    m_lastDataTime = n > 0 ? list->getAsDouble(n - 1, timeCol, 0.0) : 0.0;
    m_sortOrder.resize(static_cast<std::size_t>(n));
    std::iota(m_sortOrder.begin(), m_sortOrder.end(), 0);
    applySort();
    m_hasUsedParameterSets = m_store->hasUsedParameterSets;
}

// Answers for exactly one step: the latest change must be a follow, and it must have started at
// `load`. After two follows, or a follow and a full load, a caller with the older count gets
// false, since the row shifts are not added up.
bool CZynModel::keptRowsSince(unsigned load, int& left, int& kept) const {
    if (m_followed.after != m_loadCount || m_followed.before != load || m_followed.after == 0) return false;
    left = m_followed.left;
    kept = m_followed.kept;
    return true;
}

// Finds a column's smallest and largest value and how many rows hold each. For 3, 1, 1, 5 the
// result is lo 1 held by two rows and hi 5 held by one: a new end sets its count to 0, and the
// comparison below then counts the row itself. An empty table gives zeros throughout.
void zynmodel::measureColumn(const DataTable& t, int c, double& lo, double& hi, int& atLo, int& atHi) {
    const int rows = t.getRowCount();
    lo = hi = 0.0;
    atLo = atHi = rows > 0 ? 1 : 0;
    if (rows == 0) return;
    lo = hi = t.getAsDouble(0, c, NAN);
    if (std::isnan(lo)) lo = hi = 0.0;
    for (int r = 1; r < rows; ++r) {
        const double v = t.getAsDouble(r, c, 0.0);
        if (v < lo) {
            lo = v;
            atLo = 0;
        }
        if (v > hi) {
            hi = v;
            atHi = 0;
        }
        atLo += v == lo;
        atHi += v == hi;
    }
}

// The same measurement for all columns in one pass. It must stay in step with measureColumn(),
// because moveListRows() uses either one to renew the same stored values.
void zynmodel::measureColumns(const DataTable& t, std::vector<double>& lo, std::vector<double>& hi,
                              std::vector<int>& atLo, std::vector<int>& atHi) {
    const auto n = static_cast<std::size_t>(std::max(t.getColCount(), 0));
    const int rows = t.getRowCount();
    lo.assign(n, 0.0);
    hi.assign(n, 0.0);
    atLo.assign(n, rows > 0 ? 1 : 0);
    atHi.assign(n, rows > 0 ? 1 : 0);
    for (std::size_t c = 0; c < n && rows > 0; ++c) {
        double first = t.getAsDouble(0, static_cast<int>(c), NAN);
        if (std::isnan(first)) first = 0.0;
        lo[c] = hi[c] = first;
    }
    // Row by row, as the cells lie.
    for (int r = 1; r < rows; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            const double v = t.getAsDouble(r, static_cast<int>(c), 0.0);
            if (v < lo[c]) {
                lo[c] = v;
                atLo[c] = 0;
            }
            if (v > hi[c]) {
                hi[c] = v;
                atHi[c] = 0;
            }
            atLo[c] += v == lo[c];
            atHi[c] += v == hi[c];
        }
    }
}

namespace {

// Counts the ends row `r` of `t` holds in (`step` 1: an added row, which may move an end) or
// out (-1: a leaving row).
void countEnds(const DataTable& t, int r, int step, std::vector<double>& lo, std::vector<double>& hi,
               std::vector<int>& atLo, std::vector<int>& atHi) {
    // With lo 1 held by two rows, removing one leaves the count at 1 and lo still stands. Removing
    // the second gives 0, while lo keeps its old value until moveListRows() measures the column
    // again. The fallback 0.0 matches the one used in measuring, so a row is counted out with the
    // value it was counted in.
    for (std::size_t c = 0; c < lo.size(); ++c) {
        const double v = t.getAsDouble(r, static_cast<int>(c), 0.0);
        if (step > 0 && v < lo[c]) {
            lo[c] = v;
            atLo[c] = 0;
        }
        if (step > 0 && v > hi[c]) {
            hi[c] = v;
            atHi[c] = 0;
        }
        if (v == lo[c]) atLo[c] += step;
        if (v == hi[c]) atHi[c] += step;
    }
}

}  // namespace

// Reads the new rows of every list in the store, all or nothing: an empty map means that following
// is not possible. Nothing in the store changes here, so the caller can still fall back to a full
// load. A period without rows is no failure, as the map then holds empty tables.
std::map<std::string, std::unique_ptr<DataTable>> CZynModel::readFollowingRows(double since, double to) {
    std::map<std::string, std::unique_ptr<DataTable>> fresh;
    for (const auto& [name, table] : m_store->tables) {
        // A null entry marks a list selectData() already gave up on; it has no rows to follow.
        if (!table) continue;
        std::unique_ptr<DataTable> t;
        try {
            if (name == "MeasurementList") {
                t = newList(name, {Variant(m_unitName), Variant(since), Variant(to), Variant("asc"), Variant(sessionGap())});
            } else {
                // The parameters must match those selectData() uses without a channel, or the
                // added rows would differ in kind from the kept ones.
                t = newList(name, {Variant(m_unitName), Variant(since), Variant(to), Variant(true)});
            }
        } catch (const YXOLiteException&) {
            return {};
        }
        if (!t->load(getConnection()) || t->getColCount() != table->getColCount()) return {};
        fresh[name] = std::move(t);
    }
    const auto measured = fresh.find("MeasurementList");
    if (measured == fresh.end()) return {};
    const DataTable& added = *measured->second;
    const int addedRows = added.getRowCount();
    for (const auto& [name, t] : fresh) {
        // Row i has to mean the same measurement in all lists, so one list with a different length
        // stops the whole step.
        if (t->getRowCount() != addedRows) return {};
        const int mine = t->getColIndex("DateTime", true), theirs = added.getColIndex("DateTime", true);
        for (int r = 0; mine >= 0 && theirs >= 0 && r < addedRows; ++r) {
            // A time that cannot be read becomes NAN, which is unequal even to itself, so such a
            // row counts as a mismatch.
            if (cellAsDouble(t->cell(r, mine), NAN) != cellAsDouble(added.cell(r, theirs), NAN)) return {};
        }
    }
    return fresh;
}

// Exchanges rows in one list: those before `front` and from `kept` on leave, and the rows of
// `fresh` are appended. Leaving rows must be counted out before they are erased. Returns false if
// the rows cannot be appended, when the old ones are already gone.
bool CZynModel::moveListRows(const std::string& name, DataTable& t, const DataTable& fresh, int front, int kept) {
    Store& s = *m_store;
    const int rows = t.getRowCount();
    const std::size_t cols = static_cast<std::size_t>(std::max(t.getColCount(), 0));
    // The lists read by selectData carry their column ranges; MeasurementList has none.
    const bool ranged = s.minima.count(name) && s.minima[name].size() == cols && s.maxima[name].size() == cols &&
                        s.atMinimum[name].size() == cols && s.atMaximum[name].size() == cols;
    // Indexing creates empty entries for a list without ranges; they are erased again below.
    std::vector<double>& lo = s.minima[name];
    std::vector<double>& hi = s.maxima[name];
    std::vector<int>& atLo = s.atMinimum[name];
    std::vector<int>& atHi = s.atMaximum[name];
    // The ends a leaving row held, and those an added row holds; a column whose end left with
    // its last row is measured again.
    for (int r = 0; ranged && r < front; ++r) countEnds(t, r, -1, lo, hi, atLo, atHi);
    for (int r = kept; ranged && r < rows; ++r) countEnds(t, r, -1, lo, hi, atLo, atHi);
    t.eraseLastRows(rows - kept);
    t.eraseFirstRows(front);
    const int first = t.getRowCount();
    if (!t.appendRowsOf(fresh)) return false;
    if (!ranged) {
        s.minima.erase(name);
        s.maxima.erase(name);
        s.atMinimum.erase(name);
        s.atMaximum.erase(name);
    } else if (first == 0) {
        // No old row is left, so the stored ends describe nothing in the table and cannot serve as
        // a starting point.
        zynmodel::measureColumns(t, lo, hi, atLo, atHi);
    } else {
        for (int r = first; r < t.getRowCount(); ++r) countEnds(t, r, 1, lo, hi, atLo, atHi);
        for (std::size_t c = 0; c < cols; ++c) {
            // A count of 0 means the end left with its last row and no added row took its place.
            // The true end then lies somewhere among the remaining rows, and only a new pass over
            // the column finds it.
            if (atLo[c] <= 0 || atHi[c] <= 0) zynmodel::measureColumn(t, static_cast<int>(c), lo[c], hi[c], atLo[c], atHi[c]);
        }
    }
    return true;
}

// Moves all loaded lists to the new window together. With 100 rows, 10 of them before `from` and
// the last 5 at or after `since`, front is 10 and kept is 95; the caller gets left 10 and keptRows
// 85, and new rows start at index 85.
bool CZynModel::followRows(double from, double to, double since, int& left, int& keptRows) {
    DataTable* list = measurements();
    const int timeCol = list ? list->getColIndex("DateTime", true) : -1;
    if (!list || timeCol < 0) return false;
    // The rows of every loaded list from `since` to `to`, read before anything changes.
    std::map<std::string, std::unique_ptr<DataTable>> fresh = readFollowingRows(since, to);
    if (fresh.empty()) return false;
    // Rows before `from` go at the front, rows from `since` on are replaced.
    const int rows = list->getRowCount();
    int front = 0;
    while (front < rows && list->getAsDouble(front, timeCol, 0.0) < from) ++front;
    int kept = rows;
    while (kept > front && list->getAsDouble(kept - 1, timeCol, 0.0) >= since) --kept;
    // The recalculated rows counted once, then by the rows that leave and come.
    Store& s = *m_store;
    // Counting must use the old row positions, so the leaving rows are subtracted before any list
    // is moved and the new ones added afterwards.
    const int flagCol = list->getColIndex("IsRecalculated", true);
    auto flagged = [&](int begin, int end) {
        int count = 0;
        for (int r = begin; flagCol >= 0 && r < end; ++r) count += list->getAsInt(r, flagCol) != 0 ? 1 : 0;
        return count;
    };
    // A negative number means not counted yet. From then on a follow looks at the rows that leave
    // or come, not at the whole list.
    if (s.recalculatedRows < 0) s.recalculatedRows = flagged(0, rows);
    s.recalculatedRows -= flagged(0, front) + flagged(kept, rows);
    for (auto& [name, table] : m_store->tables) {
        if (table && !moveListRows(name, *table, *fresh[name], front, kept)) {
            // The lists may be partly moved now, so the count is marked unknown; loadFollowing()
            // answers the false with a full load.
            s.recalculatedRows = -1;
            return false;
        }
    }
    // The first new row sits at kept - front, because erasing the front moved the kept rows up.
    s.recalculatedRows += flagged(kept - front, list->getRowCount());
    s.hasUsedParameterSets = s.recalculatedRows > 0;
    left = front;
    keptRows = kept - front;
    return true;
}

// Keeps the found pointer in the store to save the lookup. The map owns the table through a
// unique_ptr, so adding other lists does not move it. If no table is there yet, the next call
// looks again.
DataTable* CZynModel::measurements() {
    if (!m_store) return nullptr;
    if (m_store->measured) return m_store->measured;
    auto it = m_store->tables.find("MeasurementList");
    // Once loaded the list stays in its place.
    if (it != m_store->tables.end()) m_store->measured = it->second.get();
    return m_store->measured;
}

int CZynModel::getNumMeasurements() {
    DataTable* list = measurements();
    return list ? list->getRowCount() : 0;
}

bool CZynModel::checkUsedParameterSets() {
    // A measurement counts as recalculated when one of its fittings names the set it used.
    DataTable* list = measurements();
    if (!list) return false;
    const int col = list->getColIndex("IsRecalculated", true);
    for (int r = 0; col >= 0 && r < list->getRowCount(); ++r) {
        if (list->getAsInt(r, col) != 0) return true;
    }
    return false;
}

// Returns a list whose row i belongs to row i of MeasurementList, reading it on first request. The
// store owns the table, so the pointer is good no longer than the store. Null means not loaded,
// unknown or not matching; the last two are remembered as null entries and not read again until a
// new store is filled.
DataTable* CZynModel::selectData(const std::string& listName) {
    if (listName.empty()) return nullptr;
    if (!m_loaded) {
        ZYN_LOG(LoggerInterface::WARN, "CZynModel::selectData",
                "es wurde auf einem nicht geladenen Model sortieranfragen angewendet.");
        return nullptr;
    }
    if (!m_store) return nullptr;
    auto& tables = m_store->tables;
    if (auto it = tables.find(listName); it != tables.end()) return it->second.get();
    if (!m_facade || !getConnection()) return nullptr;

    VariantList params{Variant(m_unitName), Variant(m_selectFrom), Variant(m_selectTo), Variant(true)};
    // Takes the channel from the store's key, not from m_channelFilter, so the list fits the rows
    // in this store even if the filter has been changed since.
    if (m_store->key.channel > 0) params.emplace_back(m_store->key.channel);
    std::unique_ptr<DataTable> table;
    try {
        table = newList(listName, params);
    } catch (const YXOLiteException&) {
        tables[listName] = nullptr;  // a list the facade does not know is not asked for again
        return nullptr;
    }
    (void)table->load(getConnection());
    DataTable* list = measurements();
    if (!list) {
        tables.emplace("MeasurementList", nullptr);
        return nullptr;
    }
    // Row i must belong to the measurement of MeasurementList row i.
    bool aligned = list->getRowCount() == table->getRowCount();
    const int mine = table->getColIndex("DateTime", true), theirs = list->getColIndex("DateTime", true);
    for (int r = 0; aligned && mine >= 0 && theirs >= 0 && r < list->getRowCount(); ++r) {
        // Equal row counts are not enough: two lists of the same length may cover different
        // measurements. A time read as NAN compares unequal and makes the list fail.
        aligned = cellAsDouble(table->cell(r, mine), NAN) == cellAsDouble(list->cell(r, theirs), NAN);
    }
    if (!aligned) {
        ZYN_LOG(LoggerInterface::WARN, "CZynModel::selectData",
                "Liste '" + listName + "' passt nicht zur MeasurementList (" + std::to_string(table->getRowCount()) +
                    " statt " + std::to_string(list->getRowCount()) + " Zeilen)");
        tables[listName] = nullptr;
        return nullptr;
    }

    storeColumnRanges(listName, *table);
    DataTable* result = table.get();
    tables[listName] = std::move(table);
    return result;
}

// The four vectors run parallel by column index. moveListRows() updates them step by step as long
// as each has one entry per column.
void CZynModel::storeColumnRanges(const std::string& listName, const DataTable& table) {
    std::vector<double> minima, maxima;
    std::vector<int> atMinimum, atMaximum;
    zynmodel::measureColumns(table, minima, maxima, atMinimum, atMaximum);
    m_store->minima[listName] = std::move(minima);
    m_store->maxima[listName] = std::move(maxima);
    m_store->atMinimum[listName] = std::move(atMinimum);
    m_store->atMaximum[listName] = std::move(atMaximum);
}

// An observer that calls reload() from within its notification returns at once, because the flag
// stays set until the function ends. The guard clears it in its destructor, so an exception out of
// the load does not block later reloads.
void CZynModel::reload() {
    if (m_reloading) return;
    m_reloading = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{m_reloading};
    deleteHelper();
    m_loadKept = false;
    if (m_loaded) (void)load(m_unitType, m_unitName, m_selectFrom, m_selectTo, false);
    // A reload that another program's hold refused kept the rows: no change to tell.
    if (!m_loadKept) notifyObservers(0);
}

// --- observers --------------------------------------------------------------------------------

void CZynModel::addObserver(CZynModelObserverInterface* observer, bool atFront) {
    // An observer already in the list is not added again, so it hears each notification once; its
    // place also stays as it was, even with atFront.
    if (!observer || std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end()) return;
    if (atFront) {
        m_observers.insert(m_observers.begin(), observer);
    } else {
        m_observers.push_back(observer);
    }
}

void CZynModel::removeObserver(CZynModelObserverInterface* observer) { std::erase(m_observers, observer); }

void CZynModel::notifyLoadRefused() {
    if (m_refusalsQuiet) return;
    for (std::size_t i = 0; i < m_observers.size(); ++i) m_observers[i]->loadRefused();
}

// Passes on the change while observers may add or remove themselves and others. After the call the
// pointer is only compared, not used, as the observer may be gone by then.
void CZynModel::notifyObservers(int hint) {
    m_descriptionTime.valid = false;  // the data may have changed
    // By position: an observer appended while the notification runs is reached by it, one
    // inserted at the front only by the next notification.
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(m_observers.size()); ++i) {
        CZynModelObserverInterface* observer = m_observers[static_cast<std::size_t>(i)];
        observer->modelChanged(hint);
        if (i < static_cast<std::ptrdiff_t>(m_observers.size()) && m_observers[static_cast<std::size_t>(i)] == observer) {
            continue;
        }
        auto it = std::find(m_observers.begin(), m_observers.end(), observer);
        // The loop's increment follows this line. If B in A, B, C removes itself at position 1, i
        // becomes 0 and then 1, where C now stands. If an insertion at the front pushed B to 2, i
        // becomes 2 and goes on to 3, so B is not called twice. The first observer removing itself
        // gives -1, which is why the index is signed.
        i = it != m_observers.end() ? it - m_observers.begin() : i - 1;  // moved, or removed itself
    }
}
