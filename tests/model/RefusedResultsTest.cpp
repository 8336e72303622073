// The refused-lines file beside a database: each record reads back as it was written, whatever
// bytes its fields hold; a new file says what it is, in the program's language; a file of an
// earlier version or one an editor saved keeps its lines; and the file is a journal that holds
// whole records only and keeps every record, also when two programs add at the same moment,
// when the writer is killed at any moment or when a file-size limit stops the write.

#include "model/RefusedResults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "services/ZynLanguageFormatter.h"
#include "support/EventBound.h"
#include "support/TempDir.h"

namespace {

using Record = RefusedResults::Record;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// 2026-03-01 12:34:56.7 as an OLE date.
constexpr double kTime = 46082.0 + (12 * 3600 + 34 * 60 + 56.7) / 86400.0;

Record record(const std::string& reason, const std::string& result) { return {kTime, "probe", "kv", "KV-1", reason, result, {}}; }
std::string line(const std::string& reason, const std::string& result) { return RefusedResults::format(record(reason, result)); }

// read() and count() agree on a file: how many records, how many of them cut.
void expectCountAgrees(const std::string& file) {
    const std::vector<Record> records = RefusedResults::read(file);
    std::size_t cut = 0;
    EXPECT_EQ(RefusedResults::count(file, &cut), records.size());
    EXPECT_EQ(cut, static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const Record& r) { return r.cut; })));
}

// While it lives, no file of the process grows past `bytes` (SIGXFSZ ignored, as the program
// does), also for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_signal = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
};

// What `run` writes, run in a child process; none when the child has not ended within the
// bound (it is killed then).
template <class Run>
std::optional<std::string> inChild(Run&& run) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        const std::string text = run();
        (void)!::write(out[1], text.data(), text.size());
        _exit(0);
    }
    close(out[1]);
    std::string text;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kEventBoundMs);
    while (!ended && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char block[4096];
        const ssize_t n = ::read(out[0], block, sizeof block);
        if (n > 0) text.append(block, static_cast<std::size_t>(n));
        ended = n == 0;
    }
    close(out[0]);
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return ended ? std::optional<std::string>(text) : std::nullopt;
}

// The bytes the process has read from files so far.
std::uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    return 0;
}

}  // namespace

void PrintTo(const Record& r, std::ostream* out) {
    *out << "{" << RefusedResults::timeText(r.time) << " | " << r.family << " | " << r.unitType << " | " << r.unit << " | "
         << r.reason << " | " << r.result;
    for (const auto& [name, value] : r.comments) *out << " | " << name << " = " << value;
    *out << (r.cut ? " | cut}" : "}");
}

TEST(RefusedResultsTest, EachRecordReadsBackAsWrittenWhateverItsFieldsHold) {
    const Record cases[] = {
        {kTime, "probe", "kv", "KV-17-09", "a damaged line whose repeat did not come",
         "555 C1 46372.85459 C2 1 C3 0.25", {}},
        {0.0, "fishtank", "jx", "KZEQ-01-00", "database busy", "tab\there, line\nend, cr\rand \\ back\\tslash",
         {{"comment0", "New set\nof fish"}, {"note", "a=b\tc"}}},
        {kTime, "", "", "", "", "control \x01\x1f\x7f bytes and UTF-8: 5 \xc2\xb5g/l", {{"", ""}}},
        {kTime, "probe", "kv", "KV-1", "reason", "", {}},
        {kTime, "probe", "kv", "KV-1", "reason", "r", {{"a=b", "c=d"}, {"=", "="}, {"x\\x3D", ""}}},
    };
    for (const Record& record : cases) {
        const std::string line = RefusedResults::format(record);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << line;
        const std::optional<Record> back = RefusedResults::parse(line);
        ASSERT_TRUE(back) << line;
        Record expected = record;
        expected.time = back->time;  // to the tenth of a second, checked below
        EXPECT_EQ(*back, expected) << line;
        EXPECT_EQ(RefusedResults::timeText(back->time), RefusedResults::timeText(record.time));
    }
    EXPECT_EQ(RefusedResults::format(cases[0]).substr(0, 22), "2026-03-01 12:34:56.7\t");
    EXPECT_EQ(RefusedResults::timeText(46082.0 + 86399.96 / 86400.0), "2026-03-02 00:00:00.0");
    EXPECT_EQ(RefusedResults::timeText(0.0), "");
    EXPECT_FALSE(RefusedResults::parse("# the first line"));
    EXPECT_FALSE(RefusedResults::parse("too\tfew\tfields"));
    // A comment of an earlier version, its name unescaped: split at its first "=" as before.
    const std::optional<Record> earlier = RefusedResults::parse("\tprobe\tkv\tKV-1\twhy\tr\tname=value=x");
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->comments, (std::vector<std::pair<std::string, std::string>>{{"name", "value=x"}}));
}

