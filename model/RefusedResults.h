#pragma once
// The file beside a database that keeps the results the program could not store in it,
// "<database>.refused.txt". It begins with a line that says what it is, in the language of the
// program that made it (it starts with "#"); each record after it is one line of fields
// separated by tabs:
//
//   time  family  unit type  unit  reason  result  comment...
//
// time: when the result was measured, "YYYY-MM-DD hh:mm:ss.t" (empty when unknown); family:
// the device family ("probe", "fishtank", ...); unit type: its code ("kv"); unit: the
// instrument's name; reason: why it was not stored, in the program's language; result: the
// result as the instrument sent it (or as the family keeps it); comments: one field each,
// "name=value". In every field a backslash, tab, line end or other control byte is written
// as "\\", "\t", "\n", "\r" or "\xHH", and an "=" in a comment's name as "\x3D", so that each
// record reads back whole.
//
// The file is a journal: records are only ever appended, each set-aside writing all of its
// records in one go under an exclusive lock (flock) and syncing them before it lets go, so
// that programs adding at the same moment keep every record. A line without its line end at
// the file's end (a write cut by a kill or a power loss) is no record; the next writer ends it
// and adds a line "#!" after it, which marks it as cut, and its records follow. A write that
// fails (a full disk, a file-size limit) cuts the file back to its size before it. Any other
// line that starts with "#" (a first line, in whatever language) is no record; lines before
// the first such line were written by an earlier version and are records as they stand; a
// record line with fewer fields than a record has is cut. A byte-order mark at the file's
// start is passed over.
//
// Only a regular file (or a link to one) is read or written: whatever else is at the name (a
// link to nothing, a link loop, a pipe, a socket, a device, a folder) is read as no file, and
// an append to it fails at once with the reason; nothing is made through a link.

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
        // The line may lack its end: it has fewer fields than a record (then `result` holds the
        // whole line), or a "#!" line marks it as cut by an interrupted write.
        bool cut = false;
        bool operator==(const Record&) const = default;
    };

    // How long a writer waits for another to let go of the file.
    static constexpr int kLockWaitMs = 2000;

    // "<database>.refused.txt".
    static std::string fileOf(const std::string& database);
    // The database whose file `file` is (`file` itself when it is no such name).
    static std::string databaseOf(const std::string& file);
    // The record as its line in the file, without the line end.
    static std::string format(const Record& record);
    // A record line read back; none for a line that starts with "#", an empty line, or a line
    // with fewer fields than a record has.
    static std::optional<Record> parse(const std::string& line);
    // "2026-03-01 12:34:56.7"; empty for a time outside the calendar.
    static std::string timeText(double oleDate);
    // The line that begins a new file for `database`, in the program's language.
    static std::string header(const std::string& database);

    // Appends `records` (formatted lines) to `file` as said above; a new or empty file gets
    // its first line before them, and so does a file of an earlier version that has none in
    // its last 64 KiB (its records are found without reading the file through).
    // False, with the reason in `error`, when they could not all be written and synced (a
    // full disk, a file-size limit, a folder that cannot be written, a lock not let go within
    // kLockWaitMs); `file` is then as it was.
    static bool append(const std::string& file, const std::vector<std::string>& records, std::string* error = nullptr);

    // The file in `folder` (the program log's) that keeps the records no refused-lines file
    // took, "RefusedResults.txt": a journal as above, each set-aside's records after a line
    // ("#") that names their database, the file that could not take them and why. Nothing
    // rotates or removes it.
    static std::string besideTheLog(const std::string& folder);
    // Appends `records` of `database` (empty: they had none) that `file` could not take
    // (`why`) to `besideLog`, as append() does.
    static bool appendBesideTheLog(const std::string& besideLog, const std::string& database, const std::string& file,
                                   const std::string& why, const std::vector<std::string>& records,
                                   std::string* error = nullptr);

    // The records of a file, in order (lines of an earlier version as results only; cut lines
    // marked so); an unfinished last line is left out.
    static std::vector<Record> read(const std::string& file);
    // How many records read() gives for a file (0 when there is none), and how many of them are
    // cut; found by their line ends, without parsing them.
    static std::size_t count(const std::string& file, std::size_t* cut = nullptr);
    // Files an earlier version left beside `file` when a write of it was killed
    // ("<file>.new-<pid>-<n>"): they may hold the only copy of records.
    static std::vector<std::string> leftovers(const std::string& file);
    // What the open of the database says of `file`: how many results it keeps, how many of
    // them are cut, the leftovers beside it; empty when there is nothing to say.
    static std::string notice(const std::string& file);
};
