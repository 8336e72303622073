// The result recorder over a real import model: a batch that finds the database held by
// another writer waits whole without waiting out the busy timeout, calculations that find it
// held run again once it is free, a line the database refuses goes whole to a file beside it
// while the lines after it are stored, a garbled line goes to that file with the lines before
// it stored, a batch whose go-ahead is withdrawn waits whole, and the comments go with the first line stored for good. In the single-import mode
// a result the database cannot take waits, with those after it, and is stored in order later,
// and one it refuses goes to the same file, whole with its time and comments. What waits is
// tried again on the recorder's own timer until the file is free; at the end what still waits
// goes whole to that file, and refused lines kept in memory get a last try at it. A result is
// told as waiting once it has waited a retry period.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "devices/frame/FrameFakes.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "devices/frame/ResultRecorder.h"
#include "model/ModelTestSupport.h"
#include "model/ModelSession.h"
#include "model/RefusedResults.h"
#include "model/ZynImportModel.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "support/SqliteWaits.h"
#include "support/ShortHeldFileWaits.h"

namespace {

// Every file of these tests is opened with SQLite's waits counted.
[[maybe_unused]] const bool kWaitsCounted = (testsupport::SqliteWaits::install(), true);

using Document = framefakes::FakeDocument;

// The page whose events do not come back to it.
class Page : public ZynModelSessionInterface {
public:
    std::string getSessionName() override { return name; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    std::string name = "page";
};

// A calculator: reserves the file and reads the measurements of every event from it;
// `beforePass` runs first.
class Calculator : public ZynModelSessionInterface {
public:
    explicit Calculator(std::string path) : m_path(std::move(path)) {}
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent*) override {
        if (beforePass) beforePass();
        ZynDBSessionManager* sessions = ZynDBSessionManager::getInstance();
        if (!sessions->reserveTransaction(m_path, "calculator")) return;
        struct Release {
            ZynDBSessionManager* sessions;
            const std::string& path;
            ~Release() { (void)sessions->releaseTransaction(path, "calculator"); }
        } release{sessions, m_path};
        auto c = std::make_unique<SQLiteDBConnection>();
        ParamSet p;
        p.set("db", Variant(m_path));
        p.set("appschema", Variant(-1));
        c->setConnectionParams(p);
        auto t = SQLiteDBFacade::getInstance()->getEmptyDataTable();
        t->setSQL("select count(*) from T_Measurement");
        t->setColCount(1);
        if (c->open(0) == 0 && t->load(c.get()) && t->getRowCount() == 1) seen.push_back(t->getAsInt(0, 0));
        t.reset();
        c->close();
    }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    std::function<void()> beforePass;
    std::vector<int> seen;  // the count each pass that could read found

private:
    std::string m_path;
};

// The results the refused-lines file holds, a line each.
std::string refusedResults(const std::string& file) {
    std::string out;
    for (const RefusedResults::Record& record : RefusedResults::read(file)) out += record.result + "\n";
    return out;
}

// The measurement at minute n.
double timeOf(int line) { return 45000.0 + line / 1440.0; }

// The family of the tests: the probe "KV-1", whose line "n" is the measurement at minute n. How
// a line or a result goes into the model, and its road, are the test's.
class TestFamily : public ResultRecorder::Family {
public:
    using Result = ResultRecorder::PendingResult;
    using Outcome = ResultRecorder::RunOutcome;
    ResultRecorder::Origin origin() const override { return {"probe", "kv", "KV-1"}; }
    double lineTime(const std::string& line) const override {
        return !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) ? timeOf(std::stoi(line)) : 0.0;
    }
    bool takeStoreRoad() override {
        if (!road) return false;
        road();
        return true;
    }
    ResultRecorder::LineOutcome importLine(ZynImportModelInterface& m, const std::string& line,
                                           const NamedValueList& comments) override {
        return lines(m, line, comments);
    }
    bool storesSingly() const override { return static_cast<bool>(single); }
    bool importResult(ZynImportModelInterface& m, const Result& r) override { return single(m, r); }
    void resultStored(const Result& r) override {
        if (stored) stored(r);
    }
    ResultRecorder::NotStored resultNotStored(const Result& r, Outcome o) override {
        return notStored ? notStored(r, o) : ResultRecorder::NotStored::Waits;
    }

