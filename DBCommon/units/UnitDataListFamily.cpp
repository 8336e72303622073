// The loader and the saver that every unit data list shares.

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "DBCommon/DBConnection.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"
#include "DBCommon/detail/SelectInto.h"
#include "DBCommon/units/UnitDataLists.h"

namespace unitlists {

using dbdetail::SaverFrame;
using Rows = SaverFrame::Rows;

// Decides the Auto case of newMeasurementFlag: a list with the flag column takes the flag from the
// row, and one without it uses true.
bool UnitDataList::hasFirstDataFlag() const {
    return std::any_of(columns.begin(), columns.end(), [](const ValueColumn& c) { return c.name == kFirstDataFlag; });
}

// The first-data flag belongs to T_Measurement and not to the list's own table. Left in, it would
// put an unknown column into the update and insert statements built from these names.
std::vector<std::string> UnitDataList::tableColumns() const {
    std::vector<std::string> out;
    for (const auto& c : columns) {
        if (c.name != kFirstDataFlag) out.push_back(c.name);
    }
    return out;
}

namespace {

// The columns a list reads (after "select"), and their descriptions in `cols`.
std::string selectedColumns(const UnitDataList& list, std::vector<dbdetail::Column>& cols) {
    // The three leading descriptions match the three leading SQL columns, and the loop adds one of
    // each per value column. The two must stay in step.
    cols = {{list.key.c_str(), Variant::Int}, {"Name_Unit", Variant::String}, {"DateTime", Variant::Double}};
    std::string sql = "rd." + list.key + " as " + list.key + ", u.Name as Name_Unit, m.DateTime as DateTime";
    for (const auto& c : list.columns) {
        const bool flag = c.name == kFirstDataFlag;
        // The flag comes from the measurement (m), the other columns from the list's table (rd). A
        // column that is not loaded is selected as null under its own name, so it still takes its
        // place in the result.
        sql += (c.loaded ? std::string(flag ? ", m." : ", rd.") + c.name : std::string(", null")) + " as " + c.name;
        cols.push_back({c.name.c_str(), c.type, !flag && !c.readOnly});
    }
    return sql;
}

}  // namespace

// The parameters are unit name, time, and optionally an end time, an outer-join switch and a
// channel. Without a numeric end time only the measurement at exactly the given time is read; with
// one, the range includes both ends.
SQLiteDBFacade::TablePtr loadUnitDataList(SQLiteDBFacade& f, const UnitDataList& list, const VariantList& p) {
    const std::string fn = "SQLiteDBFacade::getDT_" + list.name;
    if (p.empty()) YXO_THROW(fn, "UnitName für Measurement nicht angegeben.");
    Variant unit(p[0].getAsString());
    if (p.size() < 2 || !p[1].isNumeric()) YXO_THROW(fn, "MeasurementDateTime nicht angegeben: '" + list.name + "'");
    const bool range = p.size() >= 3 && p[2].isNumeric();
    const bool outer = p.size() >= 4 && p[3].getAsBool();
    // A list without a channel column gets -1 whatever was passed, which keeps the filter below
    // from naming an empty column.
    const int channel = (!list.channelColumn.empty() && p.size() >= 5) ? p[4].getAsInt(-1) : -1;

    std::vector<dbdetail::Column> cols;
    std::string sql = "select " + selectedColumns(list, cols);
    sql += " from T_Measurement m, T_Unit u";
    // The outer join keeps measurements that have no row in the list's table. The link by
    // ID_Measurement must then stand in the ON clause, because as a where condition it would drop
    // those measurements again. The plain join gets the same link in the where clause below.
    sql += outer ? " LEFT OUTER JOIN " + list.table + " rd ON m.ID_Measurement = rd.ID_Measurement"
                 : ", " + list.table + " rd";
    // The values are pushed in the order of the question marks: time, end time if any, unit name,
    // then the channel.
    VariantList binds{dbdetail::asNumber(p[1])};
    if (range) {
        sql += " where m.DateTime >= ? and m.DateTime <= ?";
        binds.push_back(dbdetail::asNumber(p[2]));
    } else {
        sql += " where m.DateTime = ?";
    }
    sql += " and m.ID_Unit = u.ID_Unit and u.Name = ?";
    binds.push_back(unit);
    if (!outer) sql += " and m.ID_Measurement = rd.ID_Measurement";
    // After an outer join this removes the rows that were filled with nulls, so for a rowsOnly
    // list the outer switch has no effect. The channel condition below does the same for any list,
    // since a null channel equals nothing.
    if (list.rowsOnly) sql += " and rd." + list.key + " notnull";
    if (channel > 0) {
        sql += " and rd." + list.channelColumn + " = ?";
        binds.emplace_back(channel);
    }
    if (range && list.orderRanges) sql += " order by DateTime";
    return dbdetail::makeTable(f, list.name, sql, std::move(binds), cols);
}

// Fills the measurement table and a data list from one joined query instead of two. A false result
// means that the pair can't be read this way and leaves both output pointers untouched, so the
// caller has to load the tables separately.
bool loadMeasurementsWithList(SQLiteDBFacade& f, SQLiteDBConnection& connection, const VariantList& p,
                              const std::string& listName, SQLiteDBFacade::TablePtr& measurements,
                              SQLiteDBFacade::TablePtr& listTable) {
    const auto& lists = unitDataLists();
    const auto found = std::find_if(lists.begin(), lists.end(), [&](const UnitDataList& l) { return l.name == listName; });
    // A rowsOnly list leaves out measurements without data, which the left join below would keep,
    // and a list without ordered ranges makes no promise about its row order. Neither would match
    // what its own loader returns.
    if (found == lists.end() || found->rowsOnly || !found->orderRanges) return false;
    const UnitDataList& list = *found;
    auto isNumber = [&](std::size_t i) {
        return i < p.size() && (p[i].getType() == Variant::Double || p[i].getType() == Variant::Int);
    };
    // The list reads the same range of the same unit only when the measurements bind both ends.
    if (p.empty() || !isNumber(1) || !isNumber(2)) return false;
    dbdetail::MeasurementQuery q = dbdetail::measurementListQuery(p);
    // With an open end, or with a channel that filters only the measurements, the two tables would
    // cover different rows.
    if (!q.bothBounds || q.channel) return false;

    auto m = f.getDataTable("MeasurementList", p);
    // The final true asks for the outer join, so the list table's own query describes the same set
    // of rows as the left join used here.
    auto l = f.getDataTable(listName, {Variant(p[0].getAsString()), p[1], p[2], Variant(true)});
    std::vector<dbdetail::Column> cols;
    // The measurement columns come first and the list's columns after them, in the order the two
    // tables are handed to selectInto. The binds of the measurement query still fit, because the
    // added columns and the join bring no question marks.
    const std::string sql = "select " + q.columns + ", " + selectedColumns(list, cols) + q.from + " LEFT OUTER JOIN " +
                            list.table + " rd ON m.ID_Measurement = rd.ID_Measurement" + q.where +
                            " order by m.DateTime" + q.order;
    for (DataTable* t : {m.get(), l.get()}) t->setConnection(&connection);
    const int code = dbdetail::selectInto(connection, sql, q.binds, {m.get(), l.get()});
    if (code != 0) return false;
    // Two rows at one time (a measurement with two rows of the list, or two measurements at
    // one time) would pair rows the lists read one by one need not pair.
    const int time = m->getColIndex("DateTime", true);
    for (int r = 1; time >= 0 && r < m->getRowCount(); ++r) {
        // The rows are sorted by time, so equal times are neighbours and one comparison per row is
        // enough: 10 after 10 returns false. A missing time reads as NaN, which differs from
        // everything, so it doesn't count as a repeat.
        if (!(m->getAsDouble(r, time, NAN) != m->getAsDouble(r - 1, time, NAN))) return false;
    }
    for (DataTable* t : {m.get(), l.get()}) t->setLastDBErrorCode(0);
    measurements = std::move(m);
    listTable = std::move(l);
    return true;
}

namespace {

// One column a save writes, with its type and whether an update needs a value.
struct WrittenColumn {
    std::string name;
    int type = Variant::Double;
    bool required = false;
};

// What a save of a list name writes.
struct WriteRules {
    std::vector<WrittenColumn> updates;
    std::vector<WrittenColumn> inserts;
    std::string updateSql;  // the values of `updates`, then the key
    std::string insertSql;  // ID_Measurement, then the values of `inserts`
    std::string refusal;    // the text of a refused new row (no `inserts`)
};

// For table T with key K and columns a and b this gives "update T set a = ?, b = ? where K = ?"
// and "insert into T (ID_Measurement,a,b) values(?,?,?)". Update and insert must bind in exactly
// this order. Names are joined into the text unquoted, so they have to come from the list
// definitions.
WriteRules makeRules(const UnitDataList& list, std::vector<WrittenColumn> updates, std::vector<WrittenColumn> inserts) {
    WriteRules r{std::move(updates), std::move(inserts), {}, {}, {}};
    r.updateSql = "update " + list.table + " set ";
    for (std::size_t i = 0; i < r.updates.size(); ++i) r.updateSql += (i ? ", " : "") + r.updates[i].name + " = ?";
    r.updateSql += " where " + list.key + " = ?";
    std::string cols = "ID_Measurement", marks = "?";
    for (const auto& c : r.inserts) {
        cols += "," + c.name;
        marks += ",?";
    }
    r.insertSql = "insert into " + list.table + " (" + cols + ") values(" + marks + ")";
    return r;
}

// Looks up type and required mark for each name. A name that is not among the list's columns is
// kept, as an optional double.
std::vector<WrittenColumn> described(const UnitDataList& list, const std::vector<std::string>& names) {
    std::vector<WrittenColumn> out;
    for (const auto& name : names) {
        WrittenColumn c{name};
        for (const auto& v : list.columns) {
            if (v.name == name) {
                c.type = v.type;
                c.required = v.required;
                break;
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

// The rules of a list name, worked out once per list and name.
const WriteRules& rulesFor(const UnitDataList& list, const std::string& listName) {
    // The lock is held until a new entry is completely filled, so another thread can't see a
    // half-built one. The returned reference stays valid after the lock is released, because
    // std::map doesn't move its entries when others are added. The key holds the list's address,
    // so the list must stay where it is.
    static std::mutex mutex;
    static std::map<std::pair<const UnitDataList*, std::string>, WriteRules> known;
    std::lock_guard lock(mutex);
    auto [it, added] = known.try_emplace({&list, listName});
    if (!added) return it->second;
    // An alias brings its own columns for updates and inserts. A name that matches no alias is
    // treated as the list itself and writes all its table columns both ways.
    for (const auto& a : list.aliases) {
        if (a.name == listName) {
            it->second = makeRules(list, described(list, a.updates), described(list, a.inserts));
            it->second.refusal = a.refusal.empty() ? "Funktion nicht implementiert" : a.refusal;
            return it->second;
        }
    }
    auto all = described(list, list.tableColumns());
    it->second = makeRules(list, all, all);
    return it->second;
}

// The row's first-data flag; one loaded into a double column (0.0 or 1.0) counts as its integer.
Variant rowFlag(const DataTable& t, int row) {
    // 1.0 becomes the integer 1, while a double such as 0.5 or a null is passed on unchanged.
    Variant v = t.getValue(row, kFirstDataFlag);
    if (v.getType() == Variant::Double && (v.getAsDouble() == 0.0 || v.getAsDouble() == 1.0)) {
        return Variant(static_cast<int>(v.getAsDouble()));
    }
    return v;
}

// The first-data flag that a measurement created for `row` gets.
Variant newMeasurementFlag(const UnitDataList& list, const DataTable& t, int row) {
    // Auto leaves the switch and is settled below by whether the list has a flag column. Row may
    // pass on a null, whereas RowOrFalse replaces a missing flag with false.
    switch (list.newMeasurementFlag) {
        case NewMeasurementFlag::Row:
            return rowFlag(t, row);
        case NewMeasurementFlag::RowOrFalse:
            return Variant(t.getAsBool(row, kFirstDataFlag, false));
        case NewMeasurementFlag::True:
            return Variant(true);
        case NewMeasurementFlag::Null:
            return Variant();
        case NewMeasurementFlag::Auto:
            break;
    }
    return list.hasFirstDataFlag() ? rowFlag(t, row) : Variant(true);
}

// A cell as its numeric column stores it: null, NaN and infinite give null; a text must read
// as a number. False when the cell holds no number.
bool numericValue(const Variant& v, Variant& out) {
    // The text "1.5" gives 1.5 and a bool becomes 0 or 1. A text such as "abc" returns false and
    // leaves `out` as it was, so a caller must check the result before using it.
    switch (v.getType()) {
        case Variant::Null:
            out = Variant();
            return true;
        case Variant::Int:
        case Variant::Bool:
            out = Variant(v.getAsInt(0));
            return true;
        case Variant::Double:
            out = dbdetail::boundValue(v);
            return true;
        default: {
            double d = 0.0;
            if (!Variant::classicStrToDbl(v.getAsString(std::string()), d)) return false;
            out = std::isfinite(d) ? Variant(d) : Variant();
            return true;
        }
    }
}

class UnitListSaver {
public:
    // The rules are chosen by the table's name and not the list's. A table loaded under an alias
    // is therefore saved with the alias's narrower columns, although both names lead to the same
    // list.
    UnitListSaver(SaverFrame& frame, const UnitDataList& list)
        : m_fr(frame), m_list(list), m_t(frame.table()), m_rules(rulesFor(list, m_t.tableName())) {}

    // The helpers below read the current row from m_row, so it must be set before any of them
    // runs. A mark other than 'u' or 'i' deletes.
    void row(int row, char mark) {
        m_row = row;
        if (mark == 'u') return update();
        if (mark == 'i') return insert();
        remove();
    }

private:
    std::string section(char mark, const char* pos, const std::string& text) const {
        return std::string("Sektion:\t'") + mark + "' Pos:\t" + pos + " Text:\t" + text;
    }

    // The cell of a written column; a cell its column cannot store fails with `message`.
    Variant value(const WrittenColumn& col, bool strict, const std::string& message) {
        // A strict read is used for the required columns of an update. Columns that are neither
        // integer nor double are passed on without conversion.
        Variant cell = strict ? dbdetail::strictValue(m_t, m_row, col.name) : m_t.getValue(m_row, col.name);
        const int type = col.type;
        if (type != Variant::Int && type != Variant::Double) return cell;
        Variant out;
        if (!numericValue(cell, out)) m_fr.fail(message);
        return out;
    }

    // The key is bound last because it fills the where clause after the column values, and it is
    // read strictly, since an update needs it to find its row.
    void update() {
        const std::string failed =
            section('u', "1", "Es konnte keine Änderung auf '" + m_list.table + "' vorgenommen werden.");
        VariantList binds;
        binds.reserve(m_rules.updates.size() + 1);
        for (const auto& c : m_rules.updates) binds.push_back(value(c, c.required, failed));
        binds.push_back(dbdetail::strictValue(m_t, m_row, m_list.key));
        if (m_fr.exec(m_rules.updateSql, binds) != 0) m_fr.fail(failed);
    }

    // The unit's id by the row's unit name; fails at position 1.
    Variant unitId(char mark) {
        return m_fr.lookup("Select ID_Unit from T_Unit where Name = ?",
                           {dbdetail::strictValue(m_t, m_row, "Name_Unit")}, Rows::AtLeastOne,
                           section(mark, "1", "'ID_Unit' konnte nicht ermittlet werden'"));
    }

    // The rows argument decides what a missing measurement means: with Any the result is null,
    // which insert uses as the sign to create one, and with AtLeastOne the lookup fails with the
    // message.
    Variant measurementId(const Variant& unit, Rows rows, const std::string& message) {
        return m_fr.lookup("Select ID_Measurement from T_Measurement where DateTime = ? and ID_Unit = ?",
                           {Variant(dbdetail::strictValue(m_t, m_row, "DateTime").getAsDouble()), unit}, rows, message);
    }

    // A data row hangs on a measurement, so the unit is looked up first, then the measurement at
    // the row's time, and a missing one is created before the row itself is written. Several rows
    // at one time share the same measurement.
    void insert() {
        if (m_rules.inserts.empty()) m_fr.fail(section('i', "0", m_rules.refusal));
        Variant unit = unitId('i');
        Variant measurement =
            measurementId(unit, Rows::Any, section('i', "1.1", "'ID_Measurement' konnte nicht ermittlet werden'"));
        if (measurement.isNull()) {
            // A list may bring its own way to create the measurement. The others use the shared
            // helper with the flag chosen by newMeasurementFlag.
            if (m_list.createMeasurement) {
                m_list.createMeasurement(m_fr, m_row, unit,
                                         section('i', "1.2", "'ID_Measurement' konnte nicht angelegt werden'"));
            } else {
                dbdetail::createMeasurementFlagged(m_fr, m_row, "DateTime", "Name_Unit",
                                                   newMeasurementFlag(m_list, m_t, m_row),
                                                   section('i', "1.2", "'ID_Measurement' konnte nicht angelegt werden'"));
            }
            // Neither way of creating a measurement hands back its id, so it is looked up again.
            // This time a missing row is an error.
            measurement = measurementId(unit, Rows::AtLeastOne,
                                        section('i', "1.3", "'ID_Measurement' konnte nicht ermittlet werden'"));
        }
        const std::string failed =
            section('i', "4", "Es konnte kein Eintrag in '" + m_list.table + "' angelegt werden");
        VariantList binds;
        binds.reserve(m_rules.inserts.size() + 1);
        binds.push_back(measurement);
        for (const auto& c : m_rules.inserts) binds.push_back(value(c, false, failed));
        if (m_fr.execLast(m_rules.insertSql, binds) != 0) m_fr.fail(failed);
        // The row id must be read directly after the insert, before another insert on the same
        // connection replaces it.
        setKey(Variant(static_cast<int>(m_fr.connection()->lastInsertRowId())));
    }

public:
    // Takes back the keys that new rows were given, after a save that did not commit.
    void restoreKeys() {
        for (auto& [row, key] : m_oldKeys) m_t.setValueUnmarked(row, m_keyCol, std::move(key));
        m_oldKeys.clear();
    }

private:
    // A new row carries the key its table gave it.
    void setKey(const Variant& key) {
        // A table without the key column has nowhere to keep the new key. Otherwise the old value
        // is noted before it is overwritten, which is what lets restoreKeys put it back.
        if (m_keyCol < 0) return;
        m_oldKeys.emplace_back(m_row, m_t.getValue(m_row, m_keyCol));
        m_t.setValueUnmarked(m_row, m_keyCol, key);
    }

    // Rows are deleted by measurement and not by key, so all rows the table holds for that
    // measurement go, not just the marked one. The measurement itself stays.
    void remove() {
        Variant unit = unitId('d');
        Variant measurement = measurementId(unit, Rows::AtLeastOne,
                                            section('d', "1.1", "'ID_Measurement' konnte nicht ermittlet werden'"));
        if (m_fr.exec("DELETE FROM " + m_list.table + " WHERE ID_Measurement = ?", {measurement}) != 0) {
            m_fr.fail(section('d', "4",
                              "Cannot delete data from '" + m_list.table + "' with ID_Measurement '" +
                                  measurement.getAsString("null") + "'"));
        }
    }

    SaverFrame& m_fr;
    const UnitDataList& m_list;
    DataTable& m_t;
    const WriteRules& m_rules;
    int m_row = 0;
    // This initialiser reads m_t and m_list, and m_rules is built from m_t, so the order of these
    // declarations matters: members are initialised in the order they are declared.
    int m_keyCol = m_t.getColIndex(m_list.key, true);
    std::vector<std::pair<int, Variant>> m_oldKeys;
};

}  // namespace

// New rows get their keys while the save is still running. If it throws, those keys would point to
// rows that were not kept, so they are taken back before the exception goes on to the caller.
int saveUnitDataList(SQLiteDBFacade& f, const UnitDataList& list, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::save" + list.name);
    UnitListSaver saver(fr, list);
    try {
        return fr.runInsertGuardedLazily([&](int row, char mark) { saver.row(row, mark); });
    } catch (...) {
        saver.restoreKeys();
        throw;
    }
}

// Creates the measurement for a data row together with its delay to the unit's previous
// measurement, and saves it through the measurement list. A failure at either step ends in the
// frame's fail.
void createMeasurementWithDelay(SaverFrame& fr, int row, const Variant& unit, const std::string& failed) {
    const DataTable& t = fr.table();
    const Variant time = t.getValue(row, "DateTime");
    auto previous = fr.facade().getEmptyDataTable();
    // max() returns one row even if the unit has no earlier measurement, and its value is then
    // null. The null test below is therefore needed besides the row count.
    previous->setSQL("select max(DateTime) from T_Measurement where DateTime < ? and ID_Unit = ?");
    previous->setSQLParams({Variant(dbdetail::strictValue(t, row, "DateTime").getAsDouble()), unit});
    previous->setColCount(1);
    previous->setColName(0, "DateTime", Variant::Double);
    if (!previous->load(fr.connection())) {
        previous->setLastDBError(fr.connection()->getLastError());
        fr.setWorkTable(std::move(previous));
        fr.fail("Sektion:\t'i' Pos:\t1.2 Text:\t'ID_Measurement' der Vorgängermessung konnte nicht ermittlet werden'");
    }
    // The first measurement of a unit keeps 999999. Otherwise the delay is the difference of the
    // two times: 100.5 after 100.25 gives 0.25. A previous time of 0 or less counts as none.
    Variant delay(999999);
    if (previous->getRowCount() > 0 && !previous->isNull(0, 0)) {
        const double before = previous->getAsDouble(0, 0, 0.0);
        if (before > 0.0) delay = Variant(time.getAsDouble() - before);
    }
    // TimeDiff is the list's name for the stored delay; saveMeasurementList writes it to
    // DelayToPreviousMeasurement and finds the unit by Name_Unit. A missing flag in the data row
    // is stored as false.
    auto m = fr.facade().getDataTable("MeasurementList");
    const int r = m->insertDataSet();
    m->setValue(r, "DateTime", time);
    m->setValue(r, "Name_Unit", t.getValue(row, "Name_Unit"));
    m->setValue(r, "FirstDataFlag", Variant(t.getAsBool(row, "FirstDataFlag", false)));
    m->setValue(r, "TimeDiff", delay);
    try {
        (void)m->save(fr.connection());
    } catch (...) {
        fr.dropWorkTable();
        fr.setWorkTable(std::move(m));
        fr.fail(failed);
    }
}


// The handlers keep a reference to each list, so the vector passed in must outlive the facade; a
// temporary one would leave them dangling. An alias is registered under its list's name, and only
// the table name seen at saving tells the two apart.
void registerLists(SQLiteDBFacade& facade, const std::vector<UnitDataList>& lists) {
    for (const auto& list : lists) {
        facade.registerList(
            list.name, [&list](SQLiteDBFacade& f, const VariantList& p) { return loadUnitDataList(f, list, p); },
            [&list](SQLiteDBFacade& f, DataTable* t) { return saveUnitDataList(f, list, t); });
        for (const auto& a : list.aliases) facade.registerAlias(a.name, list.name);
    }
}

}  // namespace unitlists
