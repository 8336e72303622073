#pragma once
// Loaders and savers of the lists every database has.

#include <initializer_list>
#include <string>
#include <vector>

#include "DBCommon/SQLiteDBFacade.h"

namespace dbdetail {

using TablePtr = SQLiteDBFacade::TablePtr;

struct Column {
    const char* name;
    int type;
    bool writable = false;
};

// A new table of the facade with list name, SELECT text, bound values and columns.
TablePtr makeTable(SQLiteDBFacade& f, const std::string& listName, const std::string& sql, VariantList binds,
                   const std::vector<Column>& columns);

// Parameter i when given, else null.
const Variant* param(const VariantList& p, std::size_t i);

// A numeric parameter as the number it stands for (a text that reads as a number becomes a
// double, an int a double); other values unchanged.
Variant asNumber(const Variant& v);
// A parameter text bound as the number it reads as, else as the text.
inline Variant textAsNumber(const std::string& text) { return asNumber(Variant(text)); }

TablePtr loadCoUnitList(SQLiteDBFacade&, const VariantList&);
TablePtr loadUnitList(SQLiteDBFacade&, const VariantList&);
int saveUnitList(SQLiteDBFacade&, DataTable*);
TablePtr loadMeasurementList(SQLiteDBFacade&, const VariantList&);
// The parts of the MeasurementList's SELECT: "select " columns channelColumn, from, where,
// " order by DateTime" order; `binds` in that order. `columns` are the list's columns, the
// channel column is read but not kept.
struct MeasurementQuery {
    std::string columns, channelColumn, from, where, order;
    VariantList binds;
    bool bothBounds = false;  // the start and the end time are both in force
    bool channel = false;     // one result channel only
};
MeasurementQuery measurementListQuery(const VariantList& params);
const std::vector<Column>& measurementListColumns();
int saveMeasurementList(SQLiteDBFacade&, DataTable*);
TablePtr loadSessionList(SQLiteDBFacade&, const VariantList&);

TablePtr loadPatchLogList(SQLiteDBFacade&, const VariantList&);
int savePatchLogList(SQLiteDBFacade&, DataTable*);
TablePtr loadPatchResultList(SQLiteDBFacade&, const VariantList&);
TablePtr loadVersionList(SQLiteDBFacade&, const VariantList&);
int saveVersionList(SQLiteDBFacade&, DataTable*);

TablePtr loadCurrentLanguageList(SQLiteDBFacade&, const VariantList&);
int saveCurrentLanguageList(SQLiteDBFacade&, DataTable*);
TablePtr loadBlacklistList(SQLiteDBFacade&, const VariantList&);
int saveBlacklistList(SQLiteDBFacade&, DataTable*);

TablePtr loadCoParameterValueList(SQLiteDBFacade&, const VariantList&);
TablePtr loadCoParameterSetList(SQLiteDBFacade&, const VariantList&);
TablePtr loadCoParameterTemplateList(SQLiteDBFacade&, const VariantList&);
int saveCatalogueList(SQLiteDBFacade&, DataTable*);
TablePtr loadCoViewPropertyList(SQLiteDBFacade&, const VariantList&);
int saveCoViewPropertyList(SQLiteDBFacade&, DataTable*);

TablePtr loadParameterValueList(SQLiteDBFacade&, const VariantList&);
int saveParameterValueList(SQLiteDBFacade&, DataTable*);
TablePtr loadParameterSetList(SQLiteDBFacade&, const VariantList&);
int saveParameterSetList(SQLiteDBFacade&, DataTable*);
int insertParameter(SQLiteDBFacade&, DBConnection*, const Variant& setId, const Variant& name, const Variant& value);

TablePtr loadFittingList(SQLiteDBFacade&, const VariantList&);
int saveFittingList(SQLiteDBFacade&, DataTable*);

// The comment lists of the unit types, from their resources (unitlists::unitListSets()).
struct CommentUnit {
    std::string code;
    std::string listName;
    std::string table;
    std::string channelTable;  // empty when the unit has no result channels
};
const std::vector<CommentUnit>& commentUnits();
TablePtr loadCommentList(SQLiteDBFacade&, const VariantList&, const std::string& unitCode);
int saveCommentList(SQLiteDBFacade&, DataTable*);

// Creates the measurement of a data row that has none yet, through "MeasurementList".
class SaverFrame;
void createMeasurement(SaverFrame& frame, int row, const std::string& timeColumn, const std::string& unitColumn,
                       bool withFirstDataFlag, const std::string& failMessage);
// The same with a given first-data flag for lists that have none of their own.
void createMeasurementFlagged(SaverFrame& frame, int row, const std::string& timeColumn,
                              const std::string& unitColumn, const Variant& firstDataFlag,
                              const std::string& failMessage);

}  // namespace dbdetail
