#include "model/DatabaseFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DBCommon/SQLiteDBConnection.h"
#include "model/AppSchema.h"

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
}  // namespace

DatabaseFileResult createDatabaseFile(const std::string& script, const std::string& path, const Variant& appSchema) {
    DatabaseFileResult result;
    const std::string temp = newSiblingFile(path);
    if (temp.empty()) {
        result.code = -1;
        result.error = std::strerror(errno);
        return result;
    }
    {
        SQLiteDBConnection c;
        c.setConnectionParams(makeConnectionParams(temp, appSchema));
        result.code = c.open(0);
        if (result.code == 0) result.code = c.execTransSQL(script);
        if (result.code != 0) result.error = c.getLastError();
        c.close();
    }
    if (result.code == 0) {
        SQLiteDBConnection check;
        check.setConnectionParams(makeConnectionParams(temp, appSchema));
        if (check.open(10) != 0) {
            result.code = 20003;
            result.error = "Versionsnummer der DB konnte nicht ermittelt werden.";
        }
        check.close();
    }
    if (result.code == 0 && std::rename(temp.c_str(), path.c_str()) != 0) {
        result.code = -1;
        result.error = std::strerror(errno);
    }
    if (result.code != 0) removeWithJournal(temp);
    return result;
}
