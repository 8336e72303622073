// The tox-test process against a scripted analyser on a pseudo-terminal and against the
// simulated analyser, in accelerated time (the 100 ms ticks driven directly), checked in the
// database; with the planner, a whole session of one sample. On a pseudo-terminal the
// analyser's answers take no time on the process's clocks (testsupport::SettledLine).

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "comm/Connection.h"
#include "comm/PtyPair.h"
#include "comm/SettledLine.h"
#include "comments/CommentConfigModel.h"
#include "devices/frame/ScriptedConnection.h"
#include "devices/kit/TransferWindow.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"
#include "tox/ToxTestSupport.h"
#include "tox/planner/VeqtalPlanner.h"
#include "tox/process/VqCommands.h"
#include "tox/process/VqDemoAnalyser.h"
#include "tox/process/ZynVeqtalerProzessor.h"
#include "tox/control/VeqtalerCtrLogic.h"
#include "support/HeldDatabase.h"
#include "support/ShortHeldFileWaits.h"
#include "import/KVFParameterModel.h"
#include "model/ZynDBHandler.h"
#include "model/ImportError.h"
#include "model/RefusedResults.h"
#include "model/ZynImportModel.h"
#include "parameters/ParameterManagerModel.h"
#include "services/AccessCheck.h"
#include "services/AppControler.h"

namespace toxtest {
namespace {

using testsupport::LinkedPty;
using testsupport::PtyPair;
using testsupport::ScriptedPeer;

struct Document : COnlineDocumentInterface {
    std::string path;
    bool following = false;
    int written = 0;
    std::string getOnlineDatabasePath() override { return path; }
    void setAutoUpdate(bool on) override { following = on; }
    void onDataWritten() override { ++written; }
};

struct Client : ProcessClient {
    std::vector<ProzessState> states;
    FortschrittsanzeigeInterface* progress = nullptr;
    void processStateChanged(ProzessState state) override { states.push_back(state); }
    FortschrittsanzeigeInterface* getProgressDisplay() override { return progress; }
};

// The analyser on the device end: the simulated analyser's answers, with changes a test sets.
struct ScriptedAnalyser {
    VqDemoAnalyser brain;
    std::map<std::string, std::vector<std::string>> overrides;  // command -> answer lines
    std::map<std::string, int> late;  // command -> how many milliseconds its answer comes late
    bool silent = false;
    // What crosses the line, counted by the peer and by the process's serial lines.
    std::shared_ptr<testsupport::LineTraffic> traffic = std::make_shared<testsupport::LineTraffic>();

    // The analyser on a new peer.
    std::unique_ptr<ScriptedPeer> peerOn(const std::string& deviceEnd) {
        return std::make_unique<ScriptedPeer>(deviceEnd, script(), traffic);
    }
    ScriptedPeer::Script script() {
        return [this](const std::string& line, ScriptedPeer& peer) {
            if (silent) return;
            std::string command = line;
            while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) command.pop_back();
            if (const auto delay = late.find(command); delay != late.end())
                std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
            const auto found = overrides.find(command);
            std::string out;
            if (found != overrides.end()) {
                for (const std::string& a : found->second) out += a + "\r\n";
            } else {
                for (const std::string& a : brain.answer(command)) out += a + "\r\n";
            }
            peer.send(out);
        };
    }
    // The process's serial lines to this analyser: its answers take no time on the process's
    // clocks.
    DeviceLink::ConnectionFactory lines() {
        return [traffic = traffic](const std::string&, RS232Connection*& serial) {
            auto line = std::make_unique<testsupport::SettledLine>(traffic);
            serial = &line->serial();
            return std::unique_ptr<CConnectionInterface>(std::move(line));
        };
    }
};


class ProcessTest : public ToxTest {
protected:
    void SetUp() override {
        ToxTest::SetUp();
        iniStore()->setParam("unittype", Variant(std::string("vq")));
        mnd = std::make_unique<ZynDeviceSetting>(tmp.file("mnd.xml"), nullptr);
        shortMeasurements(*mnd);
        vq = std::make_unique<ZynDeviceSetting>(tmp.file("vq.xml"), nullptr);
        ParamSet toxParameters;
        toxParameters.set("incubationduration", Variant(720.0));
        vq->setVarKeyDataMapParam("ExternalVQParameters", toxParameters);
    }
    void TearDown() override {
        process.reset();
        ToxTest::TearDown();
    }

    // With an analyser: the process's serial lines lead to it.
    void makeProcess(ScriptedAnalyser* onLine = nullptr) {
        ZynVeqtalerProzessor::Environment env;
        if (onLine) env.connectionFactory = onLine->lines();
        env.mndSettings = mnd.get();
        env.vqSettings = vq.get();
        document = std::make_shared<Document>();
        document->path = path;
        env.document = document;
        env.now = [this] { return processClock += 1.0 / 86400.0; };  // a second per reading
        env.progressWindow = progressWindow;
        process = std::make_unique<ZynVeqtalerProzessor>(env);
    }
    // Ticks the process until the client has `count` reports (bounded).
    bool tickUntilReports(std::size_t count, int ticks = 2000) {
        for (int i = 0; i < ticks && client.states.size() < count; ++i) process->nextStep();
        return client.states.size() >= count;
    }
    void connect(const std::string& port) {
        ParamSet params;
        params.set("con", Variant(port));
        ASSERT_TRUE(process->startProzess("Connect", params, &client));
        ASSERT_TRUE(tickUntilReports(client.states.size() + 1));
    }
    int count(const std::string& sql) { return std::atoi(scalar(path, sql).c_str()); }
    // The scripted analyser on its own pseudo-terminal, and the process connected to it.
    struct SerialAnalyser {
        PtyPair pty;
        ScriptedAnalyser analyser;
        std::unique_ptr<ScriptedPeer> peer;
    };
    void connectSerial(SerialAnalyser& line) {
        ASSERT_TRUE(line.pty.ok()) << "socat";
        line.peer = line.analyser.peerOn(line.pty.deviceEnd());
        makeProcess(&line.analyser);
        // A silent analyser's reads pass on the test's line clock, not in real time.
        if (line.analyser.silent) process->link().setClock(framefakes::TestClock::line());
        ASSERT_NO_FATAL_FAILURE(connect(line.pty.programEnd()));
    }