    std::function<ResultRecorder::LineOutcome(ZynImportModelInterface&, const std::string&, const NamedValueList&)> lines;
    std::function<bool(ZynImportModelInterface&, const Result&)> single;
    std::function<void(const Result&)> stored;
    std::function<ResultRecorder::NotStored(const Result&, Outcome)> notStored;
    std::function<void()> road;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ResultRecorderTest : public modeltest::ModelTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits{10};
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        ASSERT_TRUE(model.connect(path));
        auto doc = std::make_unique<Document>(path);
        document = doc.get();
        recorder.setDocument(std::move(doc));
        recorder.setSession(&page);
        family.lines = lineImport();
        recorder.setFamily(&family);
    }
    void TearDown() override {
        recorder.setFamily(nullptr);
        ModelTest::TearDown();
    }
    // A line "n" is the measurement at minute n; the script says how each line goes.
    decltype(TestFamily::lines) lineImport() {
        return [this](ZynImportModelInterface& m, const std::string& line, const NamedValueList& comments) {
            if (beforeLine) beforeLine(line);
            const auto scripted = outcomes.find(line);
            if (scripted != outcomes.end()) return scripted->second;
            seenComments[line] = comments.size();
            const double t = timeOf(std::stoi(line));
            if (!m.ensureUnit("kv", "KV-1") || m.addMeasurement("KV-1", t, 0.0, false) != 1)
                return ResultRecorder::LineOutcome::WriteFailed;
            return ResultRecorder::LineOutcome::Stored;
        };
    }
    // Each result on its own, as the online analyser and the fish tank store theirs: a result
    // "n" is the measurement at minute n.
    void storeSingly() {
        family.single = [](ZynImportModelInterface& m, const ResultRecorder::PendingResult& r) {
            return m.ensureUnit("kv", "KV-1") && m.addMeasurement("KV-1", r.time, 0.0, false) == 1;
        };
    }
    // Results "from" to "to" (minutes) handed to the recorder, the first with a comment.
    void addResults(bool single, int from, int to) {
        for (int n = from; n <= to; ++n) {
            NamedValueList comments;
            if (n == from) comments.emplace_back("comment0", Variant(std::string("fed")));
            if (single) {
                recorder.add(ResultRecorder::PendingResult{std::to_string(n), timeOf(n), comments, {}});
            } else {
                if (n == from) recorder.comments() = {{"comment0", false, Variant(std::string("fed"))}};
                recorder.add(std::to_string(n));
            }
        }
    }
    void add(std::initializer_list<const char*> lines) {
        for (const char* l : lines) recorder.add(l);
    }
    int measurements() { return count(path, "select * from T_Measurement", {}); }
    // Another writer (a connection of its own, as another program) holds the file.
    void holdDatabase() {
        ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void releaseDatabase() {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        holder = nullptr;
    }
    void exec(const std::string& sql) { execElsewhere(path, sql); }
    static std::string contents(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string path;
    CZynImportModel model;
    Page page;
    TestFamily family;
    ResultRecorder recorder;
    Document* document = nullptr;
    std::map<std::string, ResultRecorder::LineOutcome> outcomes;
    std::function<void(const std::string&)> beforeLine;
    std::map<std::string, std::size_t> seenComments;
    sqlite3* holder = nullptr;
};

}  // namespace

TEST_F(ResultRecorderTest, ABusyDatabaseKeepsTheLinesWithoutWaitingOutItsTimeoutAndSaysSoOnce) {
    modeltest::LogCapture log;
    add({"1", "2", "3", "4"});
    ASSERT_NO_FATAL_FAILURE(holdDatabase());
    for (int line = 5; line <= 7; ++line) {
        const testsupport::SqliteWaitSince waited;
        EXPECT_EQ(recorder.store(&model), 0);
        // At most a store's wait, where a statement waits the busy timeout (5 s) on other roads.
        EXPECT_LE(waited.ms(), ResultRecorder::kBusyWaitMs);
        recorder.add(std::to_string(line));  // the probe goes on sending
    }
    EXPECT_EQ(recorder.pendingCount(), 7u);  // nothing written, nothing set aside
    EXPECT_TRUE(recorder.busy());
    EXPECT_EQ(recorder.withNotice("Status: measuring"), "Status: measuring - database busy");
    EXPECT_EQ(document->writes, 0);
    EXPECT_TRUE(recorder.notice().empty());
    EXPECT_EQ(occurrences(log.text(), "database busy, results are stored later"), 1u);
    releaseDatabase();
    EXPECT_EQ(measurements(), 0);

    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(measurements(), 7);
    EXPECT_EQ(document->writes, 1);
    EXPECT_FALSE(recorder.busy());
    EXPECT_EQ(recorder.withNotice("Status: measuring"), "Status: measuring");
    EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(path)));
}

TEST_F(ResultRecorderTest, AFileTakenWhileTheBatchIsWrittenKeepsItWaitingWithoutRefusingALine) {
    bool taken = false;
    beforeLine = [&](const std::string& line) {
        if (line == "1" && !taken) {
            taken = true;
            // Another program reads the file before the batch's first write (the batch holds
            // it for writing from its begin): the commit cannot end.
            ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN; SELECT count(*) FROM T_Measurement;", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
    };
    add({"1", "2", "3"});
    const testsupport::SqliteWaitSince waited;
    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_LE(waited.ms(), ResultRecorder::kBusyWaitMs);
    EXPECT_EQ(recorder.pendingCount(), 3u);
    EXPECT_TRUE(recorder.busy());
    EXPECT_EQ(recorder.unsavedRefusedCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(path)));
    releaseDatabase();
    (void)recorder.store(&model);
    EXPECT_EQ(measurements(), 3);
    EXPECT_FALSE(recorder.busy());
}

