#pragma once
// The reference database the program makes in its data folder at first use ("ZynTempDB").
// Made once per build by the program's own function and copied into a test's data folder, so
// that not every test runs the creation script again; the program finds it current and opens it.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/DatabaseFile.h"
#include "resources/SqlScript.h"

namespace testsupport {

inline bool seedReferenceDatabase(const std::string& dataDirWithSlash) {
    namespace fs = std::filesystem;
    static const std::string source = [] {
#ifdef QELPP_TEST_BINARY_DIR
        fs::path dir = fs::path(QELPP_TEST_BINARY_DIR) / "test-templates";
#else
        fs::path dir = fs::temp_directory_path() / ("qelpp-test-templates-" + std::to_string(getuid()));
#endif
        std::error_code ec;
        fs::create_directories(dir, ec);
        std::size_t key = std::hash<std::string_view>{}(resources::sqlCreationScript());
        fs::path file = dir / ("reference-" + std::to_string(key) + ".qdb");
        if (!fs::exists(file)) {
            fs::path tmp = dir / (file.filename().string() + ".tmp" + std::to_string(getpid()));
            fs::remove(tmp, ec);
            if (createDatabaseFile(std::string(resources::sqlCreationScript()), tmp.string(), Variant(-1)).ok()) {
                fs::rename(tmp, file, ec);
            }
            fs::remove(tmp, ec);
        }
        return fs::exists(file) ? file.string() : std::string();
    }();
    if (source.empty()) return false;
    std::error_code ec;
    fs::copy_file(source, dataDirWithSlash + "ZynTempDB", fs::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace testsupport