    std::unique_ptr<ZynDeviceSetting> mnd;
    std::unique_ptr<ZynDeviceSetting> vq;
    std::unique_ptr<ZynVeqtalerProzessor> process;
    double processClock = 46000.0;
    std::shared_ptr<Document> document;
    Client client;
    std::function<std::unique_ptr<CTransferWindowInterface>()> progressWindow;
};

ParamSet initRequest(double toxTime) {
    ParamSet request;
    request.set("requesttype", Variant(std::string("initVeqtalResult")));
    request.set("measurementtype", Variant(std::string("probe_init1")));
    request.set("idProbe", Variant(std::string("1")));
    request.set("resultid", Variant(0));
    request.set("datetimeVEQTAL", Variant(toxTime));
    request.set("datetimeSetVEQTAL", Variant(std::string()));
    request.set("unitVEQTAL", Variant(std::string("VQ-03-07")));
    return request;
}

TEST_F(ProcessTest, AMeasurementOnASerialLineIsImportedAndTiedToItsSample) {
    SerialAnalyser line;
    // An answer late, as on a machine busy with other work: past the 20 ticks the Fm measuring
    // time is awaited.
    line.analyser.late = {{"134 39 5", 500}};
    ASSERT_NO_FATAL_FAILURE(connectSerial(line));
    ScriptedPeer& peer = *line.peer;
    ProzessState connected = client.states.back();
    EXPECT_EQ(connected.getStatus(), ProzessState::Finished);
    EXPECT_EQ(connected.getValues().get("unitname").getAsString(), "MND-03-07");
    EXPECT_EQ(connected.getValues().get("err").getAsInt(), 0);
    EXPECT_EQ(connected.getName(), "Connect");
    EXPECT_EQ(process->getVeqtalDeviceName(), "VQ-03-07");
    EXPECT_TRUE(process->isDeviceFlag5Set());
    EXPECT_EQ(iniStore()->getParam("unitname").getAsString(), "VQ-03-07");

    const double toxTime = 46000.5;
    process->setPendingCommentFields({{"comment1", Variant(std::string("Lake Tennholt"))}, {"comment2", Variant()}});
    calctest::ProgressRecorder progress;
    client.progress = &progress;
    ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(toxTime), &client));
    EXPECT_FALSE(process->isReady());
    ASSERT_TRUE(tickUntilReports(2, 5000));
    const ProzessState done = client.states.back();
    ASSERT_EQ(done.getStatus(), ProzessState::Finished) << done.getValues().get("err").getAsInt();
    EXPECT_EQ(done.getValues().get("unitMND").getAsString(), "MND-03-07");
    EXPECT_EQ(done.getValues().get("unitVEQTAL").getAsString(), "VQ-03-07");
    EXPECT_EQ(done.getValues().get("measurementtype").getAsString(), "probe_init1");
    ASSERT_TRUE(done.getValues().contains("datetimeMND"));
    EXPECT_TRUE(process->isReady());
    // The progress display: the parameter import first, then the phases: warming up, F0
    // (through the Fm phase), F, transmission, and cleared at the end.
    // (A phase shows on every tick it lasts.)
    std::vector<std::string> shown = progress.calls;
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    ASSERT_GE(shown.size(), 8u);
    EXPECT_EQ(shown[1], "pos 0");  // the import's step
    EXPECT_EQ(std::vector<std::string>(shown.end() - 6, shown.end()),
              (std::vector<std::string>{"range 100 0", "pos 10", "pos 20", "pos 60", "pos 80", "pos 0"}));

    // The cycle in its order: tuning, F0 at brightness 100 and back to 57.5, Fm with its
    // block, three F readings, transmission, switched off.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto lines = peer.lines();
        return !lines.empty() && lines.back() == "500 0";
    }));
    const std::vector<std::string> sent = peer.lines();
    auto at = [&](const std::string& command) {
        return std::find(sent.begin(), sent.end(), command) - sent.begin();
    };
    // Before it, the analyser's parameter memory was read over the line.
    EXPECT_LT(at("170"), at("500 1"));
    EXPECT_LT(std::find_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("152 ", 0) == 0; }) - sent.begin(),
              at("500 1"));
    for (const char* command : {"500 1", "128", "138 1", "134 13", "134 477", "134 477 100", "140 1 0 1 0 2",
                                "134 477 57.5", "140 1 0 1 0 3", "306", "140 1 0 1 0 1", "140 1 0 1 0 4", "500 0"})
        EXPECT_LT(at(command), static_cast<long>(sent.size())) << command;
    EXPECT_LT(at("128"), at("134 477"));
    EXPECT_LT(at("140 1 0 1 0 2"), at("134 477 57.5"));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "140 1 0 1 0 1"), 3);
    // The brightness was kept in "mnd.xml" only while the F0 measurement ran.
    EXPECT_FALSE(mnd->hasSingleParameter("LastKnownF0Brightness_MND-03-07"));

    // In the database: the analyser measurement with its averaged F and its transmission, the
    // sample's tox-test result with its parameter snapshot, and the tie between them.
    EXPECT_EQ(count("select count(*) from T_Measurement m join T_Unit u on u.ID_Unit = m.ID_Unit where u.Name = 'MND-03-07'"), 1);
    EXPECT_NEAR(std::stod(scalar(path, "select led2_f from T_RawData_MND")), 100.0 * 1.001, 0.01);
    // The Fm block's maximum, fitted with the analyser's parameter set, which the measurement
    // refers to.
    EXPECT_NEAR(std::stod(scalar(path, "select raw_conc0_fm from T_RawData_MND")), 100.0 * 1.001, 0.01);
    EXPECT_EQ(count("select count(*) from T_ParameterSet p join T_Unit u on u.ID_Unit = p.ID_Unit where u.Name = 'MND-03-07'"), 1);
    EXPECT_EQ(count("select count(*) from T_Map_Measurement_ParameterSet f join T_Measurement m on m.ID_Measurement = "
                    "f.ID_Measurement join T_Unit u on u.ID_Unit = m.ID_Unit where u.Name = 'MND-03-07'"),
              1);
    EXPECT_DOUBLE_EQ(std::stod(scalar(path, "select led3_trans from T_RawData_MND")), 95.5);
    EXPECT_EQ(scalar(path, "select comment1 from T_Comment_MND"), "Lake Tennholt");
    // The document followed the measurement and was told of the parameter set and of the
    // stored measurement.
    EXPECT_TRUE(document->following);
    EXPECT_EQ(document->written, 2);
    EXPECT_EQ(count("select count(*) from T_Result_VEQTAL"), 1);
    EXPECT_EQ(count("select count(*) from T_Map_Measurement_VEQTAL"), 1);
    EXPECT_EQ(scalar(path, "select c.Name from T_Map_Measurement_VEQTAL m join T_Co_MeasurementType_VEQTAL c on "
                           "c.ID_Co_MeasurementType_VEQTAL = m.ID_Co_MeasurementType_VEQTAL"),
              "probe_init1");
    EXPECT_EQ(count("select count(*) from T_ParameterSet p join T_Unit u on u.ID_Unit = p.ID_Unit where u.Name = 'VQ-03-07'"), 1);
}