TEST(RefusedResultsTest, ANewFileSaysWhatItIsInTheProgramsLanguageAndAFileOfAnEarlierVersionKeepsItsLines) {
    testsupport::TempDir tmp;
    for (const std::string language : {"English", "Deutsch"}) {
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(language));
        const std::string database = tmp.file(language + ".qdb");
        const std::string file = RefusedResults::fileOf(database);
        EXPECT_EQ(file, database + ".refused.txt");
        ASSERT_TRUE(RefusedResults::append(file, {line("why", "555 C1 1")}));
        ASSERT_TRUE(RefusedResults::append(file, {line("why", "555 C1 2")}));
        const std::string text = contents(file);
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_EQ(first, RefusedResults::header(database));
        EXPECT_EQ(first.rfind("# Qel++: " + std::string(language == "English" ? "results" : "Messwerte"), 0), 0u) << first;
        EXPECT_NE(first.find(database), std::string::npos);
        EXPECT_EQ(first.find('\r'), std::string::npos);
        EXPECT_EQ(RefusedResults::count(file), 2u);
    }
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("English"));
    // A German file reads the same in an English session.
    EXPECT_EQ(RefusedResults::read(tmp.file("Deutsch.qdb.refused.txt"))[1].result, "555 C1 2");

    // Written by an earlier version, its last line cut: kept, marked cut, ours after one first
    // line however often records are added.
    const std::string file = RefusedResults::fileOf(tmp.file("lake.qdb"));
    write(file, "2026-03-01 00:03:00\t555 C1000 1\tcomment0=x\ncut");
    ASSERT_TRUE(RefusedResults::append(file, {line("why", "555 C1 1")}));
    ASSERT_TRUE(RefusedResults::append(file, {line("why", "555 C1 2")}));
    const std::vector<Record> records = RefusedResults::read(file);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].result, "2026-03-01 00:03:00\t555 C1000 1\tcomment0=x");
    EXPECT_FALSE(records[0].cut);
    EXPECT_EQ(records[1].result, "cut");
    EXPECT_TRUE(records[1].cut);
    EXPECT_EQ(records[2].result, "555 C1 1");
    EXPECT_EQ(records[2].reason, "why");
    EXPECT_EQ(records[3].result, "555 C1 2");
    const std::string text = contents(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '#'), 2) << text;  // the cut line's mark and one first line
    expectCountAgrees(file);
    EXPECT_EQ(RefusedResults::count(tmp.file("none.refused.txt")), 0u);
}

// A file of an earlier version (its lines first, no first line), large: a set-aside reads
// only its end, also once the records added have grown past that look, and every line reads
// back in order, the earlier ones as they stand.
TEST(RefusedResultsTest, ASetAsideIntoALargeFileOfAnEarlierVersionReadsOnlyItsEnd) {
    testsupport::TempDir tmp;
    const std::string file = RefusedResults::fileOf(tmp.file("earlier.qdb"));
    std::vector<std::string> earlier;
    std::string text;
    for (int i = 0; i < 40000; ++i) {
        earlier.push_back("2026-03-01 00:03:00\t555 C1 " + std::to_string(i) + " C2 1 C3 0.25\tcomment0=x");
        text += earlier.back() + "\n";
    }
    write(file, text);
    constexpr int kAdded = 1000;  // about 100 KiB
    for (int i = 0; i < kAdded; ++i) {
        const std::uint64_t before = bytesRead();
        ASSERT_TRUE(RefusedResults::append(file, {line("why", std::to_string(i))}));
        ASSERT_LT(bytesRead() - before, text.size() / 4) << "set-aside " << i;
    }
    const std::vector<Record> records = RefusedResults::read(file);
    ASSERT_EQ(records.size(), earlier.size() + kAdded);
    for (std::size_t i = 0; i < earlier.size(); ++i) ASSERT_EQ(records[i].result, earlier[i]) << i;
    for (int i = 0; i < kAdded; ++i) {
        const Record& r = records[earlier.size() + static_cast<std::size_t>(i)];
        ASSERT_EQ(r.result, std::to_string(i));
        ASSERT_EQ(r.reason, "why");
        ASSERT_FALSE(r.cut);
    }
    EXPECT_EQ(contents(file).compare(0, text.size(), text), 0);
    expectCountAgrees(file);
}

