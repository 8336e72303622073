// The result recorder over a real import model: a batch whose write is refused waits whole,
// a garbled line is dropped with the lines before it stored, and the comments go with the
// first line stored for good.

#include <gtest/gtest.h>

#include <map>
#include <string>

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
            const double t = 45000.0 + std::stoi(line) / 1440.0;
            if (!m.ensureUnit("kv", "KV-1") || m.addMeasurement("KV-1", t, 0.0, false) != 1)
                return ResultRecorder::LineOutcome::WriteFailed;
            return ResultRecorder::LineOutcome::Stored;
        });
    }
    void add(std::initializer_list<const char*> lines) {
        for (const char* l : lines) recorder.add(l);
    }
    int measurements() { return count(path, "select * from T_Measurement", {}); }

    std::string path;
    CZynImportModel model;
    Page page;
    ResultRecorder recorder;
    Document* document = nullptr;
    std::map<std::string, ResultRecorder::LineOutcome> outcomes;
    std::map<std::string, std::size_t> seenComments;
};

}  // namespace

TEST_F(ResultRecorderTest, ARefusedWriteKeepsTheWholeBatchForTheNextCall) {
    add({"1", "2", "3", "4"});
    outcomes["3"] = ResultRecorder::LineOutcome::WriteFailed;
    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_EQ(recorder.pendingCount(), 4u);  // the lines written before the refusal were rolled back, not lost
    EXPECT_EQ(measurements(), 0);
    EXPECT_EQ(document->told, 0);

    outcomes.clear();
    EXPECT_EQ(recorder.store(&model), 0);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(measurements(), 4);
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

TEST_F(ResultRecorderTest, ARefusedBatchKeepsItsCommentsForTheLineThatIsStoredLater) {
    recorder.comments() = {{"comment0", false, Variant("first dive")}};
    add({"1", "2"});
    outcomes["2"] = ResultRecorder::LineOutcome::WriteFailed;
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.comments().size(), 1u);
    outcomes.clear();
    (void)recorder.store(&model);
    EXPECT_TRUE(recorder.comments().empty());
    EXPECT_EQ(measurements(), 2);
}