TEST_F(ProcessTest, TheLedTuningRunsInEveryNthMeasurement) {
    ParamSet measuring = mnd->getVarKeyDataMapParam("ExternalMNDParameters");
    measuring.set("tuneledcnt", Variant(2.0));
    measuring.set("fcnt", Variant(1.0));
    mnd->setVarKeyDataMapParam("ExternalMNDParameters", measuring);
    SerialAnalyser line;
    ASSERT_NO_FATAL_FAILURE(connectSerial(line));
    ScriptedPeer& peer = *line.peer;
    for (int i = 0; i < 4; ++i) {
        ParamSet standard;
        standard.set("requesttype", Variant(std::string("doNothing")));
        standard.set("measurementtype", Variant(std::string("std_init1")));
        standard.set("unitVEQTAL", Variant(std::string("VQ-03-07")));
        const std::size_t reports = client.states.size();
        ASSERT_TRUE(process->startProzess("StartMeasurement", standard, &client));
        ASSERT_TRUE(tickUntilReports(reports + 1, 5000));
        ASSERT_EQ(client.states.back().getStatus(), ProzessState::Finished) << client.states.back().getValues().get("err").getAsInt();
    }
    const std::vector<std::string> sent = peer.lines();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "128"), 2);  // in the 2nd and 4th measurement
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "140 1 0 1 0 1"), 4);  // one F reading each
    EXPECT_EQ(count("select count(*) from T_RawData_MND"), 4);
}