// Whatever else than a regular file is at the name: a set-aside returns at once with the
// reason (nothing made, nothing waited for), and the open's count and read find no file
// without waiting. None of them is opened: a device's open alone acts on it (a serial line's
// modem lines rise and fall).
TEST(RefusedResultsTest, WhateverIsAtTheNameASetAsideReturnsWithTheReasonAndTheCountFindsNoFileNeverOpeningIt) {
    struct Case {
        const char* what;
        // Makes it at `file`; what it names is `watched` for opens (left empty: not watched).
        std::function<void(const std::string& file, const std::string& folder)> make;
        const char* reason;
    };
    std::vector<int> held;  // what a case keeps open while it runs
    std::string watched;
    const auto fifo = [&watched](const std::string& file) {
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        watched = file;
    };
    const Case cases[] = {
        {"a symbolic link to nothing",
         [](const std::string& file, const std::string& folder) { ASSERT_EQ(symlink((folder + "/gone").c_str(), file.c_str()), 0); },
         "a symbolic link to a missing file"},
        {"a symbolic link loop", [](const std::string& file, const std::string&) { ASSERT_EQ(symlink(file.c_str(), file.c_str()), 0); },
         "Too many levels of symbolic links"},
        {"a named pipe", [&](const std::string& file, const std::string&) { fifo(file); }, "not a regular file"},
        {"a named pipe with a reader",
         [&](const std::string& file, const std::string&) {
             ASSERT_NO_FATAL_FAILURE(fifo(file));
             held.push_back(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
             ASSERT_GE(held.back(), 0);
         },
         "not a regular file"},
        {"a socket",
         [&](const std::string& file, const std::string&) {
             held.push_back(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(file.size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, file.c_str());
             ASSERT_EQ(bind(held.back(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             watched = file;
         },
         "not a regular file"},
        {"a device (a link to one)",
         [](const std::string& file, const std::string&) { ASSERT_EQ(symlink("/dev/null", file.c_str()), 0); },
         "not a regular file"},
        {"a serial line (a link to a pseudo-terminal)",
         [&](const std::string& file, const std::string&) {
             const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
             ASSERT_GE(master, 0);
             held.push_back(master);
             ASSERT_EQ(grantpt(master), 0);
             ASSERT_EQ(unlockpt(master), 0);
             const char* line = ptsname(master);
             ASSERT_NE(line, nullptr);
             watched = line;
             ASSERT_EQ(symlink(line, file.c_str()), 0);
         },
         "not a regular file"},
        {"a folder",
         [&](const std::string& file, const std::string&) {
             ASSERT_TRUE(std::filesystem::create_directory(file));
             watched = file;
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        const std::string file = RefusedResults::fileOf(tmp.file("odd.qdb"));
        watched.clear();
        ASSERT_NO_FATAL_FAILURE(c.make(file, tmp.path().string()));
        const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(opens, 0);
        if (!watched.empty()) {
            ASSERT_GE(inotify_add_watch(opens, watched.c_str(), IN_OPEN), 0);
        }
        const std::optional<std::string> told = inChild([&] {
            std::string error;
            const bool written = RefusedResults::append(file, {line("why", "a")}, &error);
            return std::to_string(written) + "|" + error + "|" + std::to_string(RefusedResults::count(file)) + "|" +
                   std::to_string(RefusedResults::read(file).size()) + "|" + RefusedResults::notice(file);
        });
        // An open is told as it happens: the child has ended, so all of them are there.
        alignas(inotify_event) char events[4096];
        EXPECT_LT(::read(opens, events, sizeof events), 0) << "opened";
        close(opens);
        for (const int fd : std::exchange(held, {})) close(fd);
        EXPECT_TRUE(told) << "no answer within the bound";
        if (told) {
            EXPECT_EQ(*told, "0|" + file + ": " + c.reason + "|0|0|");
        }
        std::size_t names = 0;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
            EXPECT_EQ(entry.path(), std::filesystem::path(file)) << "made beside it";
            ++names;
        }
        EXPECT_EQ(names, 1u);
    }
}

// Files as they are found: what read() gives, and that count() says the same without parsing.
TEST(RefusedResultsTest, ReadAndCountTellRecordsAndCutLinesAlikeInFilesAsTheyAreFound) {
    const std::string header = "# any first line, in any language\n";
    const std::string a = line("why", "a");
    const std::string b = line("why", "b");
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, bool>> records;  // result, cut
    };
    const Case cases[] = {
        {"ours", header + a + "\n" + b + "\n", {{"a", false}, {"b", false}}},
        {"an unfinished last line is no record", header + a + "\n" + b.substr(0, 30), {{"a", false}}},
        {"saved by an editor with a byte-order mark and CR LF", "\xEF\xBB\xBF" + header + a + "\r\n" + b + "\r\n",
         {{"a", false}, {"b", false}}},
        {"a line with fewer fields than a record", header + a + "\n" + b.substr(0, b.find("\twhy")) + "\n",
         {{"a", false}, {b.substr(0, b.find("\twhy")), true}}},
        {"a line marked as cut", header + a + "\n" + b.substr(0, b.size() - 1) + "\n#! cut\n" + a + "\n",
         {{"a", false}, {"", true}, {"a", false}}},
        {"lines of an earlier version before the first line", "old 1\nold\t2\n\n" + header + a + "\n",
         {{"old 1", false}, {"old\t2", false}, {"a", false}}},
        {"a first line only", header, {}},
        {"a byte-order mark only", "\xEF\xBB\xBF", {}},
    };
    testsupport::TempDir tmp;
    for (const Case& c : cases) {
        const std::string file = tmp.file("case.qdb.refused.txt");
        write(file, c.text);
        const std::vector<Record> records = RefusedResults::read(file);
        ASSERT_EQ(records.size(), c.records.size()) << c.what;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].result, c.records[i].first) << c.what;
            EXPECT_EQ(records[i].cut, c.records[i].second) << c.what << ", record " << i;
        }
        expectCountAgrees(file);
    }
}

// The open's notice: how many results the file keeps, how many of them are cut, and the files
// a killed write of an earlier version left beside it.
TEST(RefusedResultsTest, TheNoticeCountsTheRecordsAndNamesWhatAKilledWriteOfAnEarlierVersionLeft) {
    testsupport::TempDir tmp;
    const std::string file = RefusedResults::fileOf(tmp.file("lake.qdb"));
    EXPECT_EQ(RefusedResults::notice(file), "");
    ASSERT_TRUE(RefusedResults::append(file, {line("why", "a"), line("why", "b")}));
    EXPECT_EQ(RefusedResults::notice(file), file + " keeps 2 result(s) that could not be stored in this database.");
    std::ofstream(file, std::ios::app | std::ios::binary) << "2026-03-01\tprobe\n";
    const std::string left = file + ".new-4711-3";
    write(left, "anything");
    write(tmp.file("lake.qdb.refused.txt.old"), "");
    EXPECT_EQ(RefusedResults::leftovers(file), std::vector<std::string>{left});
    EXPECT_EQ(RefusedResults::notice(file),
              file + " keeps 3 result(s) that could not be stored in this database. 1 of them are lines cut short (by an "
                     "interrupted write or an edit); they are kept as they stand.\n\nA write of an earlier version of the "
                     "program was interrupted and left these files beside it; they may hold the only copy of results that "
                     "could not be stored:\n" + left);
    EXPECT_EQ(contents(left), "anything");
}

// Two programs adding to one file at the same moment, each record by itself, to a file of 10 MB
// from before: every record of both is there, whole, after what was there before.
TEST(RefusedResultsTest, TwoProgramsAddingAtTheSameMomentKeepEveryRecord) {
    testsupport::TempDir tmp;
    const std::string file = RefusedResults::fileOf(tmp.file("two.qdb"));
    std::vector<std::string> earlier;
    for (int i = 0; i < 50000; ++i) earlier.push_back(line("before", std::to_string(i) + std::string(170, 'b')));
    ASSERT_TRUE(RefusedResults::append(file, earlier));
    const std::string before = contents(file);
    ASSERT_GT(before.size(), 10u << 20);

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    constexpr int kEach = 100;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1);  // both start when the pipe closes
            bool ok = true;
            for (int i = 0; i < kEach; ++i) ok = RefusedResults::append(file, {line("writer " + std::to_string(w), std::to_string(i))}) && ok;
            _exit(ok ? 0 : 1);
        }
    }
    close(go[0]);
    close(go[1]);
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = contents(file);
    EXPECT_EQ(text.compare(0, before.size(), before), 0) << "what was there before is kept as it was";
    const std::vector<Record> records = RefusedResults::read(file);
    ASSERT_EQ(records.size(), earlier.size() + 2 * kEach);
    std::map<std::string, int> next;  // each writer's records in its order
    for (std::size_t i = earlier.size(); i < records.size(); ++i) {
        const Record& r = records[i];
        EXPECT_FALSE(r.cut);
        EXPECT_EQ(r.result, std::to_string(next[r.reason]++)) << r.reason;
    }
    EXPECT_EQ(next, (std::map<std::string, int>{{"writer 0", kEach}, {"writer 1", kEach}}));
}

