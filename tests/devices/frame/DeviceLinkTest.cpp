// The device link on socat pseudo-terminal pairs: opening and closing a line, lines sent and
// read within a budget, an identification run by the poll, and a line that is pulled and
// plugged in again (the family's loss handler first, then the close, the unconnected report,
// the watched port, and the reopened, identified line).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/Connection.h"
#include "comm/ConnectionState.h"
#include "comm/DeviceSearch.h"
#include "comm/PtyPair.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ScriptedConnection.h"
#include "support/TempDir.h"

using testsupport::LinkedPty;
using testsupport::PtyPair;
using testsupport::ScriptedPeer;
using testsupport::waitFor;

namespace {

// An instrument that greets, names itself and sends a burst of lines on request.
void instrument(const std::string& line, ScriptedPeer& peer) {
    if (line == "000") peer.send("001\r");
    else if (line == "134 9") peer.send("zz noise\r135 9 1207\r");
    else if (line == "146 4") peer.send("147 4 12.5\r");
    else if (line.rfind("burst ", 0) == 0) {
        const int n = std::stoi(line.substr(6));
        std::string out;
        for (int i = 0; i < n; ++i) out += "555 " + std::to_string(i) + "\r";
        peer.send(out);
    }
}

struct Report {
    int state;
    std::string unitType;
    std::string unitText;
};

class Client : public CZynSearchDeviceClientInterface {};

class DeviceLinkTest : public ::testing::Test {
protected:
    DeviceLinkTest()
        : link([this](const std::string&, RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
                   ++made;
                   auto connection = std::make_unique<RS232Connection>();
                   serial = connection.get();
                   return connection;
               },
               [](bool) { return std::vector<std::string>{"/dev/ttyQ0", "/dev/ttyQ1"}; },
               [this](int state, const std::string& type, const std::string& text) {
                   reports.push_back({state, type, text});
               }) {}

    // The family's identification: one step per poll, the greeting, then the serial number; the
    // instrument answers each, however late a busy machine lets it through.
    void identifyAsFamily() {
        link.setIdentification(
            [this] {
                ++steps;
                log.push_back("step");
                std::string answer;
                if (!link.query("000", "001", answer, testsupport::kEventBoundMs, false)) return;
                if (!link.query("134 9", "135 9", answer, testsupport::kEventBoundMs, false)) return;
                link.setUnitName("KV-" + answer.substr(6));
                link.setUnitType("kv");
                link.setState(CConnectionState::Connected);
                link.report(CConnectionState::Connected, "", link.unitName());
            },
            [this] { log.push_back("restart"); });
        link.setLossHandler([this] {
            // Runs while the lost line is still the link's.
            log.push_back(link.connection() && link.isConnected() ? "loss while open" : "loss after close");
        });
        link.setConnectedCheck([this] { ++checks; });
    }

    // Polls as the page's timer does until the condition holds (at most `ms`).
    bool pollUntil(const std::function<bool()>& condition, int ms = testsupport::kEventBoundMs) {
        return waitFor(
            [&] {
                (void)link.poll(&client);
                return condition();
            },
            ms);
    }

    static std::string text(const std::string& port) { return makeConnectionText(port, 19200); }

    int made = 0;
    int steps = 0;
    int checks = 0;
    std::vector<Report> reports;
    std::vector<std::string> log;
    Client client;
    DeviceLink link;
};

}  // namespace

