/*
 * Standard output is moved to a fresh log file while older logs shift one number up. rotate
 * compares the local day number with that of its last attempt, opens the new file first, renames
 * the generations and then points the stdout descriptor at the new file. Only after that is the
 * logger's byte count restarted.
 */
#include "services/ZynLogRotate.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "DBCommon/Logger.h"

namespace fs = std::filesystem;

namespace {
std::time_t systemClock() { return std::time(nullptr); }
}  // namespace

CZynLogRotate::CZynLogRotate(const std::string& logPath, Clock clock)
    : m_clock(clock ? clock : &systemClock) {
    fs::path p(logPath);
    m_file = p.filename().string();
    if (p.has_parent_path()) m_dir = p.parent_path().string() + "/";
}

std::int32_t CZynLogRotate::localDayNumber(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    using namespace std::chrono;
    sys_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                 std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    // The difference of two calendar dates, so the time of day plays no part: 1899-12-30 is 0 and
    // 1900-01-01 is 2.
    return static_cast<std::int32_t>((day - sys_days{year{1899} / December / 30}).count());
}

std::string CZynLogRotate::generationPath(int n) const {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    return m_dir + m_file + suffix;
}

bool CZynLogRotate::rotate(bool force) {
    std::int32_t today = localDayNumber(m_clock());
    if (m_dir.empty() && m_file.empty()) return false;
    if (!force && today == m_lastDay) return false;
    std::string log = m_dir + m_file;
    std::string fresh = log + ".new";
    // Opened under a temporary name before anything is renamed, so a failure here leaves the
    // current log and its generations untouched.
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Remembering the day on failure too keeps unforced calls from trying and logging the
        // error again until the day changes.
        m_lastDay = today;
        ZYN_LOG(LoggerInterface::ERR, "STDOUT_TO-Makro", "Error in the logging system. No error will be traced");
        return false;
    }
    // Runs from the highest number down, so each target has already been moved away: 9 goes to 10,
    // then 8 to 9, until .001 is free for the current log. The former .010 is removed.
    for (int n = 9; n >= 1; --n) {
        std::remove(generationPath(n + 1).c_str());
        std::rename(generationPath(n).c_str(), generationPath(n + 1).c_str());
    }
    // Buffered text must leave before dup2, otherwise the old log's last lines would land in the
    // new file. Renaming doesn't disturb the open descriptor.
    std::fflush(stdout);
    std::rename(log.c_str(), generationPath(1).c_str());
    std::rename(fresh.c_str(), log.c_str());
    bool redirected = ::dup2(fd, STDOUT_FILENO) >= 0;
    ::close(fd);
    std::clearerr(stdout);
    m_lastDay = today;
    if (!redirected) {
        ZYN_LOG(LoggerInterface::ERR, "STDOUT_TO-Makro", "Error in the logging system. No error will be traced");
        return false;
    }
    // The byte limit of the log counts per file.
    bool silenced = ZynLogger::byteCount() > ZynLogger::byteLimit;
    // The old count had to be compared with the limit before this reset. Logging is switched on
    // again only if the count had passed the limit, so a logger disabled below the limit stays
    // disabled.
    ZynLogger::setByteCount(0);
    if (silenced) LoggerInterface::getInstance()->setEnabled(true);
    return true;
}