// A writer that does not let go within the time a set-aside waits: the append fails, saying so,
// and the file stays as it was; once it lets go the append goes through.
TEST(RefusedResultsTest, AFileAnotherWriterHoldsFailsAfterABoundedWaitAndIsTakenAsItIsThen) {
    testsupport::TempDir tmp;
    const std::string file = RefusedResults::fileOf(tmp.file("held.qdb"));
    ASSERT_TRUE(RefusedResults::append(file, {line("why", "a")}));
    const std::string before = contents(file);
    const int other = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    std::string error;
    EXPECT_FALSE(RefusedResults::append(file, {line("why", "b")}, &error));
    EXPECT_EQ(error, file + ": locked by another program for more than 2 s");
    EXPECT_EQ(contents(file), before);
    close(other);
    EXPECT_TRUE(RefusedResults::append(file, {line("why", "b")}, &error)) << error;
    EXPECT_EQ(RefusedResults::count(file), 2u);

    // The file removed (by the user, or by a writer whose new file took nothing) while a writer
    // waited for it: that writer's records go into the file made anew, not into the removed one.
    const int holder = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    bool written = false;
    std::thread waiting([&] { written = RefusedResults::append(file, {line("why", "c")}, &error); });
    const auto openedTwice = [&] {
        int opened = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            opened += std::filesystem::read_symlink(fd.path(), ec) == file;
        }
        return opened == 2;
    };
    bool opened = false;  // the writer has it open and waits
    for (int i = 0; i < 60000 && !(opened = openedTwice()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(unlink(file.c_str()), 0);
    close(holder);
    waiting.join();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(written) << error;
    const std::vector<Record> records = RefusedResults::read(file);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, "c");
}

