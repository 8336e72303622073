#pragma once
// Parameter dump files (".prm", ".bin") and the check of a dump against a unit's layout before
// it may go to an instrument.

#include <cstddef>
#include <string>

#include "parameters/ParaDumpBuilder.h"

class SchemaListe;

// Larger files are no parameter dumps.
inline constexpr std::size_t MaxParaDumpFileSize = 4u * 1024 * 1024;

// Writes the dump atomically: into a temporary file beside the target, flushed to the disk,
// then renamed over it. On failure the old file is untouched and `error` says why.
[[nodiscard]] bool writeParaDumpFile(const std::string& path, const std::string& dump, std::string* error = nullptr);
// Reads a dump file whole; fails for a missing, unreadable or oversized file.
[[nodiscard]] bool readParaDumpFile(const std::string& path, std::string& dump, std::string* error = nullptr);

// Where the instrument's serial number lies in a parameter image of this size: byte 18 in the
// memory blocks of the probes and analysers (4096, 16384 and 24576 bytes, and 8192 bytes read
// as text lines), byte 1520 in any other image longer than 1521 bytes; -1 when it has none.
int serialOffsetForImage(std::size_t size, int dumpFormat);
// The big-endian serial number at that place, 0 when the image has none.
unsigned serialOfImage(const std::string& image, int dumpFormat);

// Why a parameter image cannot be the memory of a unit with this layout ("" when it can): it
// must hold every entry of the layout, and its size must put the serial number where the
// layout has it.
std::string imageLayoutMismatch(const SchemaListe& layout, std::size_t imageSize, int dumpFormat);

// Reads a dump strictly and checks its image against the layout of the unit code; a refused
// dump carries the reason.
ParaDumpContent checkParaDumpForUnit(const std::string& dump, const std::string& unitType);