TEST_F(ProcessTest, IdentificationFailuresAreReportedWithTheirCodes) {
    struct Case {
        const char* name;
        std::map<std::string, std::vector<std::string>> overrides;
        bool silent;
        std::string unitType;  // of the ini
        int code;
        int connectionState;
    };
    const std::vector<Case> cases = {
        {"a probe", {{"134 476", {"135 476 4096"}}}, false, "vq", 300, CConnectionState::UnknownDevice},
        {"an unknown request", {{"134 476", {"801"}}}, false, "vq", 300, CConnectionState::UnknownDevice},
        {"silence", {}, true, "vq", 30, CConnectionState::Searching},
        {"another unit type configured", {}, false, "mnd", 30, CConnectionState::Connected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iniStore()->setParam("unittype", Variant(c.unitType));
        iniStore()->setParam("unitname", Variant(std::string("before")));
        SerialAnalyser line;
        line.analyser.overrides = c.overrides;
        line.analyser.silent = c.silent;
        client.states.clear();
        ASSERT_NO_FATAL_FAILURE(connectSerial(line));
        EXPECT_EQ(client.states.back().getStatus(), ProzessState::Failed);
        EXPECT_EQ(client.states.back().getValues().get("err").getAsInt(), c.code);
        EXPECT_EQ(process->getConnectionState(), c.connectionState);
        EXPECT_EQ(iniStore()->getParam("unitname").getAsString(), "before");
        process.reset();
    }
}

// An analyser whose answers the test releases: what it was sent, and the lines it gives back.
struct HeldAnalyser {
    std::vector<std::string> sent;
    std::string pending;
};

class HeldConnection : public CConnectionInterface {
public:
    explicit HeldConnection(HeldAnalyser& analyser) : m_analyser(analyser) {}
    bool open(const std::string&) override { return true; }
    void close() override {}
    int read(char* buffer, std::uint32_t count, int) override {
        const std::size_t n = std::min<std::size_t>(count, m_analyser.pending.size());
        std::copy_n(m_analyser.pending.data(), n, buffer);
        m_analyser.pending.erase(0, n);
        return static_cast<int>(n);
    }
    int write(const char* data, std::int32_t count, int) override {
        m_analyser.sent.emplace_back(data, static_cast<std::size_t>(count));
        return count;
    }
    void flush() override {}
    ConnectionSettings getSettings() override { return ConnectionSettings("HELD", 19200); }

private:
    HeldAnalyser& m_analyser;
};

TEST_F(ProcessTest, AnAnswerInTheLastTickOfAWaitIsNoTimeOut) {
    HeldAnalyser analyser;
    ZynVeqtalerProzessor::Environment env;
    env.mndSettings = mnd.get();
    env.databasePath = [this] { return path; };
    env.connectionFactory = [&analyser](const std::string&, RS232Connection*& serial) {
        serial = nullptr;
        return std::unique_ptr<CConnectionInterface>(new HeldConnection(analyser));
    };
    process = std::make_unique<ZynVeqtalerProzessor>(env);
    // Each tick's read of the empty line passes on the test's line clock, not in real time.
    process->link().setClock(framefakes::TestClock::line());
    ParamSet params;
    params.set("con", Variant(std::string("HELD")));
    ASSERT_TRUE(process->startProzess("Connect", params, &client));
    process->nextStep();  // the first hello
    process->nextStep();  // no answer: the second hello, 20 ticks to wait
    ASSERT_EQ(analyser.sent.size(), 2u);
    for (int i = 0; i < 19; ++i) process->nextStep();
    EXPECT_TRUE(client.states.empty());
    analyser.pending = "001\r";  // in the twentieth tick, the last of the wait
    process->nextStep();
    EXPECT_TRUE(client.states.empty()) << client.states.front().getValues().get("err").getAsInt();
    EXPECT_EQ(process->stepState(), ZynVeqtalerProzessor::Step::ReadCapabilities);
}

TEST_F(ProcessTest, InstructionsAreRefusedWhileAStepRunsAndUnknownOnesAreNotReported) {
    makeProcess();
    ParamSet none;
    ASSERT_TRUE(process->startProzess("Connect", none, &client));
    EXPECT_EQ(client.states.back().getValues().get("err").getAsInt(), 100);
    ParamSet port;
    port.set("con", Variant(tmp.file("no-such-port")));
    ASSERT_TRUE(process->startProzess("Connect", port, &client));
    EXPECT_EQ(client.states.back().getValues().get("err").getAsInt(), 200);
    const std::size_t reports = client.states.size();
    EXPECT_FALSE(process->startProzess("Dance", none, &client));
    EXPECT_EQ(client.states.size(), reports);
    EXPECT_TRUE(process->startProzess("StopMeasurement", none, &client));
    EXPECT_FALSE(process->nextStep());

    ParamSet demo;
    demo.set("con", Variant(std::string("DEMO")));
    ASSERT_TRUE(process->startProzess("Connect", demo, &client));
    EXPECT_FALSE(process->isReady());
    EXPECT_FALSE(process->startProzess("Connect", demo, &client));  // identification runs
    EXPECT_EQ(client.states.back().getValues().get("err").getAsInt(), 20);
}

TEST_F(ProcessTest, ALostLineShowsAndTheAnalyserIsTakenBackWhenItReturns) {
    LinkedPty line(tmp.file("vq-line"), tmp.file("vq-device"));
    ASSERT_TRUE(line.start()) << "socat";
    ScriptedAnalyser analyser;
    auto peer = analyser.peerOn(line.deviceEnd());
    makeProcess(&analyser);
    ASSERT_NO_FATAL_FAILURE(connect(line.programEnd()));
    ASSERT_EQ(process->getConnectionState(), CConnectionState::Connected);

    // A measurement runs when the adapter is pulled: it ends with code 10, nothing stored.
    analyser.overrides["140 1 0 1 0 3"] = {};  // the analyser is busy with the Fm measurement
    ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(46000.5), &client));
    for (int i = 0; i < 200 && process->stepState() != ZynVeqtalerProzessor::Step::AwaitFm; ++i) process->nextStep();
    ASSERT_EQ(process->stepState(), ZynVeqtalerProzessor::Step::AwaitFm);
    const std::size_t before = client.states.size();
    peer.reset();
    line.stop();
    ASSERT_TRUE(testsupport::waitFor([&] {
        process->nextStep();
        return process->getConnectionState() != CConnectionState::Connected;
    }));
    EXPECT_EQ(process->getConnectionState(), CConnectionState::Unconnected);
    ASSERT_GT(client.states.size(), before);
    EXPECT_EQ(client.states[before].getStatus(), ProzessState::Failed);
    EXPECT_EQ(client.states[before].getValues().get("err").getAsInt(), 10);
    EXPECT_TRUE(process->isReady());
    EXPECT_EQ(count("select count(*) from T_RawData_MND"), 0);

    // Plugged in again: the same path is opened and the analyser identified.
    analyser.overrides.clear();
    ASSERT_TRUE(line.start()) << "socat";
    peer = analyser.peerOn(line.deviceEnd());
    ASSERT_TRUE(testsupport::waitFor([&] {
        process->nextStep();
        return process->getConnectionState() == CConnectionState::Connected;
    }));
    EXPECT_EQ(process->getVeqtalDeviceName(), "VQ-03-07");
}

