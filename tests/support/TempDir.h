#pragma once
// A fresh temporary directory per test, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qelpp-test-XXXXXX").string();
        char* p = mkdtemp(tmpl.data());
        if (!p) std::abort();
        m_path = p;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    // The directory with a trailing separator, as the program's directory texts end.
    std::string dirWithSlash() const { return m_path.string() + "/"; }

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
