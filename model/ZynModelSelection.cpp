// The measurement model: fields of a view type, selection, session navigation, deletion and
// the text export.

#include <algorithm>
#include <cstring>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ExceptionDump.h"
#include "model/ViewDefInterface.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModel.h"
#include "model/ZynModelStore.h"
#include "services/UnitCatalogue.h"

// The generic lists "RawDataList", "ResultList" and "CommentList" of a unit are named with its
// list code ("ResultKVList").
std::string CZynModel::unitListCode(const std::string& unitType) {
    // An unknown unit type gives an empty code, which getUnitListName takes as a reason to keep
    // the generic name.
    const units::UnitType* unit = units::find(unitType);
    return unit ? std::string(unit->listCode) : std::string();
}

std::string CZynModel::getUnitListName(const std::string& genericName) const {
    const std::string code = unitListCode(m_unitType);
    if (code.empty() || (genericName != "RawDataList" && genericName != "ResultList" && genericName != "CommentList")) {
        return genericName;
    }
    // The 4 is the length of "List": "ResultList" loses its last four characters, and "Result",
    // "KV" and "List" are joined to "ResultKVList". Other names, such as "FittingList", were
    // returned unchanged above.
    return genericName.substr(0, genericName.size() - 4) + code + "List";
}

// --- fields -----------------------------------------------------------------------------------

std::vector<FieldDescription> CZynModel::getFields(const std::string& unitType, const std::string& viewType,
                                                   const std::string& dimension) {
    std::vector<FieldDescription> fields;
    if (!getConnection()) return fields;
    // The view type becomes a number for the property query: 2 for "xy", 1 for lists and the text
    // export. Any other type throws, though only once a connection exists.
    int mask = 0;
    if (viewType == "xy") {
        mask = 2;
    } else if (viewType == "list" || viewType == "asciiexport") {
        mask = 1;
    } else {
        YXO_THROW("CZynModel::getFields", "unbekannter ViewType: " + viewType);
    }
    auto list = newList("CoViewPropertyList", {Variant(mask), Variant(unitType),
                                               dimension == "undef" ? Variant() : Variant(dimension), Variant(1),
                                               Variant(1)});
    (void)list->load(getConnection());
    // Titles may contain parameter values, so a set time is needed. The cached set is preferred;
    // without one, the fitting of the last measurement decides. If that gives 999999 too,
    // getParameterValue returns the defaults and the titles are still built.
    double time = m_parameterCacheTime;
    if (time == 0.0 || time == zynmodel::noValue) time = getMaxParameterSetDateForLastMeasurementDate();
    for (int r = 0; r < list->getRowCount(); ++r) {
        FieldDescription f;
        f.unit = list->getAsString(r, "Unit", std::string());
        f.title = getFormattedTitle(list->getAsString(r, "Name_short"), -1, time);
        // A title "Rate" with unit "1/s" becomes "Rate [1/s]"; a field without a unit keeps the
        // bare title.
        if (!f.unit.empty()) f.title += " [" + f.unit + "]";
        f.name = list->getAsString(r, "Name");
        fields.push_back(std::move(f));
    }
    return fields;
}

// --- selection --------------------------------------------------------------------------------

void CZynModel::setSelection(const std::vector<unsigned>& rows, bool sorted) {
    // Saved ids must go as well, because getSelectedTimes prefers them to the marks and would
    // otherwise answer with the previous selection.
    m_selectedIds.clear();
    std::fill(m_selection.begin(), m_selection.end(), 0);
    for (unsigned r : rows) {
        // Rows past the end are skipped before they are mapped through the sort order. Duplicates
        // are harmless, since they set the same mark again.
        if (r >= m_selection.size()) continue;
        m_selection[static_cast<std::size_t>(rowOf(r, sorted))] = 1;
    }
    // Observers are told on every call, even if the marks end up as they were.
    notifyObservers(0);
}

// The marks are kept by row of the MeasurementList, one per row.
bool CZynModel::isSelected(unsigned row, bool sorted) {
    // Without a loaded list nothing counts as selected. The row is checked against the list before
    // the sort mapping, and the mapped row against the marks afterwards.
    DataTable* list = m_loaded ? measurements() : nullptr;
    if (!list || row >= static_cast<unsigned>(list->getRowCount())) return false;
    const auto r = static_cast<std::size_t>(rowOf(row, sorted));
    return r < m_selection.size() && m_selection[r];
}

