/*
 * A new path also sets the title, which the observer hears once stored: "/a/b.txt" gives "b.txt".
 */
#include "platform/Document.h"

#include <filesystem>

namespace platform {

void Document::setPathName(const std::string& path) {
    m_path = path;
    setTitle(std::filesystem::path(path).filename().string());
}

void Document::setTitle(const std::string& title) {
    m_title = title;
    if (m_titleObserver) m_titleObserver(m_title);
}

}  // namespace platform
