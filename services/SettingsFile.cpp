/*
 * Reads and writes whole files through raw descriptors, with the text functions converting line
 * ends on top of the binary ones. There are two ways to replace a file: replaceTextFile goes
 * through the fixed ".bak" name under the caller's lock, while replaceBinaryFile creates a
 * uniquely named file of its own. The functions that write a file by path report success only
 * after an fsync.
 */
#include "services/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "services/Lockfile.h"

bool writeWhole(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is filled in to keep the promise that a
            // failure comes with a reason.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

FileReadResult readBinaryFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileReadResult::Missing : FileReadResult::Failed;
    struct stat st {};
    // Only a regular file has a meaningful size here. It allows an early refusal and a single
    // allocation; the loop below checks the limit again on the bytes actually read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsFileBytes) {
            ::close(fd);
            return FileReadResult::Failed;
        }
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            bytes.clear();
            return FileReadResult::Failed;
        }
        // A file that grows while it is read, or no regular file at all.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxSettingsFileBytes) {
            ::close(fd);
            bytes.clear();
            return FileReadResult::Failed;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return FileReadResult::Ok;
}

bool writeBinaryFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    // The close comes first in the expression so that it also runs after a failed fsync; either
    // failure makes the result false.
    return (::close(fd) == 0) && ok;
}

bool replaceBinaryFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::path target(path);
    if (std::filesystem::is_symlink(target, ec)) {
        // The link is resolved first because rename would replace the link itself and leave the
        // file it names unchanged.
        target = std::filesystem::weakly_canonical(target, ec);
        if (ec) return false;
    }
    if (target.empty() || std::filesystem::is_directory(target, ec)) return false;
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The process id keeps processes apart and the counter keeps threads and retries apart. If
        // a leftover file already has the name, O_EXCL fails with EEXIST and the next number is
        // tried. Staying in the target's folder keeps the rename within one file system.
        temp = target.string() + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The mask keeps the permission bits and drops the file type from st_mode. A target that did
    // not exist gets 0666 reduced by the umask.
    bool ok = (!existed || ::fchmod(fd, old.st_mode & 07777) == 0) && writeWhole(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    // errno is saved at the first failure, because the close and remove calls that follow may
    // overwrite it.
    int why = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        std::remove(temp.c_str());
        errno = why != 0 ? why : EIO;
        return false;
    }
    // The rename is made durable with the folder.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The new content is already in place here, so a folder that cannot be opened or synced does
    // not change the result.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool appendBinaryFile(const std::string& path, const std::string& bytes) {
    // The first open leaves out O_CREAT to learn whether the file exists. The second uses O_EXCL,
    // so `made` with a valid descriptor means this call created the file; if another process
    // creates it in between, the call fails without removing that file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool made = fd < 0 && errno == ENOENT;
    const int out = made ? ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : fd;
    if (out < 0) return false;
    struct stat before {};
    bool ok = ::fstat(out, &before) == 0 && S_ISREG(before.st_mode) && writeWhole(out, bytes) && ::fsync(out) == 0;
    // When fstat itself failed, `before` is still all zero, S_ISREG is false and nothing is cut.
    if (!ok && S_ISREG(before.st_mode)) (void)::ftruncate(out, before.st_size);
    ok = ::close(out) == 0 && ok;
    if (!ok && made) (void)::unlink(path.c_str());
    return ok;
}

FileReadResult readTextFile(const std::string& path, std::string& text) {
    std::string raw;
    FileReadResult r = readBinaryFile(path, raw);
    text.clear();
    if (r != FileReadResult::Ok) return r;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Only the CR of a CR LF pair is dropped: "a\r\nb\rc" becomes "a\nb\rc".
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return r;
}

bool writeTextFile(const std::string& path, const std::string& text) {
    std::string raw;
    // Reserves room for one added CR per 16 characters; with shorter lines the string simply
    // grows.
    raw.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') raw += '\r';
        raw += c;
    }
    return writeBinaryFile(path, raw);
}

bool replaceTextFile(LockfileInterface& lock, const std::string& path, const std::string& text) {
    std::string bak = path + ".bak";
    // `path` is touched only once the ".bak" file is complete and flushed. Two writers would share
    // that one name, which is why the lock must be held.
    if (!writeTextFile(bak, text)) return false;
    return lock.replaceFile(bak, path);
}
