#pragma once
// A fresh temporary directory per test, removed afterwards with the lock files the program
// left for files in it. It is on a memory file system when one has room, so that the syncs of
// the databases and files a test writes cost no disk time; a test of the disk itself (a second
// file system, say) gives the temporary folder as its base. Benchmarks (QELPP_TEMP_ON_DISK)
// keep theirs on the disk, where the program writes.

#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A folder on a memory file system when one has room, else the temporary folder.
inline std::filesystem::path memoryFolder() {
    struct statvfs fs {};
    if (statvfs("/dev/shm", &fs) == 0 && fs.f_bavail * fs.f_frsize >= (512ull << 20)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

class TempDir {
public:
#ifdef QELPP_TEMP_ON_DISK
    TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
#else
    TempDir() : TempDir(memoryFolder()) {}
#endif
    // In `base` instead.
    explicit TempDir(const std::filesystem::path& base) {
        std::string tmpl = (base / "qelpp-test-XXXXXX").string();
        char* p = mkdtemp(tmpl.data());
        if (!p) std::abort();
        m_path = p;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
        removeLockFiles();
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    // The directory with a trailing separator, as the program's directory texts end.
    std::string dirWithSlash() const { return m_path.string() + "/"; }

private:
    // The program's lock files ("Qel++_lock_" and the path with '/' and the like as '_') of
    // files in this directory, in the places it keeps them when no user data folder is set.
    void removeLockFiles() const {
        std::string prefix = "Qel++_lock_" + m_path.string() + "/";
        for (char& c : prefix)
            if (std::string_view("<>:\"/|?*\\ ").find(c) != std::string_view::npos) c = '_';
        std::vector<std::filesystem::path> places{std::filesystem::temp_directory_path()};
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) places.emplace_back(runtime);
        std::error_code ec;
        for (const auto& place : places) {
            std::vector<std::filesystem::path> locks;
            for (std::filesystem::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().rfind(prefix, 0) == 0) locks.push_back(it->path());
            for (const auto& lock : locks) std::filesystem::remove(lock, ec);
        }
    }

    std::filesystem::path m_path;
};

}  // namespace testsupport
