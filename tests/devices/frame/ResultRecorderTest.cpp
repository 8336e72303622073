// The result recorder over a real import model: a batch that finds the database busy waits
// whole, a line the database refuses goes to a file beside it while the lines after it are
// stored, a garbled line is dropped with the lines before it stored, and the comments go with
// the first line stored for good.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "DBCommon/SQLiteDBConnection.h"
#include "devices/frame/ResultRecorder.h"
#include "model/ModelTestSupport.h"
#include "model/ModelSession.h"
#include "model/ZynImportModel.h"

namespace {

class Document : public COnlineDocumentInterface {
public:
    explicit Document(std::string path) : m_path(std::move(path)) {}
    std::string getOnlineDatabasePath() override { return m_path; }
    void setAutoUpdate(bool) override {}
    void onDataWritten() override { ++told; }
    int told = 0;

private:
    std::string m_path;
};

// The page whose events do not come back to it.
class Page : public ZynModelSessionInterface {
public:
    std::string getSessionName() override { return "page"; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
};

class ResultRecorderTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        ASSERT_TRUE(model.connect(path));
        auto doc = std::make_unique<Document>(path);
        document = doc.get();
        recorder.setDocument(std::move(doc));
        recorder.setSession(&page);
        // A line "n" is the measurement at minute n; the script says how each line goes.
        recorder.setLineImport([this](ZynImportModelInterface& m, const std::string& line, const NamedValueList& comments) {
            const auto scripted = outcomes.find(line);
            if (scripted != outcomes.end()) return scripted->second;
            seenComments[line] = comments.size();
            const double t = timeOf(std::stoi(line));
            if (!m.ensureUnit("kv", "KV-1") || m.addMeasurement("KV-1", t, 0.0, false) != 1)
                return ResultRecorder::LineOutcome::WriteFailed;
            return ResultRecorder::LineOutcome::Stored;
        });
    }
    void add(std::initializer_list<const char*> lines) {
        for (const char* l : lines) recorder.add(l);
    }
    int measurements() { return count(path, "select * from T_Measurement", {}); }
    static double timeOf(int line) { return 45000.0 + line / 1440.0; }
    // Another writer holds the file; the recorder's connection waits only briefly for it.
    void holdDatabase() {
        ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(model.getConnection()->handle(), 50);
    }
    void releaseDatabase() {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        holder = nullptr;
    }
    void exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    static std::string contents(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string path;
    CZynImportModel model;
    Page page;
    ResultRecorder recorder;
    Document* document = nullptr;
    std::map<std::string, ResultRecorder::LineOutcome> outcomes;
    std::map<std::string, std::size_t> seenComments;
    sqlite3* holder = nullptr;
};

}  // namespace

TEST_F(ResultRecorderTest, ABusyDatabaseKeepsTheWholeBatchForTheNextCall) {
    add({"1", "2", "3", "4"});
    ASSERT_NO_FATAL_FAILURE(holdDatabase());
    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_EQ(recorder.pendingCount(), 4u);  // nothing written, nothing set aside
    EXPECT_EQ(document->told, 0);
    EXPECT_TRUE(recorder.notice().empty());
    releaseDatabase();
    EXPECT_EQ(measurements(), 0);

    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(measurements(), 4);
    EXPECT_EQ(document->told, 1);
    EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(path)));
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
    EXPECT_EQ(contents(file), "3\n");
    EXPECT_NE(recorder.notice().find(file), std::string::npos);
    EXPECT_NE(log.text().find("Datenbank verweigert den Messwert"), std::string::npos);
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
    EXPECT_EQ(contents(file), "3\n");
    EXPECT_EQ(recorder.notice().find("memory only"), std::string::npos);
}

TEST_F(ResultRecorderTest, AFileThatRefusesEveryRowLosesNoLineAndTakesTheNextOnesAgain) {
    exec("CREATE TRIGGER refuse_all BEFORE INSERT ON T_Measurement BEGIN SELECT RAISE(ABORT, 'full'); END");
    add({"1", "2", "3"});
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(measurements(), 0);
    EXPECT_EQ(contents(ResultRecorder::refusedLinesFile(path)), "1\n2\n3\n");
    EXPECT_EQ(recorder.notice().rfind("3 result(s) refused", 0), 0u);
    exec("DROP TRIGGER refuse_all");
    add({"4", "5"});
    (void)recorder.store(&model);
    EXPECT_EQ(measurements(), 2);
    EXPECT_EQ(document->told, 1);
}

TEST_F(ResultRecorderTest, AGarbledLineIsDroppedAndTheCommentsGoWithTheFirstLineStored) {
    recorder.comments() = {{"comment0", false, Variant("first dive")}, {"comment1", true, Variant("lake")}};
    add({"1", "x", "2"});
    outcomes["x"] = ResultRecorder::LineOutcome::Rejected;
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 1u);  // "2" waits for the next batch
    EXPECT_EQ(measurements(), 1);
    EXPECT_EQ(seenComments["1"], 2u);
    ASSERT_EQ(recorder.comments().size(), 1u);  // the kept field only
    EXPECT_EQ(recorder.comments()[0].name, "comment1");

    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(seenComments["2"], 1u);
    EXPECT_EQ(measurements(), 2);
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