// "GetParameter" shows the tox-test parameters of "vq.xml" in their sheet; what the user
// confirms is kept, a cancelled sheet changes nothing, and a busy process shows none.
TEST_F(ProcessTest, GetParameterEditsTheToxTestParameters) {
    int shown = 0;
    bool confirm = false;
    ZynVeqtalerProzessor::Environment env;
    env.mndSettings = mnd.get();
    env.vqSettings = vq.get();
    env.editParameters = [&](KVFParameterModel& parameters) {
        ++shown;
        ParamSet values = parameters.getParamSet();
        EXPECT_EQ(values.get("incubationduration").getAsDouble(), 720.0);
        values.set("incubationduration", Variant(600.0));
        parameters.setParamSet(values);
        return confirm;
    };
    process = std::make_unique<ZynVeqtalerProzessor>(env);
    auto kept = [this] { return vq->getVarKeyDataMapParam("ExternalVQParameters").get("incubationduration").getAsDouble(); };
    ASSERT_TRUE(process->startProzess("GetParameter", {}, nullptr));
    EXPECT_EQ(kept(), 720.0);
    confirm = true;
    ASSERT_TRUE(process->startProzess("GetParameter", {}, nullptr));
    EXPECT_EQ(kept(), 600.0);
    ZynDeviceSetting reread(tmp.file("vq.xml"), nullptr);
    EXPECT_EQ(reread.getVarKeyDataMapParam("ExternalVQParameters").get("incubationduration").getAsDouble(), 600.0);
    process->setBusy(true);
    ASSERT_TRUE(process->startProzess("GetParameter", {}, nullptr));
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(client.states.empty());  // the instruction has no client
}

// The tox-test parameters lent to the parameter manager: of the tox-test unit of the connected
// analyser, one at a time, none while busy; an edit applied there is kept in "vq.xml" when the
// model comes back, a foreign model is refused.
TEST_F(ProcessTest, TheToxTestParametersAreLentToTheParameterManagerAndKeptWhenReturned) {
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    ZynAppControler* app = ZynAppControler::getInstance();
    const int level = app->getAccessLevel();
    app->setAccessLevel(AccessLevel::Expert);
    CParameterManagerModel* model = process->openParameterModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getUnitName(), process->getVeqtalDeviceName());
    EXPECT_EQ(model->getUnitType(), "vq");
    EXPECT_EQ(model->getCurrentDate(), processClock);  // the one set, dated when it was lent
    EXPECT_EQ(std::stod(model->getParameterValue("incubationduration")), 720.0);
    // Hmax where it is entered: its name, and as unit what it means.
    EXPECT_EQ(model->getParameterDescription("hmax", 0), "Hmax");
    EXPECT_EQ(model->getParameterDescription("hmax", 1), "% (the inhibition that counts as 100 %)");
    EXPECT_EQ(process->openParameterModel(), nullptr);
    CParameterManagerModel foreign(nullptr);
    EXPECT_FALSE(process->closeParameterModel(&foreign));
    EXPECT_FALSE(process->closeParameterModel(nullptr));
    std::string error;
    ASSERT_TRUE(model->setParameterValue("incubationduration", "300", error, false)) << error;
    ASSERT_TRUE(model->applyChanges());
    EXPECT_TRUE(process->closeParameterModel(model));
    app->setAccessLevel(level);
    ZynDeviceSetting reread(tmp.file("vq.xml"), nullptr);
    EXPECT_EQ(reread.getVarKeyDataMapParam("ExternalVQParameters").get("incubationduration").getAsDouble(), 300.0);
    process->setBusy(true);
    EXPECT_EQ(process->openParameterModel(), nullptr);
    process->setBusy(false);
    EXPECT_NE(model = process->openParameterModel(), nullptr);
    EXPECT_TRUE(process->closeParameterModel(model));
}

// The lent tox-test parameters are named in the program's language, from the catalogue of the
// reference database, also when the language changed since the reference was last used.
TEST_F(ProcessTest, TheLentToxTestParametersAreNamedInTheProgramsLanguage) {
    ZynDBHandler::destroyInstance();  // the reference database of this test's folder
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"English", "Incubation duration", "% (the inhibition that counts as 100 %)"},
        {"Deutsch", "Inkubationsdauer", "% (die als 100 % gezählte Hemmung)"},
        {"English", "Incubation duration", "% (the inhibition that counts as 100 %)"},
    };
    for (const auto& [language, name, hmaxUnit] : cases) {
        SQLiteDBFacade::getInstance()->setLanguage(language);
        CParameterManagerModel* model = process->openParameterModel();
        ASSERT_NE(model, nullptr) << language;
        EXPECT_EQ(model->getParameterDescription("incubationduration", 0), name) << language;
        EXPECT_EQ(model->getParameterDescription("hmax", 1), hmaxUnit) << language;
        EXPECT_TRUE(process->closeParameterModel(model));
    }
    ZynDBHandler::destroyInstance();
}

// With the online document come its import models and the comment configuration of the
// analyser's unit type; a file that is no database leaves none of them, and the document is
// followed again afterwards.
TEST_F(ProcessTest, TheCommentConfigurationOfTheAnalyserFollowsTheOnlineDocument) {
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    ASSERT_TRUE(process->refreshOnlineDocument());
    ASSERT_NE(process->commentModel(), nullptr);
    EXPECT_EQ(process->commentModel()->getUnittype(), "mnd");
    EXPECT_GT(process->commentModel()->getCommentCount(), 0);

    LogCapture log;
    const std::string notes = tmp.file("notes.qdb");
    { std::ofstream(notes) << "no database\n"; }
    EXPECT_FALSE(process->loadCommentTable(notes));
    EXPECT_EQ(process->commentModel(), nullptr);
    EXPECT_NE(log.text().find("ZynVeqtalerProzessor::loadCommentTable"), std::string::npos);
    ASSERT_TRUE(process->refreshOnlineDocument());
    ASSERT_NE(process->commentModel(), nullptr);
    EXPECT_EQ(process->commentModel()->getUnittype(), "mnd");
}