TEST_F(ResultRecorderTest, CalculationsThatFindTheFileHeldRunAgainOnceItIsFree) {
    page.name = path;
    Calculator calculator(path);
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    sessions->registerSession(&page);
    sessions->registerSession(&calculator);
    // Another writer takes the file the moment the lines are committed.
    calculator.beforePass = [&] {
        if (!holder) holdDatabase();
    };
    add({"1", "2"});
    const testsupport::SqliteWaitSince waited;
    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_LE(waited.ms(), ResultRecorder::kBusyWaitMs);
    EXPECT_EQ(recorder.pendingCount(), 0u);  // committed
    EXPECT_TRUE(calculator.seen.empty());
    EXPECT_TRUE(recorder.busy());
    // The measuring page reserves the file again after each store.
    ASSERT_TRUE(model.lockDB());
    EXPECT_EQ(recorder.store(&model), 0);  // still held: nothing runs
    EXPECT_TRUE(calculator.seen.empty());

    releaseDatabase();
    calculator.beforePass = nullptr;
    recorder.add("3");
    ASSERT_TRUE(model.lockDB());
    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_FALSE(recorder.busy());
    EXPECT_EQ(calculator.seen, (std::vector<int>{2, 3}));  // the waiting pass, then the new line's
    EXPECT_EQ(measurements(), 3);
    sessions->unregisterSession(&calculator);
    sessions->unregisterSession(&page);
}

TEST_F(ResultRecorderTest, ALineTheDatabaseRefusesIsKeptBesideItAndTheLinesAfterItAreStored) {
    modeltest::LogCapture log;
    exec("CREATE TRIGGER refuse_three BEFORE INSERT ON T_Measurement WHEN NEW.DateTime BETWEEN " +
         std::to_string(timeOf(3) - 1e-4) + " AND " + std::to_string(timeOf(3) + 1e-4) +
         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string file = ResultRecorder::refusedLinesFile(path);
    add({"1", "2", "3", "4", "5", "6"});
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(measurements(), 5);
    EXPECT_EQ(refusedResults(file), "3\n");
    EXPECT_NE(recorder.notice().find(file), std::string::npos);
    EXPECT_NE(log.text().find("database refused the result"), std::string::npos);
    // Later lines are stored as they come.
    add({"7", "8"});
    (void)recorder.store(&model);
    EXPECT_EQ(measurements(), 7);

    // While the file cannot be written (a folder where it should be) the line is kept in
    // memory and the user told so; it goes to the file once it can.
    std::filesystem::remove(file);
    ASSERT_TRUE(std::filesystem::create_directory(file));
    add({"3", "9"});
    (void)recorder.store(&model);
    EXPECT_EQ(measurements(), 8);
    EXPECT_EQ(recorder.unsavedRefusedCount(), 1u);
    EXPECT_NE(recorder.notice().find("memory only"), std::string::npos);
    std::filesystem::remove(file);
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.unsavedRefusedCount(), 0u);
    EXPECT_EQ(refusedResults(file), "3\n");
    EXPECT_EQ(recorder.notice().find("memory only"), std::string::npos);
}

TEST_F(ResultRecorderTest, AFileThatRefusesEveryRowLosesNoLineAndTakesTheNextOnesAgain) {
    exec("CREATE TRIGGER refuse_all BEFORE INSERT ON T_Measurement BEGIN SELECT RAISE(ABORT, 'full'); END");
    add({"1", "2", "3"});
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(measurements(), 0);
    EXPECT_EQ(refusedResults(ResultRecorder::refusedLinesFile(path)), "1\n2\n3\n");
    EXPECT_EQ(recorder.notice().rfind("3 result(s) not stored", 0), 0u);
    exec("DROP TRIGGER refuse_all");
    add({"4", "5"});
    (void)recorder.store(&model);
    EXPECT_EQ(measurements(), 2);
    EXPECT_EQ(document->writes, 1);
}

TEST_F(ResultRecorderTest, AGarbledLineIsKeptBesideTheDatabaseAndTheCommentsGoWithTheFirstLineStored) {
    recorder.comments() = {{"comment0", false, Variant("first dive")}, {"comment1", true, Variant("lake")}};
    add({"1", "x", "2"});
    outcomes["x"] = ResultRecorder::LineOutcome::Rejected;
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 1u);  // "2" waits for the next batch
    EXPECT_EQ(measurements(), 1);
    EXPECT_EQ(refusedResults(ResultRecorder::refusedLinesFile(path)), "x\n");
    EXPECT_NE(recorder.notice().find("its text cannot be read"), std::string::npos) << recorder.notice();
    EXPECT_EQ(seenComments["1"], 2u);
    ASSERT_EQ(recorder.comments().size(), 1u);  // the kept field only
    EXPECT_EQ(recorder.comments()[0].name, "comment1");

    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(seenComments["2"], 1u);
    EXPECT_EQ(measurements(), 2);
}

