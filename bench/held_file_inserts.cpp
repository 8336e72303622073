// Inserts through the program's connection while another process holds the database file once
// for longer than the busy timeout and then writes briefly and often (for `brief` ms every
// `every` ms, `during` ms long): how many of the inserts the brief holds refused, in the while
// after the long wait and after it. A count, not a speed.
// Usage: held_file_inserts [hold ms = 6000] [during ms = 3000] [brief ms = 10] [every ms = 40]

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "DBCommon/SQLiteDBConnection.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The other process: holds the file `hold` ms, then writes for `brief` ms every `every` ms.
[[noreturn]] void otherProgram(const std::string& path, int toParent, int hold, int during, int brief, int every) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    (void)!write(toParent, "h", 1);
    pause(hold);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    (void)!write(toParent, "f", 1);
    for (const Clock::time_point end = Clock::now() + std::chrono::milliseconds(during); Clock::now() < end;) {
        sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO T(n) VALUES(-1);", nullptr, nullptr, nullptr);
        pause(brief);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        pause(every - brief);
    }
    sqlite3_close(db);
    _exit(0);
}

int arg(int argc, char** argv, int i, int dflt) { return argc > i ? std::atoi(argv[i]) : dflt; }

}  // namespace

int main(int argc, char** argv) {
    const int hold = arg(argc, argv, 1, 6000), during = arg(argc, argv, 2, 3000);
    const int brief = arg(argc, argv, 3, 10), every = arg(argc, argv, 4, 40);
    testsupport::TempDir dir;
    const std::string path = dir.file("held.qdb");
    SQLiteDBConnection connection;
    ParamSet params;
    params.set("db", Variant(path));
    params.set("appschema", Variant(1.88));
    connection.setConnectionParams(params);
    if (connection.open(0) != 0 || connection.execTransSQL("CREATE TABLE T(n INTEGER)") != 0) return 1;

    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) otherProgram(path, fds[1], hold, during, brief, every);
    char c;
    if (read(fds[0], &c, 1) != 1) return 1;

    // The first insert waits out the long hold (the busy timeout) and is refused.
    const int first = connection.execBound("insert into T(n) values(0)", {});
    const Clock::time_point waitedOut = Clock::now();
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    bool held = true;
    // Inserts and those refused: while the long hold lasts, then in the 2 s after the long wait
    // and after them.
    int tried[3] = {}, refused[3] = {};
    for (int n = 1; waitpid(child, nullptr, WNOHANG) == 0; ++n) {
        held = held && read(fds[0], &c, 1) != 1;
        const int phase = held ? 0 : Clock::now() - waitedOut < std::chrono::seconds(2) ? 1 : 2;
        ++tried[phase];
        refused[phase] += connection.execBound("insert into T(n) values(?)", {Variant(n)}) != 0 ? 1 : 0;
        pause(5);
    }
    connection.close();
    std::printf("first insert, during the other's %d ms hold: %s\n", hold, first == 0 ? "stored" : "refused");
    std::printf("inserts refused while that hold lasts: %d of %d\n", refused[0], tried[0]);
    std::printf("then, while it writes %d ms every %d ms for %d ms:\n", brief, every, during);
    std::printf("  in the rest of the 2 s after the long wait: %d of %d refused\n", refused[1], tried[1]);
    std::printf("  after them: %d of %d refused\n", refused[2], tried[2]);
    return 0;
}