// The parameter import before the first measurement on a document shows its progress in a
// window of its own, gone when the import ends; the dialog's display shows the step only.
TEST_F(ProcessTest, TheParameterImportShowsItsProgressInAWindowOfItsOwn) {
    struct Window : CTransferWindowInterface {
        Window(calctest::ProgressRecorder& r, int& o) : recorder(r), open(o) { ++open; }
        ~Window() override { --open; }
        FortschrittsanzeigeInterface* display() override { return &recorder; }
        void setVisible(bool) override {}
        void enableCancel(bool) override {}
        calctest::ProgressRecorder& recorder;
        int& open;
    };
    calctest::ProgressRecorder windowProgress, dialogProgress;
    int open = 0, made = 0;
    progressWindow = [&] {
        ++made;
        return std::make_unique<Window>(windowProgress, open);
    };
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    client.progress = &dialogProgress;
    ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(46000.5), &client));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(open, 0);
    EXPECT_NE(std::find(windowProgress.calls.begin(), windowProgress.calls.end(), "pos 8750"), windowProgress.calls.end())
        << ::testing::PrintToString(windowProgress.calls);
    EXPECT_EQ(dialogProgress.calls, (std::vector<std::string>{"range 100 0", "pos 0", "range 100 0"}));
    ASSERT_TRUE(tickUntilReports(2, 5000));
    ASSERT_EQ(client.states.back().getStatus(), ProzessState::Finished);
    ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(46000.6), &client));
    EXPECT_EQ(made, 1);  // the parameters of this document are in already
    ASSERT_TRUE(tickUntilReports(3, 5000));
}

// While the process measures it holds the reservation of the document's database: no other
// writer gets in. A reservation someone else holds refuses the parameter import (20007, the
// database is busy) and the measurement does not start; a second import while busy is refused
// (100003).
TEST_F(ProcessTest, TheDatabaseIsReservedWhileTheProcessMeasures) {
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    CZynImportModel other;
    ASSERT_TRUE(other.connect(path));
    ASSERT_TRUE(other.lockDB());
    {
        // The log names the failure by its text (its first line).
        LogCapture log;
        ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(46000.5), &client));
        const std::string busy = ZynLanguageFormatter::getInstance()->getString(40082);
        EXPECT_NE(log.text().find("Beim Importieren der Parameter vom Gerät ist ein fehler aufgetreten." +
                                  busy.substr(0, busy.find('\n'))),
                  std::string::npos)
            << log.text();
    }
    EXPECT_TRUE(process->isReady());  // not started, told as busy
    ASSERT_FALSE(client.states.empty());
    EXPECT_TRUE(refusedAsBusy(client.states.back()));
    EXPECT_TRUE(process->dbLockFailed());
    EXPECT_FALSE(process->isBusy());
    EXPECT_EQ(count("select count(*) from T_ParameterSet"), 0);
    ASSERT_TRUE(other.releaseDB());

    const std::size_t reports = client.states.size();
    ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(46000.5), &client));
    ASSERT_FALSE(process->isReady());
    EXPECT_TRUE(process->isBusy());
    EXPECT_FALSE(process->dbLockFailed());
    EXPECT_FALSE(process->needsParamImport());
    const int sets = count("select count(*) from T_ParameterSet");
    EXPECT_EQ(sets, 1);
    EXPECT_FALSE(other.begin());  // the running measurement holds the file
    EXPECT_EQ(process->doMNDParamImport(), 100003);
    EXPECT_EQ(count("select count(*) from T_ParameterSet"), sets);
    ASSERT_TRUE(tickUntilReports(reports + 1, 5000));
    ASSERT_EQ(client.states.back().getStatus(), ProzessState::Finished);
    EXPECT_FALSE(process->isBusy());
    ASSERT_TRUE(other.begin());  // given up at the end
    other.rollback();
}

// Another program holds the document's database: the start reads no comment fields and imports
// no parameters, it fails at once as busy, and the control's window says so. Once the file is
// free the start measures.
TEST_F(ProcessTest, AStartOnADatabaseAnotherProgramHoldsFailsAsBusy) {
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    auto held = std::make_unique<testsupport::HeldDatabase>(path);
    ASSERT_TRUE(held->held());
    const std::size_t before = client.states.size();
    ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(46000.5), &client));
    ASSERT_EQ(client.states.size(), before + 1);
    EXPECT_EQ(client.states.back().getStatus(), ProzessState::Failed);
    const int code = client.states.back().getValues().get("err").getAsInt();
    EXPECT_EQ(code, errorCode(ImportError::DatabaseBusy));
    EXPECT_NE(vqctr::failedMeasurementMessage(code, code).find(ZynLanguageFormatter::getInstance()->getString(40082, true)),
              std::string::npos);
    EXPECT_TRUE(process->isReady());
    EXPECT_FALSE(process->isBusy());

    held.reset();
    ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(46000.5), &client));
    ASSERT_TRUE(tickUntilReports(before + 2, 5000));
    EXPECT_EQ(client.states.back().getStatus(), ProzessState::Finished);
}

