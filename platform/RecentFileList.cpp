/*
 * Keeps paths unique and newest first by removing an equal entry before each insert at the front.
 */
#include "platform/RecentFileList.h"

#include <algorithm>

namespace platform {

void RecentFileList::add(const std::string& path) {
    if (path.empty() || m_size == 0) return;
    remove(path);
    m_entries.insert(m_entries.begin(), path);
    if (m_entries.size() > m_size) m_entries.resize(m_size);
}

bool RecentFileList::remove(const std::string& path) {
    auto end = std::remove(m_entries.begin(), m_entries.end(), path);
    bool removed = end != m_entries.end();
    m_entries.erase(end, m_entries.end());
    return removed;
}

void RecentFileList::assign(const std::vector<std::string>& entries) {
    m_entries.clear();
    // Backwards, because add puts each path first: A, B, A ends as A, B.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) add(*it);
}

}  // namespace platform