// A line whose import found its go-ahead withdrawn is not garbled: the whole batch waits,
// nothing is set aside, and the next store takes every line.
TEST_F(ResultRecorderTest, ABatchWhoseGoAheadIsWithdrawnWaitsWhole) {
    add({"1", "2", "3"});
    outcomes["2"] = ResultRecorder::LineOutcome::Postponed;
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 3u);
    EXPECT_EQ(measurements(), 0);
    EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(path)));
    outcomes.erase("2");
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(measurements(), 3);
}

// A result on its way to the file is no news for the main window (its status bar would flash
// at every line a family hands over and stores at its next tick): what waits is told once it
// has waited a retry period.
TEST_F(ResultRecorderTest, AResultIsToldAsWaitingOnceItHasWaitedARetryPeriod) {
    (void)framefakes::coreApp();
    QElapsedTimer clock;
    clock.start();
    add({"1"});
    const std::string atOnce = recorder.stateText();
    if (clock.elapsed() < ResultRecorder::retryMs()) {
        EXPECT_EQ(atOnce, "");
    }
    ASSERT_TRUE(framefakes::loopUntil([&] { return !recorder.stateText().empty(); }, ResultRecorder::retryMs() + 5000));
    EXPECT_EQ(recorder.stateText(), "1 result(s) waiting to be stored in " + path);
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.stateText(), "");
    EXPECT_EQ(measurements(), 1);
}

TEST_F(ResultRecorderTest, ABusyBatchKeepsItsCommentsForTheLineThatIsStoredLater) {
    recorder.comments() = {{"comment0", false, Variant("first dive")}};
    add({"1", "2"});
    ASSERT_NO_FATAL_FAILURE(holdDatabase());
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.comments().size(), 1u);
    releaseDatabase();
    (void)recorder.store(&model);
    EXPECT_TRUE(recorder.comments().empty());
    EXPECT_EQ(seenComments["1"], 1u);
    EXPECT_EQ(measurements(), 2);
}