std::vector<unsigned> CZynModel::getSelectedRows(bool sorted) {
    std::vector<unsigned> rows;
    DataTable* list = m_loaded ? measurements() : nullptr;
    if (!list) return rows;
    const std::size_t n = static_cast<std::size_t>(list->getRowCount());
    // Marks are stored as the byte 1, which is what memchr looks for; a mark written with another
    // non-zero value would be missed here.
    if (m_selection.empty() || !std::memchr(m_selection.data(), 1, m_selection.size())) return rows;  // none marked
    for (std::size_t i = 0; i < n; ++i) {
        // Walking over positions keeps the result ascending in either numbering. With the sort
        // order {2, 0, 1} and row 2 marked, the sorted answer is 0 and the unsorted one 2.
        const auto r = sorted && i < m_sortOrder.size() ? static_cast<std::size_t>(m_sortOrder[i]) : i;
        if (r < m_selection.size() && m_selection[r]) rows.push_back(static_cast<unsigned>(i));
    }
    return rows;
}

// Turns the marks into measurement ids, which still identify the measurements when a new load
// shifts the row numbers; restoreSelectionIds is the way back. On false the saved ids are left
// untouched.
bool CZynModel::saveSelectionIds() {
    DataTable* list = m_loaded ? selectData("MeasurementList") : nullptr;
    const int idCol = list ? list->getColIndex("ID_Measurement", true) : -1;
    if (idCol < 0) return false;
    m_selectedIds.clear();
    // Bounded by both sizes, so marks without a row in the list are ignored.
    for (std::size_t i = 0; i < m_selection.size() && i < static_cast<std::size_t>(list->getRowCount()); ++i) {
        if (m_selection[i]) m_selectedIds.push_back(list->getAsUInt(static_cast<int>(i), idCol));
    }
    return true;
}

// Sets marks without clearing existing ones, so m_selection must already be reset to the size of
// the new list. Ids that are no longer in the list are dropped silently.
bool CZynModel::restoreSelectionIds() {
    DataTable* list = selectData("MeasurementList");
    const int idCol = list ? list->getColIndex("ID_Measurement", true) : -1;
    if (idCol < 0) return false;
    for (unsigned id : m_selectedIds) {
        const int row = list->findRow(idCol, Variant(static_cast<int>(id)), 0);
        if (row != DataTable::notFound && static_cast<std::size_t>(row) < m_selection.size()) {
            m_selection[static_cast<std::size_t>(row)] = 1;
        }
    }
    // The ids are used up here; left in place, they would hide later changes of the marks from
    // getSelectedTimes.
    m_selectedIds.clear();
    return true;
}

std::vector<double> CZynModel::getSelectedTimes() {
    // Ids already saved are used as they are, otherwise they are taken from the marks. They stay
    // stored after the call, until setSelection or restoreSelectionIds clears them.
    if (m_selectedIds.empty() && !saveSelectionIds()) m_selectedIds.clear();
    std::vector<double> times;
    DataTable* list = selectData("MeasurementList");
    if (!list) return times;
    const int idCol = list->getColIndex("ID_Measurement", true), timeCol = list->getColIndex("DateTime", true);
    if (idCol < 0 || timeCol < 0) return times;
    for (unsigned id : m_selectedIds) {
        const int row = list->findRow(idCol, Variant(static_cast<int>(id)), 0);
        // An id without a row in the present list yields no time, so the result can be shorter
        // than the selection.
        if (row != DataTable::notFound) times.push_back(list->getAsDouble(row, timeCol, 0.0));
    }
    return times;
}

std::vector<double> CZynModel::getMeasurementTimes() {
    std::vector<double> times;
    DataTable* list = selectData("MeasurementList");
    // A missing list and a missing DateTime column both end as -1 and give an empty result.
    const int timeCol = list ? list->getColIndex("DateTime", true) : -1;
    if (timeCol < 0) return times;
    for (int r = 0; r < list->getRowCount(); ++r) times.push_back(list->getAsDouble(r, timeCol, 0.0));
    return times;
}

// --- session navigation -----------------------------------------------------------------------

void CZynModel::selectDataNextSession() { moveToSession(true); }

void CZynModel::selectDataPrevSession() { moveToSession(false); }

