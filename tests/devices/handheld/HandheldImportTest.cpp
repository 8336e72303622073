// Imports and online measurements of the handhelds into a real database file: the simulated
// handheld's parameters and stored data sets, measurements stored line by line with the
// calculators and the document following, and the failures a user meets.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "HandheldTestSupport.h"
#include "devices/handheld/HandheldDemo.h"
#include "platform/Tick.h"

using namespace handheldtest;
using testsupport::PtyPair;
using testsupport::ScriptedPeer;

namespace {

const char* kWendrikMeasurements =
    "select * from T_Measurement m, T_Unit u where m.ID_Unit = u.ID_Unit and u.Name = 'WD-12-345'";

std::string lastText(const testsupport::ScriptedMessageBox& box) {
    return box.asked.empty() ? std::string() : box.asked.back().text;
}

}  // namespace

TEST_F(HandheldTest, ParametersAndStoredDataSetsOfTheSimulatedHandheldReachTheDocument) {
    make();
    page().choosePort("DEMO");
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().isControlEnabled(CHandheldPage::ImportData));

    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    EXPECT_EQ(page().lastImportedCount(), 24) << lastText(messages);
    EXPECT_NE(lastText(messages).find("Device has 24 datasets,\n24 new datasets"), std::string::npos) << lastText(messages);
    EXPECT_EQ(rows(kWendrikMeasurements), 24);
    EXPECT_EQ(rows("select * from T_RawData_WD"), 24);
    EXPECT_EQ(rows("select * from T_Result_WD"), 24);
    EXPECT_GE(rows("select * from T_ParameterSet"), 1);
    EXPECT_GT(document->writes, 0);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // What is stored already is not imported again.
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    EXPECT_EQ(page().lastImportedCount(), 0) << lastText(messages);
    EXPECT_EQ(rows(kWendrikMeasurements), 24);

    // The parameters alone.
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportParams));
    EXPECT_EQ(lastText(messages), "Parameters have been updated successfully.");
}

TEST_F(HandheldTest, AParameterImportWithoutAConnectedHandheldIsNeverReportedAsSuccess) {
    make();
    EXPECT_GT(page().runParameterImport(), 0);
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportParams));
    ASSERT_FALSE(messages.asked.empty());
    EXPECT_NE(lastText(messages), "Parameters have been updated successfully.");
    EXPECT_NE(lastText(messages).find("Import skipped"), std::string::npos) << lastText(messages);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 0);
    EXPECT_FALSE(control->isBusy());
}

TEST_F(HandheldTest, AHandheldThatStopsAnsweringBeforeAnImportLeavesNothingHalfWritten) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    auto peer = std::make_unique<ScriptedPeer>(pair.deviceEnd(), ScriptedHandheld().script());
    make();
    page().choosePort(pair.programEnd());
    ASSERT_TRUE(polled());
    ScriptedHandheld silent;
    silent.answersHello = false;
    peer = std::make_unique<ScriptedPeer>(pair.deviceEnd(), silent.script());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    // The readiness check waits a bounded time, then says so.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2500));
    EXPECT_NE(lastText(messages).find("Import skipped"), std::string::npos) << lastText(messages);
    EXPECT_EQ(rows("select * from T_Measurement"), 0);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 0);
    EXPECT_FALSE(control->isBusy());
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
}

TEST_F(HandheldTest, AnOnlineMeasurementIsStoredLineByLineWithTheDocumentFollowing) {
    // The simulated handheld on a clock eight times as fast: a data set every 125 ms.
    make(hhcmd::wendrik(), []() -> std::uint32_t { return platform::tickCount() * 8u; });
    page().choosePort("DEMO");
    ASSERT_TRUE(polled());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    EXPECT_EQ(page().getStatusText(), "Status: measuring");
    EXPECT_FALSE(page().isControlEnabled(CHandheldPage::PortCombo));
    ASSERT_TRUE(spin([&] { return rows(kWendrikMeasurements) >= 3; }, 20000));
    EXPECT_TRUE(document->autoUpdate);
    EXPECT_GE(document->writes, 3);  // one event per stored line
    control->stopMeasurement();
    EXPECT_FALSE(page().isMeasuring());
    EXPECT_FALSE(document->autoUpdate);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    const int stored = rows(kWendrikMeasurements);
    EXPECT_EQ(rows("select * from T_RawData_WD"), stored);
    EXPECT_EQ(rows("select * from T_Result_WD"), stored);
    // Polling goes on after the stop.
    ASSERT_TRUE(polled());
}

namespace {

// The page's dialogs answered by the test: the dump file chosen, nothing else.
class DumpClient : public CHandheldPageClientInterface {
public:
    void updateFromModel() override {}
    bool runCommentDialog(DBConnection*, const std::string&, std::vector<CommentEntry>&) override { return false; }
    FortschrittsanzeigeInterface* showTransferProgress(bool) override { return nullptr; }
    void showParamUtility(bool show) override { utilityShown = show; }
    std::string askDumpFile(bool) override { return file; }
    bool utilityShown = false;
    std::string file;
};

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(HandheldTest, AParameterDumpIsSavedUnchangedAndSentBackToTheHandheld) {
    make();
    page().choosePort("DEMO");
    ASSERT_TRUE(polled());
    DumpClient client;
    client.file = tmp.file("wendrik.bin");
    page().setClient(&client);
    // Without the utility window nothing is received.
    ASSERT_TRUE(page().onCommand(CHandheldPage::ParaDumpReceive));
    EXPECT_FALSE(std::filesystem::exists(client.file));

    ASSERT_TRUE(page().onCommand(CHandheldPage::ParamUtility));
    EXPECT_TRUE(client.utilityShown);
    ASSERT_TRUE(page().onCommand(CHandheldPage::ParaDumpReceive));
    EXPECT_FALSE(client.utilityShown);  // closed after every receive or send
    const std::string dump = fileBytes(client.file);
    ASSERT_FALSE(dump.empty()) << lastText(messages);
    EXPECT_TRUE(messages.asked.empty()) << lastText(messages);

    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().onCommand(CHandheldPage::ParamUtility));
    ASSERT_TRUE(page().onCommand(CHandheldPage::ParaDumpSend));
    EXPECT_TRUE(messages.asked.empty()) << lastText(messages);
    EXPECT_EQ(fileBytes(client.file), dump);
    // The handheld is identified again after it took the dump.
    ASSERT_TRUE(polled());
    EXPECT_EQ(control->getUnitName(), "WD-12-345");
    page().setClient(nullptr);
}
