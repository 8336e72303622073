#pragma once
// The raw-data and result lists of the units: one descriptor per list, one loader and one
// saver for all of them.
//
// A list reads the rows of one table of a unit joined to their measurement and unit:
// column 0 the table's key, 1 "Name_Unit", 2 "DateTime", then the value columns. Loader
// values: [0] unit name, [1] time, [2] end time, [3] outer-join flag, [4] channel (lists with
// a channel column). A saver finds a row's measurement by unit name and time and creates a
// missing one on insert.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/Variant.h"

class SQLiteDBConnection;
namespace dbdetail {
class SaverFrame;
}

namespace unitlists {

// The measurement's first-data flag among the value columns: read-only, never written to the
// list's table; it goes to a measurement the saver creates.
inline constexpr const char* kFirstDataFlag = "FirstDataFlag";

struct ValueColumn {
    std::string name;
    int type = Variant::Double;
    bool required = false;  // an update fails on a null cell
    bool readOnly = false;  // the list's read-only flag (the savers write the column all the same)
    bool loaded = true;     // false: the column is null in every loaded row
};
using ValueColumns = std::vector<ValueColumn>;

// Another list name over the same table and columns, with its own write rules.
struct ListAlias {
    std::string name;
    std::vector<std::string> updates;  // the columns an update writes
    std::vector<std::string> inserts;  // the columns an insert writes; none: new rows are refused
    std::string refusal{};             // the text of a refused new row ("Funktion nicht implementiert")
};

// The first-data flag of a measurement that a saver creates for a new row.
enum class NewMeasurementFlag {
    Auto,        // the row's "FirstDataFlag" when the list has one, else true
    Row,         // the row's "FirstDataFlag" cell as it is (null stays null)
    RowOrFalse,  // the row's "FirstDataFlag" read as a bool, false when null or unreadable
    True,
    Null,
};

// Creates the missing measurement of a new row (the unit's id found by name); fails with the
// message when it cannot.
using MeasurementCreator =
    std::function<void(dbdetail::SaverFrame& frame, int row, const Variant& unitId, const std::string& message)>;

struct UnitDataList {
    std::string name;             // "RawDataKVList"
    std::string table;            // "T_RawData_KV"
    std::string key;              // "ID_RawData"
    ValueColumns columns;         // in list order, after the key, "Name_Unit" and "DateTime"
    bool rowsOnly = false;        // the outer join, too, lists only measurements with a row
    bool orderRanges = true;      // a time range comes ordered by time
    std::string channelColumn{};  // when set, a loader value [4] above 0 selects this column
    std::vector<ListAlias> aliases{};
    NewMeasurementFlag newMeasurementFlag = NewMeasurementFlag::Auto;
    MeasurementCreator createMeasurement{};  // when set, in place of the flag rule above

    bool hasFirstDataFlag() const;
    // The table's columns that the list writes, in list order.
    std::vector<std::string> tableColumns() const;
};

// The lists of one unit type as its resources describe them (resources/units/<code>/lists.txt).
struct UnitListSet {
    std::string code;                 // "kv"
    std::vector<UnitDataList> lists;  // its raw-data and result lists
    std::string commentList{};        // "CommentKVList"; empty: the unit type keeps no comments
    std::string commentTable{};       // "T_Comment_KV"
    std::string channelTable{};       // the table of its results' sample channel; empty: none
    // A unit whose name starts with `unitPrefix` runs on the analyser named `analyserPrefix`
    // and the rest of its name ("VQ-03-07" on "MND-03-07"); empty: none.
    std::string unitPrefix{}, analyserPrefix{};
};

// Every unit type's lists, read from the compiled-in resources at the first call; a data file
// that cannot be read throws YXOLiteException naming its line.
const std::vector<UnitListSet>& unitListSets();
// The lists of a unit code, or null.
const UnitListSet* unitListSet(const std::string& code);
// Reads the text of a lists file of the unit code (the format of resources/README.md).
UnitListSet readUnitListSet(const std::string& code, std::string_view text);
// The comment list of a unit code ("CommentKVList"); "" for a code without one.
std::string commentListOf(const std::string& code);
// The name of the analyser a unit runs on ("MND-03-07" for "VQ-03-07"); "" when none.
std::string analyserNameOf(const std::string& unitName);

// Every raw-data and result list of every unit type.
const std::vector<UnitDataList>& unitDataLists();
// Every list is in unitDataLists(); these two stay empty for the callers that still ask them.
const std::vector<UnitDataList>& labAndHandheldLists();
const std::vector<UnitDataList>& onlineAndToxLists();

SQLiteDBFacade::TablePtr loadUnitDataList(SQLiteDBFacade& facade, const UnitDataList& list, const VariantList& params);
int saveUnitDataList(SQLiteDBFacade& facade, const UnitDataList& list, DataTable* table);
// The MeasurementList of `measurementParams` and the list `listName` over the same range, read
// by one statement: row i of the list belongs to measurement i (null cells where it has no
// row). False, both left as they were, when the two cannot be read so (a list of only the
// measurements with a row or in no order, a result channel, an open start or end, two rows
// at one time, no such unit data list) or the statement fails: load them one by one then.
bool loadMeasurementsWithList(SQLiteDBFacade& facade, SQLiteDBConnection& connection,
                              const VariantList& measurementParams, const std::string& listName,
                              SQLiteDBFacade::TablePtr& measurements, SQLiteDBFacade::TablePtr& list);

// Adds the lists and their aliases to the facade's dispatch.
void registerLists(SQLiteDBFacade& facade, const std::vector<UnitDataList>& lists);
// A measurement creator for a saver: the measurement takes the row's first-data flag (false when
// it has none) and its delay to the unit's latest earlier measurement (999999 for the first).
void createMeasurementWithDelay(dbdetail::SaverFrame& frame, int row, const Variant& unitId,
                                const std::string& message);
// Adds the tox test's own lists (mapping, measurement types, related measurements, results by
// measurement type).
void registerVeqtalQueries(SQLiteDBFacade& facade);

}  // namespace unitlists