// The writer is killed at varied points after it has added its first records, while it adds
// large ones: the file always holds what it held before, then whole records, at most a last
// line without its end, which the next append marks as cut before its own records.
TEST(RefusedResultsTest, AKillAtAnyMomentLeavesWholeRecordsOnly) {
    testsupport::TempDir tmp;
    const std::string file = RefusedResults::fileOf(tmp.file("kill.qdb"));
    ASSERT_TRUE(RefusedResults::append(file, {line("earlier", "e")}));
    const std::string payload(20000, 'v');
    std::string kept = contents(file);
    std::size_t cutBefore = 0;
    std::size_t addedBefore = 0;
    for (int run = 0; run < 12; ++run) {
        // Appends one after the other, each told done, then waits to be killed.
        constexpr int kMostAppends = 10;
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(done[0]);
            const std::vector<std::string> records(3, line("run", payload));
            for (int n = 0; n < kMostAppends; ++n) {
                (void)RefusedResults::append(file, records);
                (void)!::write(done[1], "d", 1);
            }
            for (;;) pause();
        }
        close(done[1]);
        // Killed after a few appends, at a point of the next one that moves from its start to
        // its end over the runs, as far as the one before took.
        const int appends = 2 + run % 3;
        std::chrono::steady_clock::duration took{};
        auto last = std::chrono::steady_clock::now();
        for (int i = 0; i < appends; ++i) {
            char c;
            ASSERT_EQ(::read(done[0], &c, 1), 1);
            const auto now = std::chrono::steady_clock::now();
            took = now - last;
            last = now;
        }
        std::this_thread::sleep_for(took * (2 * run + 1) / 24);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(done[0]);

        const std::string found = contents(file);
        ASSERT_EQ(found.compare(0, kept.size(), kept), 0) << "run " << run << ": what was there before is kept";
        const std::vector<Record> records = RefusedResults::read(file);
        std::size_t added = 0;
        std::size_t cut = 0;
        for (const Record& r : records) {
            cut += r.cut;
            if (r.reason != "run" || r.cut) continue;
            ++added;
            ASSERT_EQ(r.result, payload) << "run " << run;
        }
        EXPECT_EQ(cut, cutBefore) << "run " << run << ": an unfinished line is read as none";
        EXPECT_GE(added - addedBefore, static_cast<std::size_t>(3 * appends)) << "run " << run;
        EXPECT_LE(added - addedBefore, static_cast<std::size_t>(3 * kMostAppends)) << "run " << run;
        addedBefore = added;

        const bool unfinished = found.back() != '\n';
        ASSERT_TRUE(RefusedResults::append(file, {line("after", "a")}));
        kept = contents(file);
        ASSERT_EQ(kept.back(), '\n');
        const std::vector<Record> after = RefusedResults::read(file);
        ASSERT_EQ(after.size(), records.size() + 1 + unfinished) << "run " << run;
        EXPECT_EQ(after.back().result, "a");
        if (unfinished) {
            EXPECT_TRUE(after[after.size() - 2].cut);
            EXPECT_EQ(kept.compare(found.size(), 3, "\n#!"), 0);
            ++cutBefore;
        }
        expectCountAgrees(file);
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
            EXPECT_EQ(entry.path(), std::filesystem::path(file)) << "run " << run << ": left beside it";
    }
}

