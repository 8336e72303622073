#include "model/DatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "DBCommon/InsertRuns.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "model/AppSchema.h"
#include "resources/SqlScript.h"

namespace {
// A new, empty file beside `path` (created exclusively, mode as the umask allows).
std::string newSiblingFile(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return std::string();
}

void removeWithJournal(const std::string& file) {
    std::remove(file.c_str());
    std::remove((file + "-journal").c_str());
}

// Whether two texts are the same (at once when they are the same characters in memory).
bool sameText(std::string_view a, std::string_view b) { return a.size() == b.size() && (a.data() == b.data() || a == b); }

// The last database this process made from a script: the script and the file's bytes as the
// script left them, before anything else wrote to the file. The program's own script is
// known by the compiled-in text, any other by a copy.
struct Template {
    bool ownScript = false;
    std::string script;
    std::shared_ptr<const std::string> bytes;
    std::string_view key() const { return ownScript ? resources::sqlCreationScript() : std::string_view(script); }
};

std::mutex& templateMutex() {
    static std::mutex m;
    return m;
}

Template& lastTemplate() {
    static Template t;
    return t;
}

// The bytes of a database that `script` made before: in this process, or, for the program's
// own script, when the program was built. Empty when there is none.
struct MadeBefore {
    std::shared_ptr<const std::string> held;
    std::string_view bytes;
};

MadeBefore madeBefore(std::string_view script) {
    {
        std::lock_guard lock(templateMutex());
        const Template& t = lastTemplate();
        if (t.bytes && sameText(t.key(), script)) return {t.bytes, *t.bytes};
    }
    if (sameText(script, resources::sqlCreationScript())) return {nullptr, resources::creationDatabase()};
    return {};
}

void keepTemplate(std::string_view script, std::string bytes) {
    Template t;
    t.ownScript = sameText(script, resources::sqlCreationScript());
    if (!t.ownScript) t.script = std::string(script);
    t.bytes = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard lock(templateMutex());
    lastTemplate() = std::move(t);
}

// Writes `bytes` as the whole content of `file` and syncs it.
bool writeSynced(const std::string& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            errno = error;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// Reads the whole of `file` into `bytes` and syncs it.
bool readSynced(const std::string& file, std::string& bytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;  // shorter than it said
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

// Makes the rename of a file in `path`'s folder durable.
bool syncFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void failWithErrno(DatabaseFileResult& result) {
    result.code = -1;
    result.error = std::strerror(errno);
}

// Moves `from` to `to` unless a file is there (errno EEXIST then), atomically also where the
// file system knows no such rename (a link and the removal of the old name).
int renameKeepingExisting(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

// Puts the whole, synced file `temp` in place at `path` once it opens as a database of the
// program; removes it otherwise.
void putInPlace(const std::string& temp, const std::string& path, const Variant& appSchema, DatabasePlacing placing,
                DatabaseFileResult& result) {
    if (result.code == 0) {
        SQLiteDBConnection check;
        check.setConnectionParams(makeConnectionParams(temp, appSchema));
        if (check.open(10) != 0) {
            result.code = 20003;
            result.error = "Versionsnummer der DB konnte nicht ermittelt werden.";
        }
        check.close();
    }
    if (result.code == 0) {
        const bool keep = placing == DatabasePlacing::KeepExisting;
        if ((keep ? renameKeepingExisting(temp, path) : std::rename(temp.c_str(), path.c_str())) != 0) {
            if (keep && errno == EEXIST) {
                result.keptExisting = true;
                removeWithJournal(temp);
                return;
            }
            failWithErrno(result);
        }
    }
    if (result.code != 0) {
        removeWithJournal(temp);
        return;
    }
    if (!syncFolderOf(path)) {
        ZYN_LOG(LoggerInterface::WARN, "createDatabaseFile",
                "Verzeichnis konnte nicht synchronisiert werden: " + path + " " + std::strerror(errno));
    }
}

// The database from the bytes of an earlier run of the same script.
DatabaseFileResult copyTemplate(std::string_view bytes, const std::string& path, const Variant& appSchema,
                                DatabasePlacing placing) {
    DatabaseFileResult result;
    const std::string temp = newSiblingFile(path);
    if (temp.empty()) {
        failWithErrno(result);
        return result;
    }
    if (!writeSynced(temp, bytes)) failWithErrno(result);
    putInPlace(temp, path, appSchema, placing, result);
    return result;
}

DatabaseFileResult runScript(std::string_view script, const std::string& path, const Variant& appSchema,
                             DatabasePlacing placing) {
    DatabaseFileResult result;
    const std::string temp = newSiblingFile(path);
    if (temp.empty()) {
        failWithErrno(result);
        return result;
    }
    {
        SQLiteDBConnection c;
        c.setConnectionParams(makeConnectionParams(temp, appSchema));
        result.code = c.open(0);
        // The new file is nobody's yet: its journal stays in memory and nothing is synced
        // while the script runs; the whole file is synced once before it is put in place.
        if (result.code == 0) result.code = c.execTransSQL("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;");
        if (result.code == 0) {
            forEachJoinedPiece(script, [&](const std::string& piece) {
                result.code = c.execTransSQL(piece);
                return result.code == 0;
            });
        }
        if (result.code != 0) result.error = c.getLastError();
        c.close();
    }
    std::string bytes;
    if (result.code == 0 && !readSynced(temp, bytes)) failWithErrno(result);
    putInPlace(temp, path, appSchema, placing, result);
    if (result.ok()) keepTemplate(script, std::move(bytes));
    return result;
}
}  // namespace

DatabaseFileResult createDatabaseFile(std::string_view script, const std::string& path, const Variant& appSchema,
                                      DatabasePlacing placing) {
    if (const MadeBefore made = madeBefore(script); !made.bytes.empty()) {
        DatabaseFileResult copied = copyTemplate(made.bytes, path, appSchema, placing);
        if (copied.ok()) return copied;
        // The script reports why a file cannot be made here.
    }
    return runScript(script, path, appSchema, placing);
}
