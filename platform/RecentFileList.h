#pragma once
// The list of recently opened files, newest first, of a fixed size.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

class RecentFileList {
public:
    explicit RecentFileList(std::size_t size) : m_size(size) {}

    // Puts the path first; an equal entry further down goes. An empty path is ignored.
    void add(const std::string& path);
    // Removes every entry equal to the path (exact comparison). True when one went.
    bool remove(const std::string& path);
    // Replaces the entries (the first `size` of them, duplicates dropped).
    void assign(const std::vector<std::string>& entries);

    const std::vector<std::string>& entries() const { return m_entries; }
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size;
    std::vector<std::string> m_entries;
};

}  // namespace platform
