#pragma once
// The byte layout of a kvf data file and the limits that the reader and the inspector share.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvf {

// "Kavrelscope Data File" and its zero byte.
inline constexpr std::string_view Magic{"Kavrelscope Data File\0", 22};
// The first bytes of an SQLite database file, named in the error when such a file is offered.
inline constexpr std::string_view SQLiteMagic{"SQLite format 3\0", 16};

enum Tag : std::int32_t {
    TagRecordList = 1,
    TagHeader = 2,
    TagSensorCalibration = 3,
    TagAlgaeClasses = 4,
    TagLedInterval = 5,
    TagDataFlags = 6,
    TagSampleTempCalibration = 7,
    TagSampleTemps = 8,
    TagComment = 9,
    TagClassExclusion = 10,
    TagCapabilities = 11,
    TagLedOffsetsYs = 12,
    TagExtParaArea = 13,
    TagDataError = 14,
    TagPositions = 15,
    TagLongRecordList = 16,
    TagTwoDetector = 17,
    TagAirPressures = 18,
    Tag19 = 19,
    TagAuxValues = 20,
};
inline constexpr std::int32_t FirstTag = 1;
inline constexpr std::int32_t LastTag = 20;

// Fixed body sizes and per-entry sizes.
inline constexpr std::size_t RecordSize = 176;          // tag 1
inline constexpr std::size_t LongRecordSize = 620;      // tag 16
inline constexpr std::size_t HeaderFixedSize = 45;      // tag 2 without its text
inline constexpr std::size_t HeaderTextLengthOffset = 37;
inline constexpr std::size_t SensorCalibrationSize = 312;
inline constexpr int AlgaeClassEntries = 8;
inline constexpr std::size_t AlgaeClassFixedSize = 144;  // tag 4 entry without its name
inline constexpr std::size_t SampleTempCalibrationSize = 12;
inline constexpr std::size_t SampleTempSize = 8;
inline constexpr std::size_t ClassExclusionSize = 32;
inline constexpr std::size_t LedOffsetsYsSize = 64;
inline constexpr std::size_t DataErrorSize = 68;
inline constexpr std::size_t PositionSize = 16;
inline constexpr std::size_t TwoDetectorBlockSize = 5920;
inline constexpr std::size_t AirPressureSize = 12;
inline constexpr std::size_t AuxValuesSize = 40;
inline constexpr std::size_t ExtParaAreaSize = 2048;

// What a reader and the inspector accept; a value outside is a malformed file.
struct Limits {
    // Texts (header, class names, comment): byte count, 0 meaning an empty text.
    static constexpr std::int32_t MaxTextLength = 3999;
    // Entries of one record block.
    static constexpr std::int32_t MaxRecordCount = 100000;
    // Whole file; a larger file cannot be a kvf file within the other limits.
    static constexpr std::uint64_t MaxFileSize = 256ull * 1024 * 1024;
};

}  // namespace kvf