TEST_F(ResultRecorderTest, ARunOfRefusedLinesIsLoggedOnceAndItsCountWhenItEnds) {
    exec("CREATE TRIGGER refuse_all BEFORE INSERT ON T_Measurement BEGIN SELECT RAISE(ABORT, 'no room'); END");
    auto log = std::make_unique<modeltest::LogCapture>();
    add({"1", "2", "3"});
    (void)recorder.store(&model);
    std::string text = log->text();
    EXPECT_NE(text.find("no room"), std::string::npos);  // why the database refused them
    EXPECT_EQ(occurrences(text, "database refused the result"), 1u);

    // The run goes on: nothing more in the log.
    log = std::make_unique<modeltest::LogCapture>();
    for (int line = 4; line <= 9; ++line) {
        recorder.add(std::to_string(line));
        (void)recorder.store(&model);
    }
    text = log->text();
    EXPECT_EQ(text.find("no room"), std::string::npos) << text;
    EXPECT_EQ(text.find("database refused"), std::string::npos) << text;
    EXPECT_EQ(refusedResults(ResultRecorder::refusedLinesFile(path)), "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    EXPECT_EQ(recorder.notice().rfind("9 result(s) not stored", 0), 0u);

    // The run ends with the next line stored, with its count; a new run is told again.
    log = std::make_unique<modeltest::LogCapture>();
    exec("DROP TRIGGER refuse_all");
    add({"10"});
    (void)recorder.store(&model);
    exec("CREATE TRIGGER refuse_all BEFORE INSERT ON T_Measurement BEGIN SELECT RAISE(ABORT, 'no room'); END");
    add({"11"});
    (void)recorder.store(&model);
    text = log->text();
    EXPECT_NE(text.find("9 results in a row refused by the database"), std::string::npos);
    EXPECT_EQ(occurrences(text, "database refused the result"), 1u);
    EXPECT_EQ(measurements(), 1);
}

TEST_F(ResultRecorderTest, ARefusedLineIsInItsFileWholeOrNotAtAll) {
    const std::string file = ResultRecorder::refusedLinesFile(path);
    const std::string longLine = "555 C1 45000.5 C2 " + std::string(200, '7');
    outcomes["x"] = outcomes[longLine] = ResultRecorder::LineOutcome::WriteFailed;
    add({"x"});
    (void)recorder.store(&model);
    ASSERT_EQ(refusedResults(file), "x\n");

    // In a process of its own the file may grow by a few bytes only (also for root): the
    // disk is full in the middle of the line.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int failures = 0;
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = std::filesystem::file_size(file) + 20;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string before = contents(file);
        recorder.add(longLine);
        (void)recorder.store(&model);
        if (recorder.unsavedRefusedCount() != 1) failures |= 1;
        if (contents(file) != before) failures |= 2;  // the file as it was
        if (recorder.notice().find("memory only") == std::string::npos) failures |= 4;
        limit.rlim_cur = unlimited;
        setrlimit(RLIMIT_FSIZE, &limit);
        (void)recorder.store(&model);  // room again: the line goes in whole
        if (recorder.unsavedRefusedCount() != 0) failures |= 8;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(refusedResults(file), "x\n" + longLine + "\n");
}

TEST_F(ResultRecorderTest, InTheSingleImportModeAResultTheDatabaseCannotTakeWaitsAndIsStoredInOrderLater) {
    using Result = ResultRecorder::PendingResult;
    using Outcome = ResultRecorder::RunOutcome;
    std::vector<std::string> stored;
    std::vector<std::pair<std::string, Outcome>> notStored;
    std::map<std::string, std::size_t> comments;
    // A result "n" is the measurement at minute n; a garbled one can never be written.
    family.single = [&](ZynImportModelInterface& m, const Result& r) {
        comments[r.line] = r.comments.size();
        return r.line != "garbled" && m.ensureUnit("kv", "KV-1") && m.addMeasurement("KV-1", r.time, 0.0, false) == 1;
    };
    family.stored = [&](const Result& r) { stored.push_back(r.line); };
    family.notStored = [&](const Result& r, Outcome o) {
        notStored.emplace_back(r.line, o);
        return o == Outcome::ImportFailed ? ResultRecorder::NotStored::Refused : ResultRecorder::NotStored::Waits;
    };
    const auto add = [&](const std::string& line, NamedValueList fields = {}) {
        recorder.add(Result{line, line == "garbled" ? 0.0 : timeOf(std::stoi(line)), std::move(fields), {}});
    };
    add("1", {{"comment0", Variant(std::string("fed"))}});
    add("2");
    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_EQ(stored, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(document->writes, 2);  // each result an import of its own
    EXPECT_EQ(comments["1"], 1u);

    // Another writer of the program holds the file: the result and those after it wait.
    ASSERT_TRUE(ZynDBSessionManager::getInstance()->reserveTransaction(path, "other-writer"));
    add("3");
    (void)recorder.store(&model);
    add("garbled");
    add("4");
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 3u);
    EXPECT_EQ(notStored, (std::vector<std::pair<std::string, Outcome>>{{"3", Outcome::NotBegun}, {"3", Outcome::NotBegun}}));
    EXPECT_EQ(measurements(), 2);

    ASSERT_TRUE(ZynDBSessionManager::getInstance()->releaseTransaction(path, "other-writer"));
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);  // the garbled one went, nothing else was lost
    EXPECT_EQ(stored, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(notStored.back(), std::make_pair(std::string("garbled"), Outcome::ImportFailed));
    EXPECT_EQ(measurements(), 4);
    EXPECT_EQ(refusedResults(ResultRecorder::refusedLinesFile(path)), "garbled\n");

    // Another program holds the file: the write it refuses keeps the result waiting, not dropped,
    // and the panel says so.
    holdDatabase();
    add("5");
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 1u);
    EXPECT_EQ(notStored.back(), std::make_pair(std::string("5"), Outcome::NotBegun));
    EXPECT_TRUE(recorder.busy());
    EXPECT_EQ(recorder.withNotice("Run"), "Run - database busy - " + recorder.notice());
    releaseDatabase();
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(stored.back(), "5");
    EXPECT_EQ(measurements(), 5);
    EXPECT_FALSE(recorder.busy());
}

// Both ways a family stores: lines in one import, each result on its own.
class ResultRecorderRoadTest : public ResultRecorderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        (void)framefakes::coreApp();
        ResultRecorderTest::SetUp();
        if (GetParam()) storeSingly();
        // The family's road: its store, as it stores itself.
        family.road = [this] {
            ++roadTaken;
            (void)recorder.store(&model);
        };
    }
    void TearDown() override {
        recorder.setFamily(nullptr);
        if (holder) releaseDatabase();
        ResultRecorderTest::TearDown();
    }
    int roadTaken = 0;
};

TEST_P(ResultRecorderRoadTest, WhatWaitsForAHeldFileIsStoredOnTheRecordersOwnTriesOnceItIsFree) {
    ASSERT_NO_FATAL_FAILURE(holdDatabase());
    addResults(GetParam(), 1, 3);
    (void)recorder.store(&model);  // the family's store, once: then it measures no more
    EXPECT_EQ(recorder.pendingCount(), 3u);
    EXPECT_TRUE(recorder.busy());
    EXPECT_EQ(recorder.stateText(), "database busy: 3 result(s) waiting to be stored in " + path);
    // Tried again while held, nothing lost.
    ASSERT_TRUE(framefakes::loopUntil([&] { return roadTaken >= 2; }));
    EXPECT_EQ(recorder.pendingCount(), 3u);

    releaseDatabase();
    ASSERT_TRUE(framefakes::loopUntil([&] { return recorder.pendingCount() == 0 && !recorder.busy(); }));
    EXPECT_EQ(measurements(), 3);
    EXPECT_EQ(recorder.stateText(), "");
    EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(path)));
}

