#pragma once
// Whole-file reads and writes of settings files in text mode: LF in memory, CR LF on disk
// (a lone LF is accepted on reading).

#include <string>

class LockfileInterface;

enum class FileReadResult { Ok, Missing, Failed };

// Reads the whole file, turning each CR LF into LF.
FileReadResult readTextFile(const std::string& path, std::string& text);

// Writes `text` with each LF written as CR LF and flushes it to the disk; false on any
// failure (the file may then be incomplete).
bool writeTextFile(const std::string& path, const std::string& text);

// Writes the text to path + ".bak" and moves that over `path`; the caller holds the lock.
bool replaceTextFile(LockfileInterface& lock, const std::string& path, const std::string& text);

// Bytes as they stand on disk, without conversion.
FileReadResult readBinaryFile(const std::string& path, std::string& bytes);
bool writeBinaryFile(const std::string& path, const std::string& bytes);
