/*
 * Implements named locks on top of flock. A name is cleaned into a file name, joined to the lock
 * directory and passed to tryLockFile, whose open descriptor is the lock itself. The object owns
 * that descriptor in m_fd, where -1 means unlocked, and closing it gives the lock up.
 */
#include "services/Lockfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "services/AppDirs.h"

namespace fs = std::filesystem;

int tryLockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // flock belongs to the open file description, so a second open in the same process conflicts
    // as well; LOCK_NB turns the wait into an immediate failure.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

MFCLockfile::MFCLockfile(const std::string& name) { lock(name); }

MFCLockfile::~MFCLockfile() { unlock(); }

std::string MFCLockfile::lockFileName(const std::string& name) {
    std::string cleaned = name;
    for (char& c : cleaned) {
        switch (c) {
            case '<': case '>': case ':': case '"': case '/':
            case '|': case '?': case '*': case '\\': case ' ':
                c = '_';
                break;
            default:
                break;
        }
    }
    std::string file = "Qel++_lock_" + cleaned;
    // Keep within the file system's name limit; a digest keeps long names apart.
    if (file.size() > 200) {
        // The digest covers the whole cleaned name, so names that agree in their first characters
        // still differ. The result has 120 + 1 + 64 = 185 characters.
        QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(cleaned),
                                                     QCryptographicHash::Sha256).toHex();
        file = file.substr(0, 120) + "_" + digest.toStdString();
    }
    return file;
}

std::string MFCLockfile::lockDirectory() {
    std::error_code ec;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && fs::is_directory(runtime, ec)) {
        std::string dir = runtime;
        if (dir.back() != '/') dir += '/';
        return dir;
    }
    std::string data = getUserDataDir();
    if (!data.empty() && fs::is_directory(data, ec)) return data;
    std::string tmp = fs::temp_directory_path(ec).string();
    if (tmp.empty()) tmp = "/tmp";
    if (tmp.back() != '/') tmp += '/';
    return tmp;
}

bool MFCLockfile::lock(const std::string& name) {
    if (name.empty()) return false;
    // One object holds one lock at a time: asking again for the held name succeeds, while another
    // name fails until unlock.
    if (m_fd >= 0) return name == m_name;
    int fd = tryLockFile(lockDirectory() + lockFileName(name));
    if (fd < 0) return false;
    m_fd = fd;
    m_name = name;
    return true;
}

bool MFCLockfile::unlock() {
    if (m_fd < 0) return false;
    // The file stays: removing it would let a later locker and a waiting opener disagree.
    int rc = ::close(m_fd);
    m_fd = -1;
    m_name.clear();
    return rc == 0;
}

bool MFCLockfile::replaceFile(const std::string& from, const std::string& to) {
    // rename replaces an existing target atomically, but fails when the two paths lie on different
    // file systems.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::unique_ptr<LockfileInterface> createLockfile(const std::string& name) {
    return std::make_unique<MFCLockfile>(name);
}
