#pragma once
// The instrument family of an image (unit, lists, row builder) and the raw-data rows that an
// import hands to the import model: one row of (column name, value) per record.
//
// Absent values are left out of a row rather than written as null: NaN for the optional doubles,
// -1 for the int32 values, 1000.0 for the position.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "DBCommon/Variant.h"
#include "import/KvfFileImage.h"

// Rows for the record at `index`; an empty row for an index outside the records.
NamedValueList buildKavrelscopeRawDataRow(const KvfFileImage& image, int index);
NamedValueList buildHadrellRawDataRow(const KvfFileImage& image, int index);
NamedValueList buildAnalyserRawDataRow(const KvfFileImage& image, int index);
NamedValueList buildTwoDetectorAnalyserRawDataRow(const KvfFileImage& image, int index);
NamedValueList buildWezzitRawDataRow(const KvfFileImage& image, int index);
NamedValueList buildBrundelRawDataRow(const KvfFileImage& image, int index);
NamedValueList buildWendrikRawDataRow(const KvfFileImage& image, int index);
NamedValueList buildGowrinRawDataRow(const KvfFileImage& image, int index);

using KvfRowBuilder = NamedValueList (*)(const KvfFileImage&, int);

// Which parameter list describes the family's parameter set.
enum class KvfParameterList {
    Kavrelscope,  // built-in list of the header, settings and classes, or the parameter memory
    Hadrell,      // built-in two-detector list, or the parameter memory
    MemoryOnly,   // the parameter memory, or nothing
    Handheld,     // the handheld lists
};

struct KvfUnitFamily {
    std::string_view unitTypeCode;  // "kv"
    std::string_view namePrefix;    // "KV"
    unsigned serialDivisor;         // 100, or 1000 for the handhelds
    std::string_view rawDataList;   // "RawDataKVList"
    std::string_view commentList;   // "CommentKVList"
    KvfRowBuilder buildRawDataRow;
    KvfParameterList parameterList;
};

// The family by deviceKind and capabilities2; an unknown kind counts as a probe.
const KvfUnitFamily& kvfUnitFamily(std::int32_t deviceKind, std::int32_t capabilities2);
inline const KvfUnitFamily& kvfUnitFamily(const KvfFileImage& image) {
    return kvfUnitFamily(image.deviceKind, image.capabilities2);
}

// "KV-12-34" from serial 1234; the handhelds keep three digits after the dash ("WD-12-034").
std::string kvfUnitName(const KvfFileImage& image);

// One pair per map entry, in the map's order.
NamedValueList commentsToValueList(const std::map<std::string, Variant>& comments);

// The comment row of an import: "comment0" from the file name and the file's comment, or, when
// both are empty, the given comment fields; empty when there is nothing.
NamedValueList buildImportComments(const std::string& fileName, const std::string& comment,
                                   const std::map<std::string, Variant>& commentFields);