// Past a file-size limit (SIGXFSZ ignored, as the program does) the write fails as on a full
// disk: the file stays as it was (none where there was none), whatever fitted is cut back, and
// nothing is left beside it. So is a directory in the file's place.
TEST(RefusedResultsTest, AWriteThatFailsLeavesTheFileAsItWas) {
    const std::string big = line("why", std::string(3000, 'r'));
    struct Case {
        const char* what;
        const char* before;  // null: no file
        std::size_t room;    // bytes the limit leaves past the file's size
        bool directory = false;
    };
    const Case cases[] = {
        {"a file past its limit", "# first\n", 100},
        {"a file whose last line is unfinished", "# first\nunfinished", 100},
        {"no file, a full disk", nullptr, 0},
        {"a directory in the file's place", nullptr, 0, true},
    };
    for (const Case& c : cases) {
        testsupport::TempDir tmp;
        const std::string file = RefusedResults::fileOf(tmp.file("limit.qdb"));
        if (c.before) write(file, c.before);
        if (c.directory) std::filesystem::create_directory(file);
        std::string error;
        bool written = true;
        {
            FileSizeLimit limit(c.before ? std::strlen(c.before) + c.room : 0);
            written = RefusedResults::append(file, {line("why", "a"), big}, &error);
        }
        EXPECT_FALSE(written) << c.what;
        EXPECT_NE(error.find(file + ": "), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.directory ? "Is a directory" : "File too large"), std::string::npos) << c.what << ": " << error;
        if (c.before) {
            EXPECT_EQ(contents(file), c.before) << c.what;
        } else {
            EXPECT_EQ(std::filesystem::exists(file), c.directory) << c.what;
        }
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
            EXPECT_EQ(entry.path(), std::filesystem::path(file)) << c.what << ": left beside it";
    }
}
