/*
 * Builds the select and insert statements from one list of column names and registers a loader and
 * a saver that use them. The loader returns a table set up with its SQL, parameters and column
 * names, without running the query itself. The saver writes the table's inserted rows in one
 * transaction on the table's own connection.
 */
#pragma once
// "RawDataKVList" over T_RawData_KV for tests and benchmarks, registered only while the
// facade has no list of that name: loads (unit, time) or (unit, from, to), inserts new rows
// for the unit's measurement of the row's DateTime.

#include <string>

#include "DBCommon/DBConnection.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBFacade.h"

namespace testsupport {

// The order here fixes the selected columns, the insert's marks, the table's column names and the
// bound values together.
inline const char* const kKVRawColumns[] = {
    "datetime", "led0", "led1", "led2", "led3", "led4", "led5", "led6", "led7", "pressure", "templed", "tempsens",
    "sampletemp", "raw_longitude", "raw_latitude", "airpressure", "airpressurefromfirstdata", "raw_auxdata0",
    "raw_auxdata1", "raw_auxdata2", "raw_auxdata3", "raw_auxdata4"};

inline void registerKVRawDataList(SQLiteDBFacade& facade) {
    if (facade.hasList("RawDataKVList")) return;
    // Static, so the lambdas use the text without capturing it and it outlives this call.
    static const std::string select = [] {
        std::string sql = "select rd.ID_RawData, u.Name, m.DateTime";
        for (const char* c : kKVRawColumns) sql += std::string(", rd.") + c;
        return sql + " from T_RawData_KV rd, T_Measurement m, T_Unit u where rd.ID_Measurement = m.ID_Measurement"
                     " and m.ID_Unit = u.ID_Unit and u.Name = ?";
    }();
    static const std::string insert = [] {
        std::string sql = "insert into T_RawData_KV (ID_Measurement";
        // Its two marks come first, so unit and time are bound ahead of the 22 column values, 24
        // in all.
        std::string marks = "(select m.ID_Measurement from T_Measurement m, T_Unit u where m.ID_Unit = u.ID_Unit"
                            " and u.Name = ? and m.DateTime = ?)";
        for (const char* col : kKVRawColumns) {
            sql += std::string(",") + col;
            marks += ",?";
        }
        return sql + ") values(" + marks + ")";
    }();
    auto loader = [](SQLiteDBFacade& f, const VariantList& p) {
        auto t = f.newTable();
        t->setTableName("RawDataKVList");
        // Three parameters give a range with both ends included, in time order; two give one exact
        // time.
        t->setSQL(select + (p.size() > 2 ? " and m.DateTime >= ? and m.DateTime <= ? order by m.DateTime"
                                         : " and m.DateTime = ?"));
        t->setSQLParams(p);
        t->setColCount(3 + static_cast<int>(std::size(kKVRawColumns)));
        t->setColName(0, "ID_RawData", 1);
        t->setColName(1, "Name_Unit", 3);
        t->setColName(2, "DateTime", 2);
        int col = 3;
        for (const char* c : kKVRawColumns) t->setColName(col++, c, c == std::string("airpressurefromfirstdata") ? 1 : 2);
        return t;
    };
    auto saver = [](SQLiteDBFacade&, DataTable* t) -> int {
        DBConnection* c = t->getConnection();
        if (int rc = c->beginTransaction(); rc != 0) return rc;
        auto st = c->prepare(insert);
        // A failed prepare skips the loop and ends in the rollback.
        int rc = st ? 0 : 1;
        for (int r = 0; rc == 0 && r < t->getRowCount(); ++r) {
            // Rows with another state are passed over, not written.
            if (t->getTrans(r) != 'i') continue;
            VariantList values{t->getValue(r, "Name_Unit"), t->getValue(r, "DateTime")};
            for (const char* col : kKVRawColumns) values.push_back(t->getValue(r, col));
            st->bindAll(values);
            rc = st->run();
        }
        // Let go before the transaction ends, as SQLite can refuse a commit while a write
        // statement is pending.
        st.reset();
        if (rc != 0) {
            c->rollback();
            return rc;
        }
        return c->commit();
    };
    facade.registerList("RawDataKVList", loader, saver);
}

}  // namespace testsupport
