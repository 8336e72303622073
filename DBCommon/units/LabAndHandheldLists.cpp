// The raw-data and result lists of the laboratory analysers (Mendalor, Nequira), the handhelds
// (Wendrik, Gowrin) and the fish-tank monitor (Jaxtern), one entry per list.

#include "DBCommon/units/UnitDataLists.h"

namespace unitlists {
namespace {

// led0<infix> to led7<infix> for one measurement kind, e.g. "_f" or "_f0_det1".
ValueColumns leds(const std::string& infix) { return series("led", 0, 7, infix); }

// The column list drives both directions: the loader selects these columns in this order, and the
// saver writes them in updates and inserts. Each reading time stands ahead of the eight values
// taken with it. Being rowsOnly, the list leaves out measurements that have no raw data, even when
// an outer join is asked for.
UnitDataList mendalorRawData() {
    return {.name = "RawDataMNDList",
            .table = "T_RawData_MND",
            .key = "ID_RawData",
            .columns = concat({doubles({"datetime_f"}), leds("_f"), doubles({"datetime_f0"}), leds("_f0"),
                               doubles({"datetime_fm"}), series("raw_conc", 0, 7, "_fm"), doubles({"datetime_trans"}),
                               leds("_trans"), doubles({"humidity", "templed", "tempsens", "hardwareerror"})}),
            .rowsOnly = true,
            .newMeasurementFlag = NewMeasurementFlag::True};
}

// Not marked rowsOnly, so an outer load keeps measurements that have no result yet, with nulls in
// these columns. A result saved for a time without a measurement creates one whose first-data flag
// is true.
UnitDataList mendalorResults() {
    return {.name = "ResultMNDList",
            .table = "T_Result_MND",
            .key = "ID_Result",
            .columns = concat({series("conc", 0, 7, "_f"), series("conc", 0, 7, "_f0"), series("conc", 0, 7, "_fm"),
                               series("genty", 0, 7), series("trans", 0, 7),
                               doubles({"chisquare_f", "chisquare_f0", "chisquare_fm", "conctotal", "concactive"}),
                               series("cellcount", 0, 7, "_f"), series("cellcount", 0, 7, "_f0"),
                               series("cellcount", 0, 7, "_fm"),
                               doubles({"cellcounttotal", "gentyaverage", "transaverage"})}),
            .newMeasurementFlag = NewMeasurementFlag::True};
}

// The two detectors of one Nequira measurement kind.
ValueColumns detectors(const std::string& kind) {
    // Gives sixteen columns, the eight of detector 0 before the eight of detector 1. The kind
    // comes without its underscore: "f" leads from led0_f_det0 to led7_f_det1.
    return concat({leds("_" + kind + "_det0"), leds("_" + kind + "_det1")});
}

// datetime_f is required, so an update reads it strictly, while an insert accepts a row without
// it. The fm detectors stand at the end, apart from the other fm values. A measurement created for
// such a row gets a null first-data flag.
UnitDataList nequiraRawData() {
    return {.name = "RawDataNQUList",
            .table = "T_RawData_NQU",
            .key = "ID_RawData",
            .columns = concat({required("datetime_f"), detectors("f"), doubles({"datetime_f0"}), detectors("f0"),
                               doubles({"datetime_fm"}), series("raw_conc", 0, 11, "_fm"),
                               doubles({"datetime_trans"}), leds("_trans"),
                               doubles({"humidity", "templed", "tempsens"}), integers({"hardwareerror"}),
                               detectors("fm")}),
            .rowsOnly = true,
            .newMeasurementFlag = NewMeasurementFlag::Null};
}

UnitDataList nequiraResults() {
    // Kept apart because both the main list and its alias use these columns. The read-only mark on
    // cellcounttotal shapes only the column description given to the loaded table; a save still
    // writes the column under either name.
    ValueColumns cellCounts = concat({series("cellcount", 0, 11, "_f"), series("cellcount", 0, 11, "_f0"),
                                      series("cellcount", 0, 11, "_fm"), readOnly(doubles({"cellcounttotal"}))});
    // The first-data flag is in the table for new rows to fill but is selected as null, so a
    // loaded row does not show the stored flag. Under the alias name an update writes the cell
    // counts alone, and since its inserts are empty, a new row fails with the refusal text.
    return {.name = "ResultNQUList",
            .table = "T_Result_NQU",
            .key = "ID_Result",
            .columns = concat({series("conc", 0, 11, "_f"), series("conc", 0, 11, "_f0"),
                               series("conc", 0, 11, "_fm"), series("genty", 0, 11), series("trans", 0, 7),
                               doubles({"chisquare_f", "chisquare_f0", "chisquare_fm", "conctotal", "concactive",
                                        "gentyaverage", "transaverage"}),
                               cellCounts, notLoaded(firstDataFlag())}),
            .aliases = {{.name = "ResultNQUCellCountList",
                         .updates = names(cellCounts),
                         .inserts = {},
                         .refusal = "Datenobjekt 'ResultNQUCellcountList' noch nicht vollständig implementiert."}},
            .newMeasurementFlag = NewMeasurementFlag::Row};
}

// The flag is held in a double column here, so rowFlag turns 1.0 back into the integer 1 before a
// new measurement gets it.
UnitDataList wendrikRawData() {
    return {.name = "RawDataWDList",
            .table = "T_RawData_WD",
            .key = "ID_RawData",
            .columns = concat({required("datetime"), series("led", 0, 3),
                               doubles({"raw_turb", "raw_conc0", "raw_conctotal", "raw_cellcount0",
                                        "raw_cellcounttotal", "tempsens", "raw_depth"}),
                               firstDataFlag(Variant::Double), doubles({"raw_longitude", "raw_latitude"})}),
            .rowsOnly = true,
            .newMeasurementFlag = NewMeasurementFlag::Row};
}

// With orderRanges off, a range is read without an order clause, so callers can't count on rows
// sorted by time. loadMeasurementsWithList also declines this list for that reason.
UnitDataList wendrikResults() {
    return {.name = "ResultWDList",
            .table = "T_Result_WD",
            .key = "ID_Result",
            .columns = concat({doubles({"depth", "turb", "conc0", "conctotal", "cellcount0", "cellcounttotal"}),
                               firstDataFlag(Variant::Double), doubles({"longitude", "latitude"})}),
            .orderRanges = false,
            .newMeasurementFlag = NewMeasurementFlag::Row};
}

// The flag may stand anywhere among the columns, since it is read from the measurement and left
// out of the writes to this table. RowOrFalse makes a row without a flag create its measurement
// with false instead of null.
UnitDataList gowrinRawData() {
    return {.name = "RawDataGWList",
            .table = "T_RawData_GW",
            .key = "ID_RawData",
            .columns = concat({doubles({"datetime"}), series("led", 0, 3), doubles({"raw_reflect"}),
                               series("raw_conc", 0, 2), doubles({"raw_conctotal"}), series("raw_cellcount", 0, 2),
                               doubles({"raw_cellcounttotal", "tempsens", "raw_longitude", "raw_latitude"}),
                               firstDataFlag()}),
            .rowsOnly = true,
            .newMeasurementFlag = NewMeasurementFlag::RowOrFalse};
}

// Three classes, 0 to 2, for both the concentrations and the cell counts, each followed by its
// total. Ranges come unordered, as with the Wendrik results.
UnitDataList gowrinResults() {
    return {.name = "ResultGWList",
            .table = "T_Result_GW",
            .key = "ID_Result",
            .columns = concat({doubles({"reflect"}), series("conc", 0, 2), doubles({"conctotal"}),
                               series("cellcount", 0, 2), doubles({"cellcounttotal", "longitude", "latitude"}),
                               firstDataFlag()}),
            .orderRanges = false,
            .newMeasurementFlag = NewMeasurementFlag::RowOrFalse};
}

// The first series gives 64 integer columns, lb0 to lb63. The empty infix leaves the number at the
// end of the name, and the type is passed because these are not doubles.
UnitDataList jaxternRawData() {
    return {.name = "RawDataJXList",
            .table = "T_RawData_JX",
            .key = "ID_RawData",
            .columns = concat({series("lb", 0, 63, {}, Variant::Int),
                               doubles({"raw_temperature", "raw_flowrate", "raw_heating", "raw_heatingintegral"}),
                               integers({"raw_hardwarestat", "raw_feeding", "raw_opmode", "ticks"}),
                               doubles({"raw_toprowcoverage"})}),
            .rowsOnly = true,
            .newMeasurementFlag = NewMeasurementFlag::Null};
}

// There is no first-data flag among these columns, so a measurement created for a result gets a
// null flag whatever the row holds. The alarm and state columns are integers, and a text in one of
// them must still read as a number to be saved.
UnitDataList jaxternResults() {
    return {.name = "ResultJXList",
            .table = "T_Result_JX",
            .key = "ID_Result",
            .columns = concat({doubles({"activity", "specificactivity", "toprowcoverage"}), series("row", 0, 7),
                               doubles({"temperature", "flowrate", "heating", "heatingintegral"}),
                               integers({"toxalarm", "hardwarestat", "flowalarm", "dooralarm", "levelalarm",
                                         "feeding", "opmode"})}),
            .newMeasurementFlag = NewMeasurementFlag::Null};
}

}  // namespace

// The vector is built on the first call and stays unchanged, so its elements keep their addresses
// for the rest of the program. That matters because registerLists captures lists by reference and
// rulesFor keys its cache by a list's address.
const std::vector<UnitDataList>& labAndHandheldLists() {
    static const std::vector<UnitDataList> lists = {
        mendalorRawData(), mendalorResults(), nequiraRawData(), nequiraResults(), wendrikRawData(),
        wendrikResults(),  gowrinRawData(),   gowrinResults(),  jaxternRawData(), jaxternResults(),
    };
    return lists;
}

}  // namespace unitlists
