/*
 * Turns one record into a row of (column name, value) pairs, in the order of the add calls.
 * kvfUnitFamily picks the entry for a device kind and its capability bits, and that entry carries
 * the row builder along with the unit's naming and parameter list kind. Every builder returns an
 * empty row for an index outside the records. Optional readings that are missing, marked by NaN,
 * -1 or NoPosition, leave their column out, so rows of one family can differ in length. The last
 * functions build the unit name and the comment pairs.
 */
#include "import/KvfRawDataRows.h"

#include <cmath>
#include <cstdio>

namespace {

// NaN marks a missing reading and compares unequal even to itself, hence isnan.
bool present(double v) { return !std::isnan(v); }
// One missing coordinate is enough to drop both columns.
bool hasPosition(const KVFRecord& r) {
    return r.longitude != KVFRecord::NoPosition && r.latitude != KVFRecord::NoPosition;
}

std::string indexed(std::string_view prefix, std::size_t i, std::string_view suffix = {}) {
    std::string name(prefix);
    name += std::to_string(i);
    name += suffix;
    return name;
}
// led<l>_<middle>det<d> with l = k mod 8, d = k div 8.
std::string ledDet(std::size_t k, std::string_view middle) {
    // The middle part brings its own trailing underscore: k = 11 with "f_" gives led3_f_det1, with
    // an empty middle led3_det1.
    return indexed("led", k % 8, "_" + std::string(middle) + "det" + std::to_string(k / 8));
}

// Collects the columns of one row; the order of the calls is the order of the columns. Names are
// not checked for duplicates.
class Row {
public:
    void add(std::string name, double v) { m_row.emplace_back(std::move(name), Variant(v)); }
    void addInt(std::string name, std::int32_t v) { m_row.emplace_back(std::move(name), Variant(v)); }
    void addIfPresent(std::string name, double v) {
        if (present(v)) add(std::move(name), v);
    }
    void addPosition(const KVFRecord& r) {
        if (!hasPosition(r)) return;
        add("raw_longitude", r.longitude);
        add("raw_latitude", r.latitude);
    }
    void addAuxdata(const KVFRecord& r) {
        for (std::size_t i = 0; i < r.auxdata.size(); ++i) addIfPresent(indexed("raw_auxdata", i), r.auxdata[i]);
    }
    // Moves the list out, so this has to be the last call on a row.
    NamedValueList take() { return std::move(m_row); }

private:
    NamedValueList m_row;
};

// The fields of the analyser rows that come before the channels.
void addAnalyserTimes(Row& row, const KVFRecord& r) {
    row.add("datetime_f", r.datetime);
    row.addIfPresent("datetime_f0", r.datetime_f0);
    row.addIfPresent("datetime_fm", r.datetime_fm);
    row.addIfPresent("datetime_trans", r.datetime_trans);
    // Here -1 stands for no value, so the column is left out; any other code, 0 included, is kept.
    if (r.hardwareerror != -1) row.addInt("hardwareerror", r.hardwareerror);
}

void addAnalyserTemperatures(Row& row, const KvfFileImage& image, const KVFRecord& r) {
    row.add("templed", r.templed);
    row.add("tempsens", r.tempsens);
    // The sample temperature needs dataflags bit 0x4, and capability 0x1000, the lab analyser bit
    // in determineDeviceKind, suppresses it.
    if ((image.dataflags & 0x4) && !(image.capabilities & 0x1000)) row.add("sampletemp", r.sampletemp);
}

}  // namespace

NamedValueList buildKavrelscopeRawDataRow(const KvfFileImage& image, int index) {
    if (!image.hasRecord(index)) return {};
    const KVFRecord r = image.records[static_cast<std::size_t>(index)];
    Row row;
    row.add("datetime", r.datetime);
    row.add("pressure", r.pressure);
    for (std::size_t i = 0; i < 8; ++i) {
        // Only the column is dropped; the others keep their numbers, so such a row starts its
        // channels at led1.
        if (i == 0 && (image.dataflags & 0x2)) continue;
        row.add(indexed("led", i), r.channel[i]);
    }
    row.add("templed", r.templed);
    row.add("tempsens", r.tempsens);
    if (image.dataflags & 0x4) row.add("sampletemp", r.sampletemp);
    row.addPosition(r);
    // The raw-data column holds bar, as the instrument's lines deliver it.
    row.addIfPresent("airpressure", r.airpressureInMbar ? r.airpressure / 1000.0 : r.airpressure);
    if (r.airpressurefromfirstdata != -1) row.add("airpressurefromfirstdata", r.airpressurefromfirstdata);
    row.addAuxdata(r);
    return row.take();
}

