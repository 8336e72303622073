// The raw-data and result lists of the online analysers (Yxolind, Wezzit, Brundel) and the
// tox test's result list, as lists of the unit data-list family.

#include "DBCommon/units/UnitDataLists.h"
#include "DBCommon/units/VeqtalLists.h"

namespace unitlists {
namespace {

// f, f0, fm and transmission readings of the Yxolind: one detector, eight LEDs.
UnitDataList yxoRawData() {
    // Naming raw_channel as the channel column lets the loader's fifth parameter filter on it: a
    // positive number keeps only the rows of that channel. Lists without such a column ignore that
    // parameter.
    return {.name = "RawDataYXOList",
            .table = "T_RawData_YXO",
            .key = "ID_RawData",
            .columns = concat({doubles({"datetime_f"}), series("led", 0, 7, "_f"), doubles({"datetime_f0"}),
                               series("led", 0, 7, "_f0"), doubles({"datetime_fm"}), series("raw_conc", 0, 7, "_fm"),
                               doubles({"datetime_trans"}), series("led", 0, 7, "_trans"),
                               doubles({"humidity", "templed", "tempsens"}),
                               integers({"hardwareerror", "raw_channel"}), doubles({"sampletemp"})}),
            .rowsOnly = true,
            .channelColumn = "raw_channel"};
}

UnitDataList yxoResults() {
    const char* sets[] = {"_f", "_f0", "_fm"};
    ValueColumns conc, cellCounts;
    // Each pass appends eight columns, so the order is conc0_f to conc7_f, then the _f0 set, then
    // the _fm set, 24 in all. The cell counts are built the same way.
    for (const char* s : sets) conc = concat({conc, series("conc", 0, 7, s)});
    for (const char* s : sets) cellCounts = concat({cellCounts, series("cellcount", 0, 7, s)});
    // The channel is an ordinary integer column here, so it is not marked read-only in the loaded
    // table, unlike in the two-detector results.
    return {.name = "ResultYXOList",
            .table = "T_Result_YXO",
            .key = "ID_Result",
            .columns = concat({conc, series("genty", 0, 7), series("trans", 0, 7),
                               doubles({"chisquare_f", "chisquare_f0", "chisquare_fm", "conctotal", "concactive"}),
                               cellCounts, doubles({"cellcounttotal", "gentyaverage", "transaverage"}),
                               integers({"channel"}), series("alarm", 0, 7, {}, Variant::Int),
                               integers({"alarmtotal"})}),
            .channelColumn = "channel"};
}

// Wezzit and Brundel: two detectors, twelve algae classes; the Brundel adds the shutter time.
UnitDataList twoDetectorRawData(const std::string& code, bool shutter) {
    // The set comes with its underscore, so "_f" gives led0_f_det0 to led7_f_det0 and then the
    // same eight for det1.
    auto detectors = [](const std::string& set) {
        return concat({series("led", 0, 7, set + "_det0"), series("led", 0, 7, set + "_det1")});
    };
    // The code is built into both the list name and the table name: "WZ" gives RawDataWZList and
    // T_RawData_WZ. It goes into the SQL as it is, so it must match the ending of an existing
    // table. Without a shutter the empty column set adds nothing to the end of the list.
    return {.name = "RawData" + code + "List",
            .table = "T_RawData_" + code,
            .key = "ID_RawData",
            .columns = concat({required("datetime_f"), detectors("_f"), doubles({"datetime_f0"}), detectors("_f0"),
                               doubles({"datetime_fm"}), series("raw_conc", 0, 11, "_fm"),
                               doubles({"datetime_trans"}), series("led", 0, 7, "_trans"),
                               doubles({"humidity", "templed", "tempsens"}),
                               integers({"hardwareerror", "raw_channel"}), doubles({"sampletemp"}), detectors("_fm"),
                               shutter ? doubles({"datetime_shutter"}) : ValueColumns{}}),
            .rowsOnly = true,
            .channelColumn = "raw_channel"};
}

// The results in table order; the cell-count list writes only the cell counts and takes no
// new rows.
UnitDataList twoDetectorResults(const std::string& code) {
    // Twelve classes in three sets give 36 concentration and 36 cell-count columns. The
    // transmission values stay at eight, as they follow the LEDs and not the classes.
    const char* sets[] = {"_f", "_f0", "_fm"};
    ValueColumns conc, cellCounts;
    for (const char* s : sets) conc = concat({conc, series("conc", 0, 11, s)});
    for (const char* s : sets) cellCounts = concat({cellCounts, series("cellcount", 0, 11, s)});
    const std::string list = "Result" + code;
    // The read-only mark affects only the description of the loaded columns; a save under the main
    // name still writes the total, channel and alarms. The alias updates 37 columns, the cell
    // counts and their total, and its empty insert list is what makes a new row fail with the text
    // given.
    return {.name = list + "List",
            .table = "T_Result_" + code,
            .key = "ID_Result",
            .columns = concat({conc, series("genty", 0, 11), series("trans", 0, 7),
                               doubles({"chisquare_f", "chisquare_f0", "chisquare_fm", "conctotal", "concactive",
                                        "gentyaverage", "transaverage"}),
                               cellCounts,
                               readOnly(concat({doubles({"cellcounttotal"}), integers({"channel"}),
                                                series("alarm", 0, 11, {}, Variant::Int),
                                                integers({"alarmtotal", "alarmfreepc"})}))}),
            .channelColumn = "channel",
            .aliases = {{list + "CellCountList", names(concat({cellCounts, doubles({"cellcounttotal"})})), {},
                         "Datenobjekt '" + list + "CellcountList' noch nicht vollständig implementiert."}}};
}

}  // namespace

// Both two-detector units share their builders and differ only in code and shutter column. The
// vector is built once and its elements stay in place, as needed by users that keep references to
// them.
const std::vector<UnitDataList>& onlineAndToxLists() {
    static const std::vector<UnitDataList> lists = {
        yxoRawData(),
        yxoResults(),
        twoDetectorRawData("WZ", false),
        twoDetectorResults("WZ"),
        twoDetectorRawData("BRUND", true),
        twoDetectorResults("BRUND"),
        veqtalResultList(),
    };
    return lists;
}

}  // namespace unitlists
