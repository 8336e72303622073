// The raw-data and result lists of the units, one entry per list.

#include "DBCommon/units/UnitDataLists.h"

#include "DBCommon/SQLiteDBFacade.h"

namespace unitlists {
namespace {

// The result lists of the probes: all columns, or only the transmission, the depth or the
// cell counts (whose new rows are refused).
UnitDataList probeResults(const std::string& code, int classes) {
    // `classes` is a count, while series() is given a first and a last index: 8 classes pass 0 to
    // 7, 12 pass 0 to 11.
    const int last = classes - 1;
    const std::string list = "Result" + code;
    // Built once and used twice below, in the table's columns and in the CellCountList alias, so a
    // count column added here reaches both.
    ValueColumns cellCounts = concat({series("cellcount", 0, last), doubles({"cellcounttotal"})});
    // The code fills in the names: "KV" gives "ResultKVList" on T_Result_KV. The empty insert list
    // of the cell-count alias is what makes it update-only; the other two name one column for both
    // updates and inserts.
    return {
        .name = list + "List",
        .table = "T_Result_" + code,
        .key = "ID_Result",
        .columns = concat({doubles({"depth"}), series("conc", 0, last), doubles({"trans", "chisquare", "conctotal"}),
                           cellCounts, firstDataFlag(), doubles({"longitude", "latitude"}), series("auxdata", 0, 4)}),
        .aliases = {{list + "TransList", {"trans"}, {"trans"}},
                    {list + "DepthList", {"depth"}, {"depth"}},
                    {list + "CellCountList", names(concat({cellCounts, doubles({"longitude", "latitude"})})), {}}}};
}

}  // namespace

const std::vector<UnitDataList>& unitDataLists() {
    // Column order is part of the contract for readers by position: after the three fixed columns,
    // "datetime" is column 3. KV has its air pressure before raw_auxdata and HDR after it, so an
    // index from one list does not fit the other.
    static const std::vector<UnitDataList> lists = {
        {.name = "RawDataKVList",
         .table = "T_RawData_KV",
         .key = "ID_RawData",
         .columns = concat({required("datetime"), series("led", 0, 7),
                            doubles({"pressure", "templed", "tempsens", "sampletemp"}), firstDataFlag(),
                            doubles({"raw_longitude", "raw_latitude", "airpressure"}),
                            integers({"airpressurefromfirstdata"}), series("raw_auxdata", 0, 4)}),
         .rowsOnly = true},
        probeResults("KV", 8),
        {.name = "RawDataHDRList",
         .table = "T_RawData_HDR",
         .key = "ID_RawData",
         .columns = concat({required("datetime"), series("led", 0, 7, "_det0"), series("led", 0, 7, "_det1"),
                            doubles({"pressure", "templed", "tempsens", "sampletemp"}), firstDataFlag(),
                            doubles({"raw_longitude", "raw_latitude"}), series("raw_auxdata", 0, 4),
                            doubles({"airpressure", "airpressurefromfirstdata"})}),
         .rowsOnly = true},
        probeResults("HDR", 12),
    };
    return lists;
}

}  // namespace unitlists

void registerUnitDataLists(SQLiteDBFacade& facade) {
    unitlists::registerLists(facade, unitlists::unitDataLists());
    unitlists::registerLists(facade, unitlists::labAndHandheldLists());
    unitlists::registerLists(facade, unitlists::onlineAndToxLists());
    // These queries are not UnitDataList descriptors, so registerLists() does not cover them.
    unitlists::registerVeqtalQueries(facade);
}