NamedValueList buildHadrellRawDataRow(const KvfFileImage& image, int index) {
    if (!image.hasRecord(index)) return {};
    const KVFRecord r = image.records[static_cast<std::size_t>(index)];
    Row row;
    row.add("datetime", r.datetime);
    row.add("pressure", r.pressure);
    // Channels 0 to 7 belong to det0 and 8 to 15 to det1: channel 9 becomes led1_det1.
    for (std::size_t k = 0; k < 16; ++k) row.add(ledDet(k, ""), r.channel[k]);
    row.add("templed", r.templed);
    row.add("tempsens", r.tempsens);
    if (image.dataflags & 0x4) row.add("sampletemp", r.sampletemp);
    row.addPosition(r);
    row.addAuxdata(r);
    return row.take();
}

NamedValueList buildAnalyserRawDataRow(const KvfFileImage& image, int index) {
    if (!image.hasRecord(index)) return {};
    const KVFRecord r = image.records[static_cast<std::size_t>(index)];
    Row row;
    addAnalyserTimes(row, r);
    if (r.rawchannel != -1) row.addInt("raw_channel", r.rawchannel);
    for (std::size_t i = 0; i < 8; ++i) {
        row.add(indexed("led", i, "_f"), r.channel[i]);
        // The time of a measurement decides for its whole block: with datetime_f0 NaN no _f0
        // column appears, while with a time present even a NaN value is written. Columns are
        // interleaved by index: led0_f, led0_f0, raw_conc0_fm, led0_trans, then led1_f.
        if (present(r.datetime_f0)) row.add(indexed("led", i, "_f0"), r.f0det[i]);
        if (present(r.datetime_fm)) row.add(indexed("raw_conc", i, "_fm"), r.fm[i]);
        if (present(r.datetime_trans)) row.add(indexed("led", i, "_trans"), r.trans[i]);
    }
    addAnalyserTemperatures(row, image, r);
    return row.take();
}

NamedValueList buildTwoDetectorAnalyserRawDataRow(const KvfFileImage& image, int index) {
    if (!image.hasRecord(index)) return {};
    const KVFRecord r = image.records[static_cast<std::size_t>(index)];
    Row row;
    addAnalyserTimes(row, r);
    for (std::size_t k = 0; k < 16; ++k) {
        row.add(ledDet(k, "f_"), r.channel[k]);
        if (present(r.datetime_f0)) row.add(ledDet(k, "f0_"), r.f0det[k]);
        // The loop runs over 16 channels, but the fm values end at index 11 and the trans values
        // at index 7.
        if (present(r.datetime_fm) && k < 12) row.add(indexed("raw_conc", k, "_fm"), r.fm[k]);
        if (present(r.datetime_trans) && k < 8) row.add(indexed("led", k, "_trans"), r.trans[k]);
        // fmdet has no time of its own to test, so its first element decides for all 16 columns.
        if (present(r.fmdet[0])) row.add(ledDet(k, "fm_"), r.fmdet[k]);
    }
    addAnalyserTemperatures(row, image, r);
    // Unlike in the one-detector row, raw_channel follows the temperatures and needs capabilities2
    // bit 0x4 or 0x8, the bits that select brund and wz among the online analysers.
    if ((image.capabilities2 & 0xC) != 0 && r.rawchannel != -1) row.addInt("raw_channel", r.rawchannel);
    row.addIfPresent("datetime_shutter", r.datetime_shutter);
    return row.take();
}

NamedValueList buildWezzitRawDataRow(const KvfFileImage& image, int index) {
    return buildTwoDetectorAnalyserRawDataRow(image, index);
}

NamedValueList buildBrundelRawDataRow(const KvfFileImage& image, int index) {
    return buildTwoDetectorAnalyserRawDataRow(image, index);
}

NamedValueList buildWendrikRawDataRow(const KvfFileImage& image, int index) {
    if (!image.hasRecord(index)) return {};
    const KVFRecord r = image.records[static_cast<std::size_t>(index)];
    Row row;
    row.add("datetime", r.datetime);
    // The transmission field serves both handhelds under different names: raw_turb here,
    // raw_reflect for the Gowrin.
    row.add("raw_turb", r.transmission);
    // Depth and the totals below are results of postProcessRead, which has to run before this row
    // is built.
    row.add("raw_depth", r.depth);
    for (std::size_t i = 0; i < 4; ++i) row.add(indexed("led", i), r.channel[i]);
    row.add("raw_conc0", r.conc[0]);
    row.add("raw_cellcount0", r.conc[4]);  // where the Wendrik keeps the cell count of class 0
    row.add("raw_conctotal", r.conctotal);
    row.add("raw_cellcounttotal", r.cellcounttotal);
    row.add("tempsens", r.tempsens);
    row.addPosition(r);
    return row.take();
}