// The last try of an end, a close or a unit change takes the road again while the file is held:
// freed just before it, what waited is stored and nothing is set aside; what still waits after
// it goes whole to the refused-lines file with the occasion's reason, and a log line after the
// write counts it.
TEST_P(ResultRecorderRoadTest, TheLastTryOfAnEndACloseOrAUnitChangeStoresWhatItCanAndSetsAsideTheRestWhole) {
    struct Case {
        LastTryOccasion occasion;
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {LastTryOccasion::End, "end", "its database was held by another program when the program ended"},
        {LastTryOccasion::Close, "close", "its database was closed while another program held it"},
        {LastTryOccasion::UnitChange, "unit change", "its database was held by another program when the unit type changed"},
    };
    const std::string file = ResultRecorder::refusedLinesFile(path);
    int minute = 0;
    int stored = 0;
    for (const Case& c : cases) {
        for (const bool freedJustBefore : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (freedJustBefore ? ", file freed just before" : ", file held"));
            std::filesystem::remove(file);
            ASSERT_NO_FATAL_FAILURE(holdDatabase());
            addResults(GetParam(), minute + 1, minute + 2);
            (void)recorder.store(&model);
            ASSERT_EQ(recorder.pendingCount(), 2u);
            if (freedJustBefore) releaseDatabase();
            roadTaken = 0;
            modeltest::LogCapture log;
            const testsupport::SqliteWaitSince waited;
            const ResultsSetAside report = recorder.lastTry(c.occasion, c.occasion == LastTryOccasion::Close ? path : "");
            EXPECT_EQ(recorder.pendingCount(), 0u);
            if (freedJustBefore) {
                stored += 2;
                EXPECT_TRUE(report.files.empty());
                EXPECT_FALSE(std::filesystem::exists(file));
                EXPECT_EQ(measurements(), stored);
                minute += 10;
                continue;
            }
            // It took the road (how often within its time depends on the machine), each try
            // waiting for the file no longer than a store does.
            EXPECT_GE(roadTaken, 1);
            EXPECT_LE(waited.ms(), roadTaken * ResultRecorder::kBusyWaitMs);
            ASSERT_EQ(report.files.size(), 1u);
            EXPECT_EQ(report.files[0].database, path);
            EXPECT_EQ(report.files[0].file, file);
            EXPECT_EQ(report.files[0].kept, 2u);
            EXPECT_EQ(report.logged(), 0u);
            // Whole: who measured it, when (a line of a batch: as its family reads it), why it
            // waited, the result with its comments (a line of a batch: those entered for it).
            const std::vector<RefusedResults::Record> expected = {
                {timeOf(minute + 1), "probe", "kv", "KV-1", c.reason, std::to_string(minute + 1), {{"comment0", "fed"}}},
                {timeOf(minute + 2), "probe", "kv", "KV-1", c.reason, std::to_string(minute + 2), {}},
            };
            std::vector<RefusedResults::Record> records = RefusedResults::read(file);
            for (RefusedResults::Record& r : records) r.time = std::round(r.time * 864000.0) / 864000.0;
            EXPECT_EQ(records, expected);
            EXPECT_EQ(contents(file).rfind("# ", 0), 0u);  // the file says what it is
            EXPECT_NE(log.text().find("2 results not stored (" + std::string(c.reason) + "), written to " + file),
                      std::string::npos)
                << log.text();
            EXPECT_TRUE(recorder.stateText().ends_with(" kept in " + file + ": " + c.reason)) << recorder.stateText();
            releaseDatabase();
            EXPECT_EQ(measurements(), stored);
            minute += 10;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BatchAndSingle, ResultRecorderRoadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& c) { return c.param ? "EachOnItsOwn" : "InOneImport"; });