// Finds the neighbouring session through the SessionList, which is asked for the borders around a
// time, and loads its range. If there is no neighbour, the range is worked out from the borders
// around the present selection. Missing borders are replaced by the unit's oldest or newest
// measurement.
void CZynModel::moveToSession(bool next) {
    if (!m_loaded) return;
    const double gap = sessionGap();
    const std::string function = next ? "CZynModel::selectDataNextSession" : "CZynModel::selectDataPrevSession";
    // Each call makes a new, unloaded list for the given time; the caller still has to load it.
    auto sessions = [&](double time) { return newList("SessionList", {Variant(m_unitName), Variant(time), Variant(gap)}); };
    // The DateTime of a row of the session list; false when the row is missing or null.
    auto timeOf = [](const DataTable& s, const char* type, double& out) {
        const int row = s.findRow("ResultType", Variant(type), 0);
        if (row == DataTable::notFound || s.isNull(row, "DateTime")) return false;
        out = s.getAsDouble(row, "DateTime", 0.0);
        return true;
    };
    // A unit without measurements gives no time at all.
    auto none = [](double t) { return t == zynmodel::noValue || t == 25569.0; };

    // Going forward starts from the end of the selection, going back from its beginning.
    auto s = sessions(next ? m_selectTo : m_selectFrom);
    if (!s->load(getConnection())) {
        ZYN_LOG(LoggerInterface::WARN, function, "Fehler beim Laden des DaOb: SessionList");
        return;
    }
    double from = 0.0, to = 0.0, pivot = 0.0;
    // With a neighbour, the borders are queried again around its time. Suppose the list around the
    // selection end 10.5 gives "upper" 12.0, and the list around 12.0 gives "lower" 12.0 and
    // "beforeupper" 12.4: the range loaded is 12.0 to 12.4.
    if (next ? timeOf(*s, "upper", pivot) : timeOf(*s, "beforelower", pivot)) {
        s = sessions(pivot);
        if (!s->load(getConnection())) {
            ZYN_LOG(LoggerInterface::WARN, function, "Fehler beim Laden des DaOb: SessionList (Teil 2)");
            return;
        }
        // The oldest measurement is fetched only if "lower" is missing, and assigned inside the
        // condition; the move is given up only when that yields no time either.
        if (!timeOf(*s, "lower", from) && none(from = getOldestMeasurementTime(""))) return;
    } else if (!timeOf(*s, "lower", from)) {
        if (none(from = getOldestMeasurementTime(""))) return;
        // The list is replaced because the upper border read below has to belong to the new start
        // time.
        s = sessions(from);
        (void)s->load(getConnection());
    }
    if (!timeOf(*s, "beforeupper", to) && none(to = getNewestMeasurementTime(""))) return;
    // An unchanged range is not loaded again, which spares a reload when there is no further
    // session. The new range is also stored.
    if (to != m_selectTo || from != m_selectFrom) (void)load(m_unitType, m_unitName, from, to, true);
}

// --- deletion ---------------------------------------------------------------------------------

int CZynModel::markRowsDeletedByTime(DataTable* table, const std::vector<double>& times) {
    if (!table) return 0;
    int col = -1;
    // Tables name their time column differently; the first of these names that exists is used, so
    // their order matters.
    for (const char* name : {"DateTime_Measurement_VEQTAL", "DateTime_Measurement", "DateTime"}) {
        if ((col = table->getColIndex(name, true)) >= 0) break;
    }
    if (col < 0) return 0;
    int marked = 0;
    for (double t : times) {
        // At most one row is marked for each entry of the times, and the DateTime must match
        // exactly. Times without a row are not counted.
        const int row = table->findRow(col, Variant(t), 0);
        if (row == DataTable::notFound) continue;
        // The row is only marked in the table here; the caller's save carries the deletion into
        // the database.
        table->removeDataSet(row);
        ++marked;
    }
    return marked;
}

// Loads, marks and saves a separate list for each time, and stops at the first save that fails.
// Earlier saves are undone by the savepoint that deleteData holds around this call. A time without
// rows is no failure.
bool CZynModel::deleteVeqtalMeasurements(const std::vector<double>& times) {
    if (!getConnection() || !m_facade) return false;
    bool ok = true;
    for (std::size_t i = 0; ok && i < times.size(); ++i) {
        auto list = loadList("MeasurementVEQTALList", {Variant(m_unitName), Variant(times[i])});
        if (!list || markRowsDeletedByTime(list.get(), {times[i]}) == 0) continue;
        try {
            ok = list->save(getConnection());
        } catch (const YXOLiteException& e) {
            dumpAbsorbedException(e);
            ok = false;
        }
    }
    return ok;
}

