#pragma once
// The file beside a database that keeps the results the program could not store in it,
// "<database>.refused.txt". A new file begins with a line that says what it is (it starts with
// "#"); each record after it is one line of fields separated by tabs:
//
//   time  family  unit type  unit  reason  result  comment...
//
// time: when the result was measured, "YYYY-MM-DD hh:mm:ss.t" (empty when unknown); family:
// the device family ("probe", "fishtank", ...); unit type: its code ("kv"); unit: the
// instrument's name; reason: why it was not stored, in the program's language; result: the
// result as the instrument sent it (or as the family keeps it); comments: one field each,
// "name=value". In every field a backslash, tab, line end or other control byte is written
// as "\\", "\t", "\n", "\r" or "\xHH", so that each record reads back whole.
//
// The file is only ever replaced whole: its new content is written to a file beside it,
// synced and renamed over it, so that a kill or a power loss leaves the former file or the
// new one, never half a record.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class RefusedResults {
public:
    struct Record {
        double time = 0.0;  // OLE date; 0: unknown
        std::string family;
        std::string unitType;
        std::string unit;
        std::string reason;
        std::string result;
        std::vector<std::pair<std::string, std::string>> comments;
        bool operator==(const Record&) const = default;
    };

    // "<database>.refused.txt".
    static std::string fileOf(const std::string& database);
    // The database whose file `file` is (`file` itself when it is no such name).
    static std::string databaseOf(const std::string& file);
    // The record as its line in the file, without the line end.
    static std::string format(const Record& record);
    // A record line read back; none for the first line, an empty line, or a line with fewer
    // fields than a record has.
    static std::optional<Record> parse(const std::string& line);
    // "2026-03-01 12:34:56.7"; empty for a time outside the calendar.
    static std::string timeText(double oleDate);
    // The line that begins a new file for `database`.
    static std::string header(const std::string& database);

    // Adds `records` (formatted lines) to `file`, which is then replaced whole as said above.
    // A file without its first line (written by an earlier version) keeps its lines as they
    // are, and the first line goes before the records added. False, with the system's reason in `error`, when the new file could not be written
    // (a full disk, a file-size limit, a folder that cannot be written); `file` is then as it
    // was.
    static bool append(const std::string& file, const std::vector<std::string>& records, std::string* error = nullptr);

    // The records of a file, in order (lines of an earlier version, before the first line, and
    // lines that are no record as results only).
    static std::vector<Record> read(const std::string& file);
    // How many records a file holds (0 when there is none).
    static std::size_t count(const std::string& file);
};