TEST_F(ResultRecorderTest, RefusedLinesKeptInMemoryGetALastTryAtTheirFileAtTheEndAndElseGoToTheLog) {
    const std::string file = ResultRecorder::refusedLinesFile(path);
    for (const bool fileFreeAtTheEnd : {true, false}) {
        SCOPED_TRACE(fileFreeAtTheEnd ? "free at the end" : "not writable at the end");
        // A folder where the file should be: the refused line stays in memory.
        std::filesystem::remove_all(file);
        ASSERT_TRUE(std::filesystem::create_directory(file));
        modeltest::LogCapture log;
        {
            ResultRecorder ending;
            ending.setDocument(std::make_unique<Document>(path));
            ending.setFamily(&family);
            outcomes["x"] = ResultRecorder::LineOutcome::WriteFailed;
            ending.add("x");
            (void)ending.store(&model);
            ASSERT_EQ(ending.unsavedRefusedCount(), 1u);
            if (fileFreeAtTheEnd) std::filesystem::remove(file);
        }
        if (fileFreeAtTheEnd) {
            EXPECT_EQ(refusedResults(file), "x\n");
        } else {
            EXPECT_NE(log.text().find("1 results cannot be written to " + file), std::string::npos) << log.text();
            EXPECT_NE(log.text().find("they follow here"), std::string::npos) << log.text();
            EXPECT_NE(log.text().find("\tx"), std::string::npos) << log.text();
        }
    }
}

// A line of a batch whose time the database holds already is set aside whole, with that
// reason, and the lines around it are stored.
TEST_F(ResultRecorderTest, ALineOfABatchWhoseTimeIsStoredAlreadyIsSetAsideAndTheOthersAreStored) {
    add({"1", "2", "3"});
    outcomes["2"] = ResultRecorder::LineOutcome::Present;
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(measurements(), 2);
    const std::vector<RefusedResults::Record> kept = RefusedResults::read(ResultRecorder::refusedLinesFile(path));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].result, "2");
    EXPECT_EQ(kept[0].reason, "a measurement of its time is stored already");
    EXPECT_EQ(RefusedResults::timeText(kept[0].time), RefusedResults::timeText(timeOf(2)));
}

// Results keep the database they were measured into: closed while another program holds it,
// they get their last try and then go to its own refused-lines file; a store into another
// database never takes them.
TEST_F(ResultRecorderTest, ResultsWaitingForAClosedDatabaseGoBesideItNeverIntoAnother) {
    for (const bool closeTold : {true, false}) {
        SCOPED_TRACE(closeTold ? "its close told" : "stored into another first");
        const std::string a = newDatabase(closeTold ? "a1.qdb" : "a2.qdb");
        const std::string b = newDatabase(closeTold ? "b1.qdb" : "b2.qdb");
        CZynImportModel modelA, modelB;
        ASSERT_TRUE(modelA.connect(a));
        document->setPath(a);
        sqlite3* held = nullptr;
        ASSERT_EQ(sqlite3_open(a.c_str(), &held), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(held, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        add({"1", "2"});
        (void)recorder.store(&modelA);
        ASSERT_EQ(recorder.pendingCount(), 2u);
        ResultsSetAside report;
        if (closeTold) report = recorder.lastTry(LastTryOccasion::Close, a);
        // The document follows the other database now, and so does the family's model.
        document->setPath(b);
        ASSERT_TRUE(modelB.connect(b));
        add({"3"});
        (void)recorder.store(&modelB);
        sqlite3_exec(held, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(held);
        EXPECT_EQ(recorder.pendingCount(), 0u);
        EXPECT_EQ(count(b, "select * from T_Measurement", {}), 1);  // its own result only
        EXPECT_EQ(count(a, "select * from T_Measurement", {}), 0);
        EXPECT_EQ(refusedResults(ResultRecorder::refusedLinesFile(a)), "1\n2\n");
        EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(b)));
        const std::vector<RefusedResults::Record> kept = RefusedResults::read(ResultRecorder::refusedLinesFile(a));
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept.front().reason, closeTold ? "its database was closed while another program held it"
                                                 : "its database was closed before it could be stored");
        if (closeTold) {
            EXPECT_EQ(report.kept(), 2u);
        }
        EXPECT_NE(recorder.notice().find(ResultRecorder::refusedLinesFile(a)), std::string::npos) << recorder.notice();
    }
    document->setPath(path);
}

