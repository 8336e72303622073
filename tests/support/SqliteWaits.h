#pragma once
// How long the program chose to wait for a database file another writer holds, whatever the
// load of the machine: SQLite's busy waits (its busy timeout's and a busy handler's
// sqlite3_sleep) sleep through the default VFS, so a VFS over it that adds up the sleeps asked
// for tells the wait in the program's own terms. Installed once per process as the default VFS;
// connections opened before that are not counted.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace testsupport {

class SqliteWaits {
public:
    // Makes the counting VFS the default for every file opened from now on.
    static void install() {
        static const bool installed = [] {
            static sqlite3_vfs counting = *sqlite3_vfs_find(nullptr);
            base() = sqlite3_vfs_find(nullptr);
            counting.zName = "qelpp-test-counting-sleeps";
            counting.xSleep = &sleep;
            return sqlite3_vfs_register(&counting, 1) == SQLITE_OK;
        }();
        (void)installed;
    }
    // The milliseconds of sleep SQLite asked for so far, in all threads.
    static double askedMs() { return static_cast<double>(asked().load()) / 1000.0; }
    // Runs `hook` in place of each sleep from now on (none: sleeps again), in the thread that
    // waits: e.g. another program letting the file go exactly while the program waits for it.
    static void onSleep(std::function<void()> hook) {
        std::lock_guard lock(hookMutex());
        hookFunction() = std::move(hook);
    }

private:
    static int sleep(sqlite3_vfs*, int microseconds) {
        asked() += microseconds;
        {
            std::lock_guard lock(hookMutex());
            if (hookFunction()) {
                hookFunction()();
                return microseconds;
            }
        }
        return base()->xSleep(base(), microseconds);
    }
    static std::mutex& hookMutex() {
        static std::mutex m;
        return m;
    }
    static std::function<void()>& hookFunction() {
        static std::function<void()> hook;
        return hook;
    }
    static sqlite3_vfs*& base() {
        static sqlite3_vfs* vfs = nullptr;
        return vfs;
    }
    static std::atomic<std::int64_t>& asked() {
        static std::atomic<std::int64_t> us{0};
        return us;
    }
};

// The sleeps SQLite asks for between its construction and a call of `ms()`.
class SqliteWaitSince {
public:
    SqliteWaitSince() : m_from(SqliteWaits::askedMs()) { SqliteWaits::install(); }
    double ms() const { return SqliteWaits::askedMs() - m_from; }

private:
    double m_from;
};

}  // namespace testsupport
