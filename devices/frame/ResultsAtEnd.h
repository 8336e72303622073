#pragma once
// The last try of the results that still wait for their database: why it happens, and what it
// set aside in the end.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Why the results that wait get their last try.
enum class LastTryOccasion {
    End,         // the program ends
    Close,       // the user closes their database (File > Close, its window, the tox test's question)
    UnitChange,  // the device control is replaced (another unit type, the viewer mode)
};

// What a last try set aside: per database, what its refused-lines file took and what it could
// not take (those stand in the log, and in the file beside it that nothing rotates).
struct ResultsSetAside {
    struct File {
        std::string database;  // empty: results of no database
        std::string file;      // its refused-lines file ("" without a database)
        std::size_t kept = 0;    // written whole to the file
        std::size_t logged = 0;  // the file could not take them: they stand in the log
        std::string error;       // why it could not
        std::string besideLog;   // the file beside the log that keeps them too; "": the log alone
    };
    std::vector<File> files;

    std::size_t kept() const;
    std::size_t logged() const;
    // The entry of `file`, made when there is none.
    File& entry(const std::string& database, const std::string& file);
};

inline std::size_t ResultsSetAside::kept() const {
    std::size_t n = 0;
    for (const File& f : files) n += f.kept;
    return n;
}

inline std::size_t ResultsSetAside::logged() const {
    std::size_t n = 0;
    for (const File& f : files) n += f.logged;
    return n;
}

inline ResultsSetAside::File& ResultsSetAside::entry(const std::string& database, const std::string& file) {
    for (File& f : files) {
        if (f.file == file && f.database == database) return f;
    }
    files.push_back({database, file, 0, 0, {}, {}});
    return files.back();
}

// Runs between the last tries while another program holds the file, with the count of results
// still waiting: it lets about 0.1 s pass (a window may show the end meanwhile); false ends the
// tries (what waits is then set aside at once).
using EndWait = std::function<bool(std::size_t waiting)>;
