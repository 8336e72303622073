#pragma once
// The reference database the program makes in its data folder at first use ("ZynTempDB").
// Made once per build by the program's own function and copied into a test's data folder, so
// that not every test runs the creation script again; the program finds it current and opens it.

#include <filesystem>
#include <string>

#include "model/DatabaseFile.h"
#include "support/ScriptDatabase.h"

namespace testsupport {

inline bool seedReferenceDatabase(const std::string& dataDirWithSlash) {
    static const std::string source = buildCachedFile(
        "reference-" + std::to_string(std::hash<std::string_view>{}(resources::sqlCreationScript())) + ".qdb",
        [](const std::string& tmp) {
            return createDatabaseFile(std::string(resources::sqlCreationScript()), tmp, Variant(-1)).ok();
        });
    if (source.empty()) return false;
    std::error_code ec;
    std::filesystem::copy_file(source, dataDirWithSlash + "ZynTempDB", std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace testsupport