TEST_F(DeviceLinkTest, OpensSendsQueriesAndReadsLinesWithinItsBudget) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedPeer peer(pair.deviceEnd(), instrument);
    ASSERT_TRUE(peer.ok());

    // Nothing open: nothing sent, no answer, the budget spent.
    EXPECT_FALSE(link.send("000"));
    std::string line;
    std::uint32_t budget = 50;
    link.getAnswer(line, budget);
    EXPECT_EQ(budget, 0u);
    EXPECT_TRUE(line.empty());

    const std::string connection = text(pair.programEnd());
    ASSERT_TRUE(link.open(connection));
    EXPECT_EQ(link.connectionText(), connection);
    EXPECT_EQ(link.portName(), pair.programEnd());
    EXPECT_EQ(link.portFromConnectionText(), pair.programEnd());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, CConnectionState::Unconnected);
    EXPECT_FALSE(link.isConnected());
    // The text already open is not opened again.
    ASSERT_TRUE(link.open(connection));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(reports.size(), 1u);

    // A query passes over lines of other prefixes; the decimal comma is asked for.
    std::string answer;
    ASSERT_TRUE(link.query("134 9", "135 9", answer, testsupport::kEventBoundMs, false));
    EXPECT_EQ(answer, "135 9 1207");
    ASSERT_TRUE(link.query("146 4", "147 4", answer, testsupport::kEventBoundMs, true));
    EXPECT_EQ(answer, "147 4 12,5");
    EXPECT_FALSE(link.query("134 77", "135 77", answer, 100, false));
    EXPECT_EQ(answer, "147 4 12,5");  // left as it was
    EXPECT_TRUE(waitFor([&] { return peer.lines().size() == 3; }));
    EXPECT_EQ(peer.lines(), (std::vector<std::string>{"134 9", "146 4", "134 77"}));

    // The read loop hands each line over while the budget lasts; the taker may end it.
    ASSERT_TRUE(link.send("burst 5"));
    std::vector<std::string> taken;
    link.readLines(testsupport::kEventBoundMs, [&](std::string& l, std::uint32_t& left) {
        EXPECT_GT(left, 0u);
        taken.push_back(l);
        return taken.size() < 5;
    });
    EXPECT_EQ(taken, (std::vector<std::string>{"555 0", "555 1", "555 2", "555 3", "555 4"}));
    ASSERT_TRUE(link.send("burst 3"));
    taken.clear();
    link.readLines(testsupport::kEventBoundMs, [&](std::string& l, std::uint32_t&) {
        taken.push_back(l);
        return false;
    });
    EXPECT_EQ(taken, std::vector<std::string>{"555 0"});
    // What the taker left is dropped.
    EXPECT_TRUE(link.drainAnswers());
    budget = 100;
    line.clear();
    link.getAnswer(line, budget);
    EXPECT_TRUE(line.empty());
    // The bytes of a burst of `n` lines.
    const auto burst = [](int n) {
        std::size_t bytes = 0;
        for (int i = 0; i < n; ++i) bytes += ("555 " + std::to_string(i) + "\r").size();
        return bytes;
    };
    // Fourteen pending lines are dropped: the fifteenth read finds the line quiet.
    ASSERT_TRUE(link.send("burst 14"));
    ASSERT_TRUE(waitFor([&] { return pair.queuedForProgram() >= burst(14); }));
    EXPECT_TRUE(link.drainAnswers());
    // Lines that keep coming: the drain stops after sixteen reads, leaves the rest and says so.
    ASSERT_TRUE(link.send("burst 20"));
    ASSERT_TRUE(waitFor([&] { return pair.queuedForProgram() >= burst(20); }));
    EXPECT_FALSE(link.drainAnswers());
    budget = 1000;
    line.clear();
    link.getAnswer(line, budget);
    EXPECT_EQ(line, "555 16");

    // Closed: no line, unconnected, the port list from the family's source.
    link.close();
    EXPECT_EQ(link.connection(), nullptr);
    EXPECT_EQ(link.connectionText(), "");
    EXPECT_EQ(link.portFromConnectionText(), "");
    EXPECT_FALSE(link.send("000"));
    EXPECT_EQ(link.state(), CConnectionState::Unconnected);
    EXPECT_EQ(link.portList(true), (std::vector<std::string>{"/dev/ttyQ0", "/dev/ttyQ1"}));
}

TEST_F(DeviceLinkTest, APortThatCannotBeOpenedLeavesNoConnectionTextButItsName) {
    testsupport::TempDir tmp;
    const std::string missing = tmp.file("no-such-port");
    EXPECT_FALSE(link.open(""));
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(link.open(text(missing)));
    EXPECT_EQ(link.connectionText(), "");
    EXPECT_EQ(link.portName(), missing);
    EXPECT_FALSE(link.lineLost());
    EXPECT_FALSE(link.handleLoss());
    EXPECT_EQ(link.watchedPort(), "");
}

