#pragma once
// What a device control did with the results that still waited for their database when the
// program ended or the user closed that database.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct ResultsSetAside {
    std::size_t kept = 0;    // written whole to the refused-lines file of their database
    std::size_t logged = 0;  // no file took them: they stand in the log only
    std::vector<std::string> files;  // the refused-lines files written

    ResultsSetAside& operator+=(const ResultsSetAside& other) {
        kept += other.kept;
        logged += other.logged;
        for (const std::string& file : other.files) {
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
        }
        return *this;
    }
};

// Runs between the last tries while another program holds the file, with the count of results
// still waiting: it lets about 0.1 s pass (a window may show the end meanwhile); false ends the
// tries (what waits is then set aside at once).
using EndWait = std::function<bool(std::size_t waiting)>;
