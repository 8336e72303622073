// The refused-lines file beside a database: each record reads back as it was written, whatever
// bytes its fields hold; a new file says what it is; a file of an earlier version keeps its
// lines; and the file holds whole records only, also when the writer is killed at any moment
// or a file-size limit stops the write.

#include "model/RefusedResults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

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

}  // namespace

TEST(RefusedResultsTest, EachRecordReadsBackAsWrittenWhateverItsFieldsHold) {
    const Record cases[] = {
        {kTime, "probe", "kv", "KV-17-09", "a damaged line whose repeat did not come",
         "555 C1 46372.85459 C2 1 C3 0.25", {}},
        {0.0, "fishtank", "jx", "KZEQ-01-00", "database busy", "tab\there, line\nend, cr\rand \\ back\\tslash",
         {{"comment0", "New set\nof fish"}, {"note", "a=b\tc"}}},
        {kTime, "", "", "", "", "control \x01\x1f\x7f bytes and UTF-8: 5 \xc2\xb5g/l", {{"", ""}}},
        {kTime, "probe", "kv", "KV-1", "reason", "", {}},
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
}

TEST(RefusedResultsTest, ANewFileSaysWhatItIsAndAFileOfAnEarlierVersionKeepsItsLines) {
    testsupport::TempDir tmp;
    const std::string database = tmp.file("lake.qdb");
    const std::string file = RefusedResults::fileOf(database);
    EXPECT_EQ(file, database + ".refused.txt");
    const Record record{kTime, "probe", "kv", "KV-1", "why", "555 C1 1", {}};
    ASSERT_TRUE(RefusedResults::append(file, {RefusedResults::format(record)}));
    ASSERT_TRUE(RefusedResults::append(file, {RefusedResults::format(record)}));
    const std::string text = contents(file);
    EXPECT_EQ(text.rfind(RefusedResults::header(database) + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("lake.qdb"), std::string::npos);
    EXPECT_EQ(RefusedResults::count(file), 2u);

    // Written by an earlier version, its last line cut: kept as it stands, ours after it.
    write(file, "2026-03-01 00:03:00\t555 C1000 1\tcomment0=x\ncut");
    ASSERT_TRUE(RefusedResults::append(file, {RefusedResults::format(record)}));
    const std::vector<Record> records = RefusedResults::read(file);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].result, "2026-03-01 00:03:00\t555 C1000 1\tcomment0=x");
    EXPECT_EQ(records[1].result, "cut");
    EXPECT_EQ(records[2].result, "555 C1 1");
    EXPECT_EQ(records[2].reason, "why");
    EXPECT_EQ(RefusedResults::count(tmp.file("none.refused.txt")), 0u);
}

// The writer is killed at random moments while it adds records of some size: every state the
// file is found in holds whole records only, never fewer than before.
TEST(RefusedResultsTest, AKillAtAnyMomentLeavesWholeRecordsOnly) {
    testsupport::TempDir tmp;
    const std::string file = RefusedResults::fileOf(tmp.file("kill.qdb"));
    const std::string payload(20000, 'v');
    std::mt19937 random(7);
    std::size_t before = 0;
    for (int run = 0; run < 12; ++run) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int n = 0;; ++n) {
                const Record record{kTime, "probe", "kv", "KV-1", "run", std::to_string(n) + payload, {}};
                (void)RefusedResults::append(file, {RefusedResults::format(record), RefusedResults::format(record)});
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string text = contents(file);
        ASSERT_TRUE(text.empty() || text.back() == '\n') << "run " << run << ": " << text.size() << " bytes";
        const std::vector<Record> records = RefusedResults::read(file);
        for (const Record& record : records) {
            ASSERT_EQ(record.reason, "run");
            ASSERT_EQ(record.result.size() - record.result.find('v'), payload.size());
        }
        EXPECT_EQ(records.size() % 2, 0u);  // each write adds its two records or none
        EXPECT_GE(records.size(), before);
        before = records.size();
    }
    EXPECT_GT(before, 0u);
}

// Past a file-size limit (SIGXFSZ ignored, as the program does) the write fails as on a full
// disk, and the file stays as it was.
TEST(RefusedResultsTest, AWritePastAFileSizeLimitFailsAndLeavesTheFileAsItWas) {
    testsupport::TempDir tmp;
    const std::string file = RefusedResults::fileOf(tmp.file("limit.qdb"));
    const Record record{kTime, "probe", "kv", "KV-1", "why", std::string(3000, 'r'), {}};
    ASSERT_TRUE(RefusedResults::append(file, {RefusedResults::format(record)}));
    const std::string before = contents(file);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = before.size() + 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool written = RefusedResults::append(file, {RefusedResults::format(record)}, &error);
        _exit(written ? 1 : error.find("File too large") == std::string::npos ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(file), before);
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
        EXPECT_EQ(entry.path(), std::filesystem::path(file)) << "left beside it";
}
