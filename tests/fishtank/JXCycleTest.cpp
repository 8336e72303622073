// The polling step machine on its own, on a link to an instrument played from a script and an
// injected tick: the identification in its named steps for the monitor and for instruments
// that are not one, and a polling round that closes the measuring period, reads inputs and
// rows, and goes back to the identification when the monitor falls silent.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXCycle.h"
#include "import/ScriptedInstrument.h"

namespace {

std::uint32_t g_tick = 0;
std::uint32_t fakeTick() { return g_tick; }
// Noon and 30 s on a day at tick 1100, when the first period closes half-way into a minute.
constexpr double kNow = 46000.5 + 30.0 / 86400.0;
double fakeNow() { return kNow + (static_cast<double>(g_tick) - 1100.0) / 86400000.0; }

class Owner : public JXCycleOwner {
public:
    bool monitorIdentified(std::uint32_t serial) override {
        serials.push_back(serial);
        return pauseAfterIdentification;
    }
    void inputsRead(const std::string& line) override { inputs.push_back(line); }
    void rowsRead(const std::string& words) override { rows.push_back(words); }
    void countsRead(const std::string& text) override { counts.push_back(text); }

    bool pauseAfterIdentification = false;
    std::vector<std::uint32_t> serials;
    std::vector<std::string> inputs, rows, counts;
};

// A monitor with serial 4711, or an instrument that answers some commands otherwise.
struct Script {
    std::string familyAnswer = "801 Error: unknown Code";
    std::string stateAnswer = "711 0 00010000000000000000000000000001";
    bool silent = false;  // answers nothing any more
};

class JXCycleTest : public ::testing::Test {
protected:
    void SetUp() override { g_tick = 1000; }

    void start(const Script& script) {
        m_script = script;
        link = std::make_unique<DeviceLink>(
            [this](const std::string&, RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
                serial = nullptr;
                auto instrument = std::make_unique<testsupport::ScriptedInstrument>(
                    [this](const std::string& line, const testsupport::Send& send) { answer(line, send); });
                sent = &instrument->lines;
                return instrument;
            },
            DeviceLink::PortListSource{}, [](int, const std::string&, const std::string&) {});
        cycle = std::make_unique<JXCycle>(
            JXCycleParts{*link, &fakeTick, &fakeNow, [] { return std::string("TEST"); }},
            owner);
        link->setIdentification([this] { cycle->identifyStep(); }, [this] { cycle->restart(); });
        ASSERT_TRUE(link->open("name:TEST;baudrate:19200"));
    }

    void answer(const std::string& line, const testsupport::Send& send) {
        if (m_script.silent) return;
        if (line == jxcmd::kHello) send("001\r");
        if (line == jxcmd::kFamilyQuery) send(m_script.familyAnswer + "\r");
        if (line == jxcmd::kStateQuery) send(m_script.stateAnswer + "\r");
        if (line == jxcmd::kSerialQuery) send("135 9 4711\r");
        if (line == jxcmd::kInputsQuery) send("725 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 379 303\r");
        if (line == jxcmd::kCountsQuery) send("711 1 59000 1 2 3\r");
    }

    // Identification steps until the owner hears of the monitor or `limit` steps are done.
    std::vector<JXStep> identify(int limit = 12) {
        std::vector<JXStep> steps;
        for (int i = 0; i < limit && owner.serials.empty(); ++i) {
            cycle->identifyStep();
            steps.push_back(cycle->step());
            if (cycle->step() == JXStep::Hello) break;
        }
        return steps;
    }

    void silenceMonitor() { m_script.silent = true; }

    // One tick of 100 ms of a connected monitor.
    void pollTick() {
        g_tick += 100;
        cycle->countDown();
        if (cycle->polling()) cycle->pollStep();
    }

    Owner owner;
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<JXCycle> cycle;
    std::vector<std::string>* sent = nullptr;

private:
    Script m_script;
};

TEST_F(JXCycleTest, IdentifiesTheMonitorAndTellsAForeignInstrumentApart) {
    using enum JXStep;
    struct Case {
        const char* name;
        Script script;
        bool pause;
        std::vector<JXStep> steps;
        std::vector<std::uint32_t> serials;
        std::string unitType;
        int linkState;
    };
    const std::vector<Case> cases = {
        {"monitor", {}, false,
         {WaitHello, AskFamily, WaitFamily, AskState, WaitState, AskSerial, WaitSerial, AskInputs}, {4711}, "jx",
         CConnectionState::Searching},
        {"monitor while its parameters are lent", {}, true,
         {WaitHello, AskFamily, WaitFamily, AskState, WaitState, AskSerial, WaitSerial, Paused}, {4711}, "jx",
         CConnectionState::Searching},
        {"probe", {"135 476 0"}, false, {WaitHello, AskFamily, WaitFamily, Hello}, {}, "kv", 3},
        {"no light barriers", {.stateAnswer = "801 Error: unknown Code"}, false,
         {WaitHello, AskFamily, WaitFamily, AskState, WaitState, Hello}, {}, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner = Owner();
        owner.pauseAfterIdentification = c.pause;
        start(c.script);
        EXPECT_EQ(identify(), c.steps);
        EXPECT_EQ(owner.serials, c.serials);
        EXPECT_EQ(link->unitType(), c.unitType);
        // The owner sets the link connected; the machine only searches or finds a foreign unit.
        EXPECT_EQ(link->state(), c.linkState);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->front(), jxcmd::kHello);
    }
}

TEST_F(JXCycleTest, PollsRoundTheMinuteAndIdentifiesASilentMonitorAgain) {
    start({});
    (void)identify();
    ASSERT_EQ(cycle->step(), JXStep::AskInputs);
    link->setState(CConnectionState::Connected);

    // No period has been closed yet: the first tick asks for the counts and closes one.
    sent->clear();
    pollTick();
    EXPECT_EQ(cycle->step(), JXStep::AskInputs);
    ASSERT_EQ(owner.counts, std::vector<std::string>{"59000 1 2 3"});
    EXPECT_EQ(cycle->period().startTick, g_tick);
    EXPECT_EQ(cycle->period().length, 30000u);  // to the next full minute
    EXPECT_DOUBLE_EQ(cycle->period().share(g_tick + 15000), 0.5);

    // Inputs and rows in turn, each asked in one tick and taken in the next.
    for (int i = 0; i < 4; ++i) pollTick();
    EXPECT_EQ(*sent, (std::vector<std::string>{jxcmd::kCountsQuery, jxcmd::kInputsQuery, jxcmd::kStateQuery}));
    EXPECT_EQ(owner.inputs.size(), 1u);
    ASSERT_EQ(owner.rows, std::vector<std::string>{"00010000000000000000000000000001"});
    EXPECT_EQ(cycle->step(), JXStep::AskInputs);

    // At the end of the period the counts come first again.
    g_tick = cycle->period().startTick + cycle->period().length - 100;
    pollTick();
    EXPECT_EQ(sent->back(), jxcmd::kCountsQuery);
    EXPECT_EQ(owner.counts.size(), 2u);
    EXPECT_EQ(cycle->period().lastLength, 30000u);

    // A monitor that falls silent is waited for two seconds, then identified from the start.
    silenceMonitor();
    pollTick();
    ASSERT_EQ(cycle->step(), JXStep::WaitInputs);
    for (int i = 0; i < 19; ++i) pollTick();
    EXPECT_EQ(cycle->step(), JXStep::WaitInputs);
    pollTick();
    EXPECT_EQ(cycle->step(), JXStep::Hello);
    EXPECT_EQ(link->state(), CConnectionState::Searching);
}

}  // namespace