// A "mnd.xml" without measuring settings (the port only): the measurement takes the laboratory
// analyser's defaults, which complete the file's map as that analyser's page completes it (its
// own options aside), and measures Fm and transmission.
TEST_F(ProcessTest, WithoutMeasuringSettingsTheAnalysersDefaultsHold) {
    mnd = std::make_unique<ZynDeviceSetting>(tmp.file("mnd-port-only.xml"), nullptr);
    mnd->setSingleParameter("COM", Variant(std::string("DEMO")));
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    ASSERT_TRUE(process->isDeviceFlag5Set());
    ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(46000.5), &client));
    ASSERT_TRUE(tickUntilReports(2, 5000));
    ASSERT_EQ(client.states.back().getStatus(), ProzessState::Finished);

    ZynDeviceSetting saved(tmp.file("mnd-port-only.xml"), nullptr);
    EXPECT_TRUE(saved.hasVarKeyDataMapParam("ExternalMNDParameters"));
    const ParamSet map = saved.getVarKeyDataMapParam("ExternalMNDParameters");
    EXPECT_EQ(map.get("fmintegration", true).getAsInt(-1), 250);
    EXPECT_EQ(map.get("mtime_trans", true).getAsInt(-1), 5);
    EXPECT_EQ(map.get("minfgenty", true).getAsInt(-1), 3);
    EXPECT_EQ(map.get("conc9_dim", true).getAsString(""), "FTU");
    EXPECT_DOUBLE_EQ(map.get("calib_factor_bpc_led7_det1", true).getAsDouble(0), 0.5);
    for (const char* option : {"activity", "continuous", "commentonmstart"}) EXPECT_FALSE(map.contains(option)) << option;
    EXPECT_EQ(saved.getSingleParameter("COM").getAsString(""), "DEMO");
    EXPECT_EQ(count("select count(*) from T_RawData_MND where datetime_fm is not null and datetime_trans is not null"), 1);
}

// Another program takes the database while the analyser measures: the result is not stored, the
// report says busy, and the data line is kept whole in the refused-lines file beside the
// database; where a directory stands in that file's place, in the log, and the report says why.
TEST_F(ProcessTest, AResultTheHeldDatabaseRefusesIsKeptBesideItOrInTheLog) {
    testsupport::ShortHeldFileWaits heldWaits{10};
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    const std::string refused = RefusedResults::fileOf(path);
    struct Case {
        const char* where;
        bool directoryInItsPlace;
    } cases[] = {{"in the log", true}, {"beside the database", false}};
    double toxTime = 46000.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.directoryInItsPlace) {
            ASSERT_EQ(::mkdir(refused.c_str(), 0700), 0);
        }
        const std::size_t before = client.states.size();
        ASSERT_TRUE(process->startProzess("StartMeasurement", initRequest(toxTime += 0.1), &client));
        auto held = std::make_unique<testsupport::HeldDatabase>(path);
        ASSERT_TRUE(held->held());
        std::string log;
        {
            LogCapture capture;
            ASSERT_TRUE(tickUntilReports(before + 1, 5000));
            log = capture.text();
        }
        held.reset();
        const ProzessState& report = client.states.back();
        EXPECT_EQ(report.getStatus(), ProzessState::Failed);
        EXPECT_TRUE(refusedAsBusy(report));
        const ParamSet values = report.getValues();
        EXPECT_EQ(values.get("refusedfile").getAsString(), refused);
        EXPECT_EQ(values.contains("refusederror"), c.directoryInItsPlace);
        EXPECT_EQ(count("select count(*) from T_RawData_MND"), 0);
        EXPECT_TRUE(process->isReady());
        if (c.directoryInItsPlace) {
            EXPECT_NE(log.find("\tmnd\tMND-03-07\tdatabase busy\t555 "), std::string::npos) << log;
            // and beside the log, where no rotation removes it
            const std::string beside = RefusedResults::besideTheLog(getUserDataDir());
            EXPECT_EQ(values.get("refusedbeside").getAsString(), beside);
            const std::vector<RefusedResults::Record> kept = RefusedResults::read(beside);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].reason, "database busy");
            ASSERT_EQ(::rmdir(refused.c_str()), 0);
        } else {
            const std::vector<RefusedResults::Record> kept = RefusedResults::read(refused);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].unit, "MND-03-07");
            EXPECT_EQ(kept[0].reason, "database busy");
            EXPECT_EQ(kept[0].result.rfind("555 ", 0), 0u) << kept[0].result;
        }
    }
}

