#pragma once
// Databases made by the program's own creation script, in a temp folder.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "DBCommon/SQLiteDBConnection.h"
#include "resources/SqlScript.h"

namespace testsupport {

inline ParamSet connectionParams(const std::string& path, double appSchema = 1.88) {
    ParamSet p;
    p.set("db", Variant(path));
    p.set("appschema", Variant(appSchema));
    return p;
}

// Creates a new database at path from the creation script; returns the SQLite code.
inline int createScriptDatabase(const std::string& path) {
    SQLiteDBConnection c;
    c.setConnectionParams(connectionParams(path));
    int rc = c.open(0);
    if (rc == 0) rc = c.execTransSQL(std::string(resources::sqlCreationScript()));
    c.close();
    return rc;
}

// A script-made database shared by the test processes of one build: made once (into a
// temporary name, then renamed) and keyed by the script's text, so a changed script makes a
// new one. Tests copy it rather than running the script for every test.
inline std::string templateDatabase() {
    static const std::string path = [] {
        namespace fs = std::filesystem;
#ifdef QELPP_TEST_BINARY_DIR
        fs::path dir = fs::path(QELPP_TEST_BINARY_DIR) / "test-templates";
#else
        fs::path dir = fs::temp_directory_path() / ("qelpp-test-templates-" + std::to_string(getuid()));
#endif
        fs::create_directories(dir);
        std::size_t key = std::hash<std::string_view>{}(resources::sqlCreationScript());
        fs::path file = dir / ("script-" + std::to_string(key) + ".qdb");
        if (!fs::exists(file)) {
            fs::path tmp = dir / (file.filename().string() + ".tmp" + std::to_string(getpid()));
            fs::remove(tmp);
            if (createScriptDatabase(tmp.string()) == 0) fs::rename(tmp, file);
            fs::remove(tmp);
        }
        return file.string();
    }();
    return path;
}

// A fresh copy of the template database at `path`.
inline bool copyTemplateDatabase(const std::string& path) {
    std::error_code ec;
    std::filesystem::copy_file(templateDatabase(), path, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

// A connection opened with the model's check level.
inline std::unique_ptr<SQLiteDBConnection> openChecked(const std::string& path, int level = 20) {
    auto c = std::make_unique<SQLiteDBConnection>();
    c->setConnectionParams(connectionParams(path));
    if (c->open(level) != 0) return nullptr;
    return c;
}

}  // namespace testsupport
