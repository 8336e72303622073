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

// A file shared by the test processes of one build, made once by `make` (into a temporary
// name, then renamed, so parallel tests never see half of it); empty when it cannot be made.
// Callers key `name` by what the file is made from, so a change makes a new one.
inline std::string buildCachedFile(const std::string& name, const std::function<bool(const std::string&)>& make) {
    namespace fs = std::filesystem;
#ifdef QELPP_TEST_BINARY_DIR
    fs::path dir = fs::path(QELPP_TEST_BINARY_DIR) / "test-templates";
#else
    fs::path dir = fs::temp_directory_path() / ("qelpp-test-templates-" + std::to_string(getuid()));
#endif
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path file = dir / name;
    if (!fs::exists(file)) {
        fs::path tmp = dir / (name + ".tmp" + std::to_string(getpid()));
        fs::remove(tmp, ec);
        if (make(tmp.string())) fs::rename(tmp, file, ec);
        fs::remove(tmp, ec);
    }
    return fs::exists(file) ? file.string() : std::string();
}

// A script-made database shared by the test processes of one build, keyed by the script's
// text. Tests copy it rather than running the script for every test.
inline std::string templateDatabase() {
    static const std::string path = buildCachedFile(
        "script-" + std::to_string(std::hash<std::string_view>{}(resources::sqlCreationScript())) + ".qdb",
        [](const std::string& tmp) { return createScriptDatabase(tmp) == 0; });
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
