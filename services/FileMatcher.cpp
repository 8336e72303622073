/*
 * Expands a wildcard path with the POSIX glob() call; no match and a failed search both give an
 * empty list.
 */
#include "services/FileMatcher.h"

#include <glob.h>

std::vector<std::string> CMFCFileMatcher::match(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
    }
    ::globfree(&g);
    return out;
}