// The end's wait may be cut short (a second end signal): what waits is set aside at once. The
// log counts what a file took only once it took it: results whose file cannot be written (a
// folder in its place) are never said to be written; the log holds them, and what the end
// returns says where each went.
TEST_F(ResultRecorderTest, AnEndCutShortSetsAsideAtOnceAndTheLogCountsOnlyWhatAFileTook) {
    const std::string file = ResultRecorder::refusedLinesFile(path);
    std::string tries;  // "r" a road taken, "w" a wait
    family.road = [&] {
        tries += "r";
        (void)recorder.store(&model);
    };
    ASSERT_NO_FATAL_FAILURE(holdDatabase());
    add({"1", "2", "3"});
    (void)recorder.store(&model);
    const ResultsSetAside report = recorder.lastTry(LastTryOccasion::End, {}, [&](std::size_t waiting) {
        EXPECT_EQ(waiting, 3u);
        tries += "w";
        return tries.size() < 4;
    });
    // A wait between the tries, and no try after the wait said no (the last try's time may end
    // them sooner on a busy machine).
    EXPECT_TRUE(tries.starts_with("r") && std::string("rwrw").starts_with(tries)) << tries;
    EXPECT_EQ(report.kept(), 3u);
    EXPECT_EQ(report.logged(), 0u);
    EXPECT_EQ(refusedResults(file), "1\n2\n3\n");

    // Results of two databases wait; the file of one cannot be written.
    const std::string other = newDatabase("other.qdb");
    const std::string otherFile = ResultRecorder::refusedLinesFile(other);
    std::filesystem::remove(file);
    ASSERT_TRUE(std::filesystem::create_directory(file));
    add({"4"});
    (void)recorder.store(&model);
    recorder.add(ResultRecorder::PendingResult{"5", timeOf(5), {}, other});
    family.road = nullptr;
    modeltest::LogCapture log;
    const ResultsSetAside lost = recorder.lastTry(LastTryOccasion::End, {}, [](std::size_t) { return false; });
    EXPECT_EQ(lost.kept(), 1u);
    EXPECT_EQ(lost.logged(), 1u);
    ASSERT_EQ(lost.files.size(), 2u);
    for (const ResultsSetAside::File& f : lost.files) {
        SCOPED_TRACE(f.file);
        if (f.file == otherFile) {
            EXPECT_EQ(f.database, other);
            EXPECT_EQ(f.kept, 1u);
            EXPECT_EQ(f.logged, 0u);
        } else {
            EXPECT_EQ(f.file, file);
            EXPECT_EQ(f.database, path);
            EXPECT_EQ(f.kept, 0u);
            EXPECT_EQ(f.logged, 1u);
            EXPECT_FALSE(f.error.empty());
        }
    }
    const std::string reason = "its database was held by another program when the program ended";
    EXPECT_NE(log.text().find("1 results not stored (" + reason + "), written to " + otherFile), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("1 results not stored (" + reason + "), written to " + file), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("1 results cannot be written to " + file), std::string::npos) << log.text();
    EXPECT_EQ(refusedResults(otherFile), "5\n");
    releaseDatabase();
    std::filesystem::remove(file);
}

// What no refused-lines file takes (here a link to nothing at its name: the set-aside returns,
// nothing is made through the link) is kept, besides the log, in the file beside the log, after
// a line naming its database, that file and why; what returns names it. Where that file cannot
// be written either, the log alone holds them and says so.
TEST_F(ResultRecorderTest, WhatNoRefusedLinesFileTakesIsKeptBesideTheLogWithItsDatabase) {
    const std::string file = ResultRecorder::refusedLinesFile(path);
    const std::string beside = RefusedResults::besideTheLog(dataDir);
    ASSERT_EQ(symlink(tmp.file("gone").c_str(), file.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(holdDatabase());
    add({"1", "2"});
    (void)recorder.store(&model);
    modeltest::LogCapture log;
    const ResultsSetAside report = recorder.lastTry(LastTryOccasion::End, {}, [](std::size_t) { return false; });
    ASSERT_EQ(report.files.size(), 1u);
    const ResultsSetAside::File& f = report.files[0];
    EXPECT_EQ(f.logged, 2u);
    EXPECT_EQ(f.error, file + ": a symbolic link to a missing file");
    EXPECT_EQ(f.besideLog, beside);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("gone")));
    EXPECT_EQ(refusedResults(beside), "1\n2\n");
    for (const RefusedResults::Record& r : RefusedResults::read(beside))
        EXPECT_EQ(r.reason, "its database was held by another program when the program ended");
    const std::string text = contents(beside);
    EXPECT_EQ(text.rfind("# Qel++: results that could not be stored in their database (named in the line above them). ", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n# 2 result(s) of " + path + ", which " + file + " could not take (" + f.error + "):\n"),
              std::string::npos)
        << text;
    EXPECT_NE(log.text().find("2 results kept in " + beside), std::string::npos) << log.text();
    EXPECT_EQ(recorder.notice(), "2 result(s) not stored, kept in " + beside +
                                     ": its database was held by another program when the program ended");

    // The file beside the log cannot be written either (a folder in its place).
    std::filesystem::remove(beside);
    ASSERT_TRUE(std::filesystem::create_directory(beside));
    add({"3"});
    (void)recorder.store(&model);
    modeltest::LogCapture logAlone;
    const ResultsSetAside onlyLog = recorder.lastTry(LastTryOccasion::End, {}, [](std::size_t) { return false; });
    ASSERT_EQ(onlyLog.files.size(), 1u);
    EXPECT_EQ(onlyLog.files[0].logged, 1u);
    EXPECT_EQ(onlyLog.files[0].besideLog, "");
    EXPECT_NE(logAlone.text().find("1 results kept only in the log, " + beside + ": Is a directory"), std::string::npos)
        << logAlone.text();
    EXPECT_TRUE(recorder.notice().starts_with("3 result(s) not stored, kept in " + dataDir + "Error.log: "))
        << recorder.notice();
    releaseDatabase();
    std::filesystem::remove(file);
}
