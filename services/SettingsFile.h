#pragma once
// Whole-file reads and writes of settings files in text mode: LF in memory, CR LF on disk
// (a lone LF is accepted on reading).

#include <cstddef>
#include <string>
#include <string_view>

class LockfileInterface;

enum class FileReadResult { Ok, Missing, Failed };

// No settings, view or history file of the program comes near this; a larger one is refused
// as unreadable instead of being read into memory.
constexpr std::size_t kMaxSettingsFileBytes = std::size_t{64} << 20;

// Reads the whole file, turning each CR LF into LF.
FileReadResult readTextFile(const std::string& path, std::string& text);

// Writes `text` with each LF written as CR LF and flushes it to the disk; false on any
// failure (the file may then be incomplete).
bool writeTextFile(const std::string& path, const std::string& text);

// Writes the text to path + ".bak" and moves that over `path`; the caller holds the lock.
bool replaceTextFile(LockfileInterface& lock, const std::string& path, const std::string& text);

// Bytes as they stand on disk, without conversion; Failed for a file over kMaxSettingsFileBytes.
FileReadResult readBinaryFile(const std::string& path, std::string& bytes);
bool writeBinaryFile(const std::string& path, const std::string& bytes);
// Writes the bytes to a new file beside `path` and moves it over `path` (a link is followed
// to the file it names), so that `path` holds either the old or the whole new text. An
// existing file keeps its permissions; the folder is synced after the rename. False, with
// `path` untouched and errno saying why, on any failure.
bool replaceBinaryFile(const std::string& path, const std::string& bytes);
// Writes all the bytes to `fd`, going on after a short write; false, with errno, on the first
// write that fails.
bool writeWhole(int fd, std::string_view bytes);
// Appends the bytes to a regular file (made when missing). On any failure the file is cut
// back to its old length (a file made here is removed), so it never keeps a part of them.
bool appendBinaryFile(const std::string& path, const std::string& bytes);

// Calls line(number, text) for each line of `text` (numbered from 1, empty ones included;
// one CR before the LF is dropped unless `keepCr`, for a text that readTextFile already
// turned into LF lines, where a CR is part of the value; a last line without LF counts).
template <class Line>
void forEachTextLine(std::string_view text, Line&& line, bool keepCr = false) {
    int number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view l = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!keepCr && !l.empty() && l.back() == '\r') l.remove_suffix(1);
        line(++number, l);
    }
}