TEST_F(DeviceLinkTest, ThePollIdentifiesTheUnitAndOnlyTheHoldingClientIsServed) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedPeer peer(pair.deviceEnd(), instrument);
    identifyAsFamily();
    ASSERT_TRUE(link.open(text(pair.programEnd())));
    EXPECT_EQ(log, std::vector<std::string>{"restart"});

    ASSERT_TRUE(link.addClient(&client));
    Client other;
    EXPECT_FALSE(link.addClient(&other));
    // Not identified: each poll runs one step and answers false.
    EXPECT_FALSE(link.poll(&client));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(checks, 0);
    ASSERT_TRUE(link.isConnected());
    EXPECT_EQ(link.unitName(), "KV-1207");
    EXPECT_EQ(link.unitType(), "kv");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().state, CConnectionState::Connected);
    EXPECT_EQ(reports.back().unitText, "KV-1207");
    // Identified: the connected check instead of a step; true for the holding client only.
    EXPECT_TRUE(link.poll(&client));
    EXPECT_FALSE(link.poll(&other));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(checks, 2);

    // The identification starts again when asked.
    link.restartIdentification();
    EXPECT_EQ(link.state(), CConnectionState::Searching);
    EXPECT_EQ(reports.back().state, CConnectionState::Searching);
    EXPECT_FALSE(link.poll(&client));
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(link.isConnected());

    link.removeClient(&client);
    EXPECT_TRUE(link.addClient(&other));
    // Detached: closed, and no handler of the panel runs any more.
    link.detach();
    EXPECT_EQ(link.connection(), nullptr);
    const std::size_t logged = log.size();
    EXPECT_FALSE(link.poll(&other));
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(log.size(), logged);
}

TEST_F(DeviceLinkTest, APulledLineShowsAtOnceAndIsReopenedAndIdentifiedWhenItReturns) {
    testsupport::TempDir tmp;
    LinkedPty line(tmp.file("line"), tmp.file("device"));
    ASSERT_TRUE(line.start()) << "socat";
    auto peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), instrument);
    identifyAsFamily();
    const std::string connection = text(line.programEnd());
    ASSERT_TRUE(link.open(connection));
    ASSERT_TRUE(link.addClient(&client));
    ASSERT_TRUE(pollUntil([&] { return link.isConnected(); }));
    EXPECT_FALSE(link.lineLost());
    EXPECT_FALSE(link.handleLoss());
    log.clear();
    reports.clear();

    peer.reset();
    line.stop();  // the adapter is pulled
    ASSERT_TRUE(pollUntil([&] { return !link.isConnected(); }));
    // The family's handler ran while the line was still open, then the link closed it.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "loss while open");
    EXPECT_EQ(log[1], "restart");
    EXPECT_EQ(link.connection(), nullptr);
    EXPECT_EQ(link.connectionText(), "");
    EXPECT_FALSE(link.lineLost());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().state, CConnectionState::Unconnected);
    EXPECT_EQ(link.watchedPort(), line.programEnd());
    EXPECT_FALSE(link.send("000"));
    // While the port is away the polls find nothing to open.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(link.poll(&client));
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(std::count(log.begin(), log.end(), "loss while open") +
                  std::count(log.begin(), log.end(), "loss after close"),
              1);

    // Plugged in again under its name: the same text is opened and the unit identified.
    ASSERT_TRUE(line.start()) << "socat";
    peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), instrument);
    ASSERT_TRUE(pollUntil([&] { return link.isConnected(); }));
    EXPECT_EQ(made, 2);
    EXPECT_EQ(link.connectionText(), connection);
    EXPECT_EQ(link.watchedPort(), "");
    EXPECT_EQ(link.unitName(), "KV-1207");
    EXPECT_EQ(reports.back().state, CConnectionState::Connected);
    EXPECT_TRUE(link.poll(&client));

    // Pulled again and closed by the panel meanwhile: the port is no longer watched.
    peer.reset();
    line.stop();
    ASSERT_TRUE(pollUntil([&] { return !link.isConnected(); }));
    EXPECT_EQ(link.watchedPort(), line.programEnd());
    link.close();
    EXPECT_EQ(link.watchedPort(), "");
    ASSERT_TRUE(line.start()) << "socat";
    for (int i = 0; i < 5; ++i) (void)link.poll(&client);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(link.connection(), nullptr);
}