NamedValueList buildGowrinRawDataRow(const KvfFileImage& image, int index) {
    if (!image.hasRecord(index)) return {};
    const KVFRecord r = image.records[static_cast<std::size_t>(index)];
    Row row;
    row.add("datetime", r.datetime);
    row.add("raw_reflect", r.transmission);
    for (std::size_t i = 0; i < 4; ++i) row.add(indexed("led", i), r.channel[i]);
    // Concentrations and their total come first, then cell counts and theirs; computeTotals forms
    // both totals from these same three classes.
    for (std::size_t c = 0; c < 3; ++c) row.add(indexed("raw_conc", c), r.conc[c]);
    row.add("raw_conctotal", r.conctotal);
    for (std::size_t c = 0; c < 3; ++c) row.add(indexed("raw_cellcount", c), r.cellcount[c]);
    row.add("raw_cellcounttotal", r.cellcounttotal);
    row.add("tempsens", r.tempsens);
    row.addPosition(r);
    return row.take();
}

// The entries are built on the first call and live until the program ends, so callers may keep the
// reference. deviceKind has to be settled by determineDeviceKind beforehand.
const KvfUnitFamily& kvfUnitFamily(std::int32_t deviceKind, std::int32_t capabilities2) {
    using P = KvfParameterList;
    static const KvfUnitFamily kv{"kv", "KV", 100, "RawDataKVList", "CommentKVList", buildKavrelscopeRawDataRow, P::Kavrelscope};
    static const KvfUnitFamily hdr{"hdr", "HDR", 100, "RawDataHDRList", "CommentHDRList", buildHadrellRawDataRow, P::Hadrell};
    static const KvfUnitFamily wz{"wz", "WZ", 100, "RawDataWZList", "CommentWZList", buildWezzitRawDataRow, P::MemoryOnly};
    static const KvfUnitFamily brund{"brund", "BRUND", 100, "RawDataBRUNDList", "CommentBRUNDList", buildBrundelRawDataRow, P::MemoryOnly};
    static const KvfUnitFamily yxo{"yxo", "YXO", 100, "RawDataYXOList", "CommentYXOList", buildAnalyserRawDataRow, P::Kavrelscope};
    static const KvfUnitFamily nqu{"nqu", "NQU", 100, "RawDataNQUList", "CommentNQUList", buildTwoDetectorAnalyserRawDataRow, P::MemoryOnly};
    static const KvfUnitFamily mnd{"mnd", "MND", 100, "RawDataMNDList", "CommentMNDList", buildAnalyserRawDataRow, P::Kavrelscope};
    static const KvfUnitFamily wd{"wd", "WD", 1000, "RawDataWDList", "CommentWDList", buildWendrikRawDataRow, P::Handheld};
    static const KvfUnitFamily gw{"gw", "GW", 1000, "RawDataGWList", "CommentGWList", buildGowrinRawDataRow, P::Handheld};
    switch (deviceKind) {
        case KvfKindWendrik: return wd;
        case KvfKindGowrin: return gw;
        case KvfKindLabAnalyser: return (capabilities2 & 0x2) ? nqu : mnd;
        case KvfKindOnlineAnalyser:
            // Bit 0x8 is tested first, so a unit with both 0x8 and 0x4 is a wz.
            if (capabilities2 & 0x8) return wz;
            return (capabilities2 & 0x4) ? brund : yxo;
        // Takes the probes and also any kind not listed above.
        default: return (capabilities2 & 0x1) ? hdr : kv;
    }
}

std::string kvfUnitName(const KvfFileImage& image) {
    const KvfUnitFamily& family = kvfUnitFamily(image);
    const auto serial = static_cast<unsigned>(image.serial);
    const std::string prefix(family.namePrefix);
    char text[40];
    // The padding follows the divisor, so the remainder keeps its leading zeros: serial 1205 ends
    // in 12-05 with divisor 100 and in 01-205 with 1000. The widths are minimums, so a larger
    // quotient is printed in full.
    std::snprintf(text, sizeof text, family.serialDivisor == 1000 ? "%s-%02u-%03u" : "%s-%02u-%02u",
                  prefix.c_str(), serial / family.serialDivisor, serial % family.serialDivisor);
    return text;
}

NamedValueList commentsToValueList(const std::map<std::string, Variant>& comments) {
    // The pairs come out sorted by key, the order of the map.
    return NamedValueList(comments.begin(), comments.end());
}

NamedValueList buildImportComments(const std::string& fileName, const std::string& comment,
                                   const std::map<std::string, Variant>& commentFields) {
    // File name and comment text take precedence over the fields, which are used only when both
    // are empty. "a.dat" with "lake" gives one entry, comment0 = "a.dat (lake)".
    if (!fileName.empty() && !comment.empty()) return {{"comment0", Variant(fileName + " (" + comment + ")")}};
    if (!comment.empty()) return {{"comment0", Variant(comment)}};
    if (!fileName.empty()) return {{"comment0", Variant(fileName)}};
    return commentsToValueList(commentFields);
}
