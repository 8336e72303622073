/*
 * Keeps the program and user data directories as process-wide texts and finds files and folders
 * from them. Both must be set before resolveUserFile() can move a file over from the program
 * directory. locateUserDataDir() and executableDir() work out directories without storing them; a
 * result takes effect when it is passed to a setter.
 */
#include "services/AppDirs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DBCommon/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

std::string& programDir() {
    static std::string dir;
    return dir;
}

std::string& userDataDir() {
    static std::string dir;
    return dir;
}

std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool canOpenForReading(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return static_cast<bool>(in);
}

// Copies `from` to a temporary name beside `to`, checks the copy's size, then renames it
// into place; the source is deleted only after that succeeded.
bool copyVerifiedThenDelete(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::path part = to;
    part += ".part";
    // Clears a ".part" file that an interrupted run may have left behind.
    fs::remove(part, ec);
    if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(part, ec);
        return false;
    }
    auto want = fs::file_size(from, ec);
    if (ec) return false;
    auto got = fs::file_size(part, ec);
    if (ec || got != want) {
        fs::remove(part, ec);
        return false;
    }
    // Both names lie in the same directory, so the rename puts the complete file in place in one
    // step and readers do not meet a half-copied target.
    fs::rename(part, to, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    // A failed delete is ignored: the verified copy is already in place, so the move counts as
    // done.
    fs::remove(from, ec);
    return true;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return (v && *v) ? std::string(v) : fallback;
}

std::string homeDir() { return envOr("HOME", "/tmp"); }

// The "datadir" line of a small "key=value" file; "" when there is none.
std::string readDataDirKey(const fs::path& conf) {
    std::ifstream in(conf);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        // The first "datadir" line decides. If its value is empty, locateUserDataDir() falls back
        // to the default folder just as for a missing key.
        if (trim(t.substr(0, eq)) == "datadir") return trim(t.substr(eq + 1));
    }
    return {};
}

}  // namespace

void setProgramDir(const std::string& dir) {
    // The first non-empty value stays until resetApplicationDirs(); later calls have no effect.
    if (programDir().empty()) programDir() = dir;
}

void setUserDataDir(const std::string& dir) {
    if (userDataDir().empty()) userDataDir() = dir;
}

std::string getProgramDir() { return programDir(); }

std::string getUserDataDir() { return userDataDir().empty() ? programDir() : userDataDir(); }

void resetApplicationDirs() {
    programDir().clear();
    userDataDir().clear();
}

std::string resolveUserFile(const std::string& path) {
    if (canOpenForReading(path)) return path;
    const std::string& base = userDataDir();
    // The base has to end with "/": with "/u" as base, "/u/Views.xml" would leave "/Views.xml",
    // which the absolute-path test below turns down.
    if (base.empty() || programDir().empty() || path.compare(0, base.size(), base) != 0) return path;
    fs::path relative = fs::path(path.substr(base.size())).lexically_normal();
    // With base "/u/", the path "/u/a/../Views.xml" becomes "Views.xml" and is looked up beside
    // the program, while "/u/../x" becomes "../x" and is left alone because it points outside the
    // directory.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return path;
    fs::path source = fs::path(programDir()) / relative;
    if (!canOpenForReading(source)) return path;
    std::error_code ec;
    fs::rename(source, path, ec);
    // A rename cannot cross file systems, so the file is copied when the two directories lie on
    // different ones.
    if (ec) copyVerifiedThenDelete(source, path);
    return path;
}

std::string instanceFolderName(const std::string& instanceId) { return "Qel++" + instanceId; }

std::string executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return withSlash(exe.parent_path().string());
}

std::string locateUserDataDir(const std::string& instanceId) {
    std::string folder = instanceFolderName(instanceId);
    fs::path configHome = envOr("XDG_CONFIG_HOME", homeDir() + "/.config");
    std::string dir = readDataDirKey(configHome / folder / "Qel++.conf");
    if (dir.empty()) {
        fs::path dataHome = envOr("XDG_DATA_HOME", homeDir() + "/.local/share");
        dir = (dataHome / folder).string();
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Tests the outcome instead of the error code, so a directory that already existed is accepted
    // as well.
    if (!fs::is_directory(dir, ec)) return {};
    return withSlash(dir);
}