// The link on a scripted line and its test clock: what the frame does with a port that cannot be
// opened, an answer that comes late, and a line that drops, without waiting in real time.
TEST(DeviceLinkOnAScriptedLine, ALateAnswerCountsOnTheLinksClockAndADroppedLineAnswersNothing) {
    using framefakes::ScriptedConnection;
    using framefakes::TestClock;
    ScriptedConnection* line = nullptr;
    bool refuse = false;
    std::vector<int> states;
    DeviceLink link(
        [&](const std::string&, RS232Connection*&) -> std::unique_ptr<CConnectionInterface> {
            auto made = std::make_unique<ScriptedConnection>(
                [](const std::string& l, const ScriptedConnection::Send& send) {
                    if (l == "134 9") send("zz noise\r135 9 1207\r");
                },
                ConnectionSettings("/dev/ttyScripted", 19200));
            made->clock = TestClock::line();
            made->openFails = refuse;
            line = made.get();
            return made;
        },
        {}, [&](int state, const std::string&, const std::string&) { states.push_back(state); });
    link.setClock(TestClock::line());

    // A port that cannot be opened: no connection text, but its name.
    refuse = true;
    EXPECT_FALSE(link.open("name:/dev/ttyScripted;baudrate:19200"));
    EXPECT_EQ(link.connectionText(), "");
    EXPECT_EQ(link.portName(), "/dev/ttyScripted");
    refuse = false;
    ASSERT_TRUE(link.open("name:/dev/ttyScripted;baudrate:19200"));
    EXPECT_EQ(states, (std::vector<int>{CConnectionState::Unconnected, CConnectionState::Unconnected}));

    // An answer in the last millisecond of the budget is taken; the budget left is what the clock
    // did not spend.
    std::string answer;
    line->lateMs = 299;
    EXPECT_TRUE(link.query("134 9", "135 9", answer, 300, false));
    EXPECT_EQ(answer, "135 9 1207");
    line->lateMs = 250;
    ASSERT_TRUE(link.send("134 9"));
    std::string got;
    std::uint32_t budget = 1000;
    const std::uint32_t start = TestClock::now();
    link.getAnswer(got, budget);
    EXPECT_EQ(got, "zz noise");
    EXPECT_EQ(budget, 1000u - (TestClock::now() - start));
    EXPECT_GE(TestClock::now() - start, 250u);
    EXPECT_TRUE(link.drainAnswers());  // the serial number, at once
    // One later than the budget is a time-out with the budget spent, the answer as it was.
    line->lateMs = 301;
    EXPECT_FALSE(link.query("134 9", "135 9", answer, 300, false));
    EXPECT_EQ(answer, "135 9 1207");
    EXPECT_TRUE(link.drainAnswers());  // the late lines arrive within the drain's 100 ms
    // A whole minute's wait passes on the clock alone.
    const std::uint32_t before = TestClock::now();
    EXPECT_FALSE(link.query("134 77", "135 77", answer, 60000, false));
    EXPECT_GE(TestClock::now() - before, 60000u);

    // A dropped line takes no command and brings no answer within the budget.
    line->lateMs = 0;
    line->drop();
    EXPECT_FALSE(link.query("134 9", "135 9", answer, 300, false));
    EXPECT_FALSE(link.send("134 9"));
    budget = 300;
    got.clear();
    link.getAnswer(got, budget);
    EXPECT_EQ(budget, 0u);
    EXPECT_TRUE(got.empty());
}