// The planner and the process together on the simulated analyser, in accelerated time: each
// task's request goes to the process, its report back to the planner, which files it, ties the
// standards to the sample and validates. The planner's events reach no calculator here (its
// session is not registered), so no tox-test value is calculated: the first algae measurement
// fails its check and is measured again, and the sample is to be measured filtered.
TEST_F(ProcessTest, ASessionOnTheSimulatedAnalyser) {
    makeProcess();
    ASSERT_NO_FATAL_FAILURE(connect("DEMO"));
    ASSERT_EQ(process->getConnectionState(), CConnectionState::Connected);

    double clock = 46000.5;
    CVeqtalPlannerVQ::Environment env;
    env.settings = vq.get();
    env.now = [&clock] { return clock; };
    env.databasePath = [this] { return path; };
    env.stepText = [](const std::string& type) { return type; };
    env.registerSession = false;
    CVeqtalPlannerVQ planner(env);
    CVeqtalSample first, entering;
    planner.addSample(&first);
    planner.addSample(&entering);

    std::vector<std::string> measured;
    while (measured.size() < 3) {
        clock = std::max(clock, planner.getTasks().front().planned);
        ParamSet request;
        ASSERT_TRUE(planner.getParamSetNextTask(request));
        if (request.get("resultid").getAsInt() < 0) continue;  // an incubation start
        request.set("unitVEQTAL", Variant(process->getVeqtalDeviceName()));
        const std::size_t reports = client.states.size();
        ASSERT_TRUE(process->startProzess("StartMeasurement", request, &client));
        ASSERT_TRUE(tickUntilReports(reports + 1, 5000));
        ProzessState report = client.states.back();
        report.setName("StartMeasurement");
        ASSERT_EQ(report.getStatus(), ProzessState::Finished) << request.get("measurementtype").getAsString();
        EXPECT_TRUE(planner.handleProzessState(report));
        measured.push_back(request.get("measurementtype").getAsString());
        clock += 1.0 / 1440.0;
    }
    EXPECT_EQ(measured, (std::vector<std::string>{"probe_init1", "std_init1", "std_init1"}));
    EXPECT_TRUE(planner.getValidationInfo()->isSet(VQ_VI_ALGAE_CONC_HIGH));
    EXPECT_EQ(first.getVeqtalUnit(), "VQ-03-07");
    EXPECT_NE(first.getVeqtalDateTime(), 0.0);
    bool filtered = false;
    for (const CVeqtalTask& task : planner.getTasks()) filtered = filtered || task.type == "probe_init2";
    EXPECT_TRUE(filtered);

    EXPECT_EQ(count("select count(*) from T_RawData_MND"), 3);
    EXPECT_EQ(count("select count(*) from T_Result_VEQTAL"), 1);
    // The sample's measurement and both algae measurements are tied to its result; each algae
    // measurement failed its check and is marked invalid.
    const std::string ties = "select count(*) from T_Map_Measurement_VEQTAL m join T_Co_MeasurementType_VEQTAL c on "
                             "c.ID_Co_MeasurementType_VEQTAL = m.ID_Co_MeasurementType_VEQTAL where c.Name = ";
    EXPECT_EQ(count(ties + "'probe_init1'"), 1);
    EXPECT_EQ(count(ties + "'std_init1'"), 2);
    EXPECT_EQ(count(ties + "'std_init1' and m.IsValid = 1"), 0);
}

// A whole tox test against the scripted analyser on a pseudo-terminal, in accelerated time:
// before each task the cuvette goes in (the analyser measures what it holds); the planner's
// events reach the calculators, every measurement is valid at once, the sample's toxin
// extends its dilution series once, and the session finishes.
TEST_F(ProcessTest, AWholeToxTestOnASerialLineRunsToItsEnd) {
    ParamSet toxParameters = vq->getVarKeyDataMapParam("ExternalVQParameters");
    toxParameters.set("hmax", Variant(100.0));
    vq->setVarKeyDataMapParam("ExternalVQParameters", toxParameters);
    processClock = localOleNow();  // the parameter set imported now holds for the session
    SerialAnalyser line;
    ASSERT_NO_FATAL_FAILURE(connectSerial(line));

    double clock = processClock;
    CVeqtalPlannerVQ::Environment env;
    env.settings = vq.get();
    env.now = [&clock] { return clock; };
    env.databasePath = [this] { return path; };
    env.stepText = [](const std::string& type) { return type; };
    CVeqtalPlannerVQ planner(env);
    CVeqtalSample first, entering;
    planner.addSample(&first);
    planner.addSample(&entering);

    std::vector<std::string> measured;
    for (int step = 0; step < 40 && !planner.isSessionFinished(); ++step) {
        clock = std::max(clock, planner.getTasks().front().planned);
        ParamSet request;
        ASSERT_TRUE(planner.getParamSetNextTask(request));
        if (request.get("resultid").getAsInt() < 0) continue;  // an incubation start
        const std::string type = request.get("measurementtype").getAsString();
        if (type == "std_init1") request.set("std_init1_algaevolume", Variant(150.0));
        request.set("unitVEQTAL", Variant(process->getVeqtalDeviceName()));
        line.analyser.brain.loadCuvette(type);  // the analyser is idle between measurements
        const std::size_t reports = client.states.size();
        ASSERT_TRUE(process->startProzess("StartMeasurement", request, &client));
        ASSERT_TRUE(tickUntilReports(reports + 1, 5000)) << type;
        ProzessState report = client.states.back();
        ASSERT_EQ(report.getStatus(), ProzessState::Finished) << type << ", error " << report.getValues().get("err").getAsInt();
        EXPECT_TRUE(planner.handleProzessState(report));
        EXPECT_EQ(planner.getValidationInfo()->flags(), 0u) << type;
        measured.push_back(type);
        clock += 1.0 / 1440.0;
    }
    EXPECT_TRUE(planner.isSessionFinished());
    EXPECT_EQ(measured, (std::vector<std::string>{"probe_init1", "std_init1", "std_init2", "std_ctr1", "std_ctr2",
                                                  "std_ref1_0", "std_ref1_1", "std_ref2_0", "std_ref2_1",
                                                  "probe_verd1_0", "probe_verd1_1", "probe_verd2_0", "probe_verd2_1"}));
    EXPECT_EQ(count("select count(*) from T_RawData_MND"), 13);
    EXPECT_EQ(count("select count(*) from T_Map_Measurement_VEQTAL where IsValid = 0"), 0);
    EXPECT_NEAR(std::stod(scalar(path, "select std_ctrresult_genty_average from T_Result_VEQTAL")), 68.0, 1.0);
    EXPECT_NEAR(std::stod(scalar(path, "select probe_verd2result_inhib_average from T_Result_VEQTAL")), 7.5, 1.0);
}

}  // namespace
}  // namespace toxtest
