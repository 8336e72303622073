/*
 * Builds the DataTable objects that list loaders hand back, and writes single MeasurementList rows
 * from a row of a saver's table. makeTable() sets the statement, its binds and the columns, but
 * makes no load call itself. createMeasurement() settles the flag value and passes on to
 * createMeasurementFlagged(), which saves on the frame's connection and reports a YXOLiteException
 * under the caller's message.
 */
#include "DBCommon/DataTable.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"

namespace dbdetail {

TablePtr makeTable(SQLiteDBFacade& f, const std::string& listName, const std::string& sql, VariantList binds,
                   const std::vector<Column>& columns) {
    TablePtr t = f.newTable();
    t->setTableName(listName);
    t->setSQL(sql);
    t->setSQLParams(std::move(binds));
    t->setColCount(static_cast<int>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        t->setColName(static_cast<int>(i), columns[i].name, columns[i].type);
        // Columns not marked writable keep the attribute newTable() gave them.
        if (columns[i].writable) t->setColAttributRO(static_cast<int>(i), false);
    }
    return t;
}

// The pointer refers into p, so it is good only while that list lives unchanged.
const Variant* param(const VariantList& p, std::size_t i) { return i < p.size() ? &p[i] : nullptr; }

// Text "2.5" becomes 2.5 and Int 4 becomes 4.0; text that does not parse comes back unchanged.
Variant asNumber(const Variant& v) {
    double d = 0;
    if (v.getType() == Variant::String && Variant::classicStrToDbl(v.textView(), d)) return Variant(d);
    if (v.getType() == Variant::Int) return Variant(static_cast<double>(v.getAsInt()));
    return v;
}

void createMeasurement(SaverFrame& frame, int row, const std::string& timeColumn, const std::string& unitColumn,
                       bool withFirstDataFlag, const std::string& failMessage) {
    createMeasurementFlagged(frame, row, timeColumn, unitColumn,
                             withFirstDataFlag ? frame.table().getValue(row, "FirstDataFlag") : Variant(),
                             failMessage);
}

void createMeasurementFlagged(SaverFrame& frame, int row, const std::string& timeColumn,
                              const std::string& unitColumn, const Variant& firstDataFlag,
                              const std::string& failMessage) {
    const DataTable& t = frame.table();
    auto m = frame.facade().getDataTable("MeasurementList");
    int r = m->insertDataSet();
    m->setValue(r, "DateTime", t.getValue(row, timeColumn));
    m->setValue(r, "Name_Unit", t.getValue(row, unitColumn));
    m->setValue(r, "FirstDataFlag", firstDataFlag);
    try {
        (void)m->save(frame.connection());
    } catch (const YXOLiteException&) {
        // The table whose save threw replaces the frame's work table before fail() is called.
        frame.dropWorkTable();
        frame.setWorkTable(std::move(m));
        frame.fail(failMessage);
    }
}

}  // namespace dbdetail