// Deletes the measurements of the given times from all lists of the unit, as one unit of work. The
// database file is reserved first, then a savepoint is opened, and each list is marked and saved;
// one failure rolls everything back. The result is true only if a list was saved with deletions
// and the savepoint was released.
bool CZynModel::deleteData(const std::vector<double>& times) {
    SQLiteDBConnection* connection = getConnection();
    if (!connection || !m_facade) return false;
    const std::string path = connection->getConnectionParams().get("db").getAsString(std::string());
    ZynDBSessionManager* sessions = ZynDBSessionManager::getInstance();
    const std::string id = sessions->newSessionId();
    if (!sessions->reserveTransaction(path, id)) return false;
    // Any result but 0 means that no savepoint exists, so the reservation has to be given back
    // before leaving.
    if (connection->savepoint("") != 0) {
        (void)sessions->releaseTransaction(path, id);
        return false;
    }
    bool ok = true, deleted = false;
    std::vector<DataTable*> marked;  // the model's own tables that carry deletion marks
    const units::UnitType* unit = units::find(m_unitType);
    // The measurements come last, after the lists whose rows refer to them by time.
    for (const char* generic : {"RawDataList", "ResultList", "CommentList", "FittingList", "MeasurementList"}) {
        if (!ok) break;
        const std::string list = getUnitListName(generic);
        // The string_view makes this a comparison of the text; two char pointers would be compared
        // by address.
        if (generic == std::string_view("RawDataList") && unit && unit->measurementTies) {
            ok = deleteVeqtalMeasurements(times);
            continue;
        }
        std::unique_ptr<DataTable> own;
        DataTable* table = nullptr;
        // Fittings and lists the model does not hold are loaded just for this deletion and owned
        // locally; otherwise the model's own table is used, and its marks need care if the
        // deletion fails.
        if (list == "FittingList") {
            own = loadFittingsOfRange();
        } else if (!(table = selectData(list)) && list != "MeasurementList" && unitListCode(m_unitType) != "" &&
                   m_facade->hasList(list)) {
            // A list that is not row-aligned still holds rows of the measurements.
            own = loadList(list, {Variant(m_unitName), Variant(m_selectFrom), Variant(m_selectTo)});
        }
        if (own) table = own.get();
        // A list without matching rows is passed over and does not count as a failure.
        if (!table || markRowsDeletedByTime(table, times) == 0) continue;
        if (!own) marked.push_back(table);
        try {
            ok = table->save(connection);
        } catch (const YXOLiteException& e) {
            dumpAbsorbedException(e);
            ok = false;
        }
        if (ok) deleted = true;
    }
    // Releasing the savepoint completes the work, so it has to come before the check below: if it
    // fails, the rollback still runs.
    if (ok && connection->releaseSavepoint("") != 0) ok = false;
    if (!ok) {
        (void)connection->rollbackToSavepoint("");
        // The model's tables live on after the rollback and would keep their deletion marks, so
        // these are reset; locally owned tables simply vanish.
        for (DataTable* t : marked) t->remarkDatas('s');
    }
    (void)sessions->releaseTransaction(path, id);
    // By now the reservation has been released on both paths. The reload follows only a real
    // deletion, and the observers are told after it, so that they read the new rows.
    if (!(deleted && ok)) return false;
    (void)load(m_unitType, m_unitName, m_selectFrom, m_selectTo, false);
    notifyObservers(0);
    return true;
}

// --- text export ------------------------------------------------------------------------------

std::string CZynModel::getAsciiExport(CViewDefInterface* view, bool onlySelected, int flags) {
    // The flag bits choose the parts: 1 the column names, 2 the titles, 4 the data rows. 0x10
    // leaves out the first column if it is a date-time, and 0x20 omits the line end when the
    // output is a single line.
    if (!view) return std::string();
    const int columns = view->getColumnCount();
    const int rows = view->getRowCount();
    const ExportUnit unit = view->getExportUnit();
    const std::string sep = unit.getSeparator(), eol = unit.getEol();
    const int first = (flags & 0x10) && view->isColumnDateTime(0) ? 1 : 0;
    auto exported = [&](int r) {
        return !onlySelected || (static_cast<std::size_t>(r) < m_selection.size() && m_selection[static_cast<std::size_t>(r)]);
    };
    bool singleLine = flags & 0x20;
    // The lines are counted beforehand, because the line end can be omitted only when there is
    // exactly one. Flags 0x24 with one exported row give 1 line and no line end; 0x27 gives 3
    // lines, each with its line end.
    if (singleLine) {
        int lines = ((flags & 1) ? 1 : 0) + ((flags & 2) ? 1 : 0);
        for (int r = 0; (flags & 4) && r < rows; ++r) lines += exported(r) ? 1 : 0;
        if (lines > 1) singleLine = false;
    }
    std::string out;
    auto line = [&](auto cell) {
        for (int i = first; i < columns; ++i) {
            // Compared with the first exported column and not with 0, so that no line begins with
            // a separator when the date-time column is left out.
            if (i > first) out += sep;
            out += cell(i);
        }
        if (!singleLine) out += eol;
    };
    // The set time 0.0 makes parameter fields in the names resolve to the unit's newest parameter
    // set. Titles in the next line are written as the view gives them.
    if (flags & 1) line([&](int i) { return getFormattedTitle(view->getColumnName(i), -1, 0.0); });
    if (flags & 2) line([&](int i) { return view->getColumnTitle(i); });
    for (int r = 0; (flags & 4) && r < rows; ++r) {
        if (exported(r)) line([&](int i) { return view->getFormattedValue(r, i, false); });
    }
    return out;
}
