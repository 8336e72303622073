/*
 * Scans one directory once, in the constructor, and serves names and ids from that list
 * afterwards. A file added later gets no id, and one removed later is noticed by openManual(),
 * which looks again before it hands the path to the opener.
 */
#include "services/ui/ManualEnumerator.h"

#include <QDesktopServices>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "services/AppDirs.h"

namespace fs = std::filesystem;

namespace {
bool isPdf(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".pdf";
}
}  // namespace

CMFCManualEnumerator::CMFCManualEnumerator(unsigned firstId, unsigned lastId, std::string dir, Opener opener)
    : m_dir(dir.empty() ? executableDir() : std::move(dir)), m_opener(opener ? std::move(opener) : &openWithDesktop) {
    if (m_dir.empty()) return;
    // openManual() appends the file name directly.
    if (m_dir.back() != '/') m_dir += '/';
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a directory that cannot be opened yields no entries instead of an exception.
    for (const auto& entry : fs::directory_iterator(m_dir, ec)) {
        if (entry.is_regular_file(ec) && isPdf(entry.path())) names.push_back(entry.path().filename().string());
    }
    // The directory order is unspecified; sorting by name makes the ids repeatable for the same
    // files.
    std::sort(names.begin(), names.end());
    unsigned id = firstId;
    for (const auto& name : names) {
        // With ids 100 to 102 a fourth file is left out.
        if (id > lastId) break;
        m_manuals[id++] = name;
    }
}

std::vector<std::pair<unsigned, std::string>> CMFCManualEnumerator::getManuals() {
    return {m_manuals.begin(), m_manuals.end()};
}

std::string CMFCManualEnumerator::getManualName(unsigned id) {
    auto it = m_manuals.find(id);
    return it == m_manuals.end() ? std::string() : it->second;
}

int CMFCManualEnumerator::openManual(unsigned id) {
    auto it = m_manuals.find(id);
    if (it == m_manuals.end() || m_dir.empty()) return 1;
    std::string path = m_dir + it->second;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return 2;
    return m_opener(path) ? 0 : 3;
}

bool CMFCManualEnumerator::openWithDesktop(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}
