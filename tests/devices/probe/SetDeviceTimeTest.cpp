// The probe-clock dialog's logic against a scripted adapter: the clock poll and the
// synchronisation with its zero-padded set commands and its date check.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "devices/probe/LegacyConnectionAdapter.h"
#include "devices/probe/SetDeviceTime.h"

namespace {

// A probe behind the adapter: answers a command with the lines the test gives.
class ScriptedAdapter : public CLegacyConnectionAdapterInterface {
public:
    std::function<std::vector<std::string>(const std::string&)> respond;
    std::vector<std::string> sent;
    std::deque<std::string> pending;

    // Sends the command first, which queues the scripted reply, then takes lines off the queue
    // until one starts with the prefix. Lines passed over on the way are dropped for good, and an
    // emptied queue gives false at once, with no waiting.
    bool query(const std::string& command, const std::string& prefix, std::string& answer, std::uint32_t,
               bool) override {
        sendCommand(command, 13);
        while (!pending.empty()) {
            std::string line = pending.front();
            pending.pop_front();
            if (line.rfind(prefix, 0) == 0) {
                answer = line;
                return true;
            }
        }
        return false;
    }
    // With nothing pending the caller's line stays as it was, so a poll that comes too early sees
    // no new text.
    void readAnswer(std::string& line, bool) override {
        if (pending.empty()) return;
        line = pending.front();
        pending.pop_front();
    }
    void sendCommand(const std::string& command, int) override {
        sent.push_back(command);
        if (respond)
            for (const std::string& l : respond(command)) pending.push_back(l);
    }
    CConnectionInterface* getProtocol() override { return nullptr; }
};

// Converts calendar numbers to the offsets of std::tm: March 2026 becomes tm_mon 2 and tm_year
// 126. The -1 in tm_isdst leaves daylight saving for the C library to work out.
std::tm at(int year, int month, int day, int h, int m, int s) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return t;
}

}  // namespace

TEST(SetDeviceTimeTest, ThePollShowsTheProbesClockAndIgnoresADateWhileTheTimeIsAwaited) {
    ScriptedAdapter probe;
    probe.respond = [](const std::string& c) -> std::vector<std::string> {
        if (c == "100") return {"101 2026 3 5"};
        // The date line comes once more ahead of the time line, so the tick that waits for "103"
        // meets a "101" first and has to pass over it.
        if (c == "102") return {"101 2026 3 5", "103 7 8 9"};
        return {};
    };
    CSetDeviceTimeModel model(&probe, [] { return at(2026, 3, 5, 10, 0, 0); });
    EXPECT_EQ(model.getDeviceTimeText(), "???");
    model.tick();  // asks the date
    model.tick();  // reads it and asks the time
    EXPECT_EQ(model.getPollState(), 3);
    model.tick();
    EXPECT_EQ(model.getPollState(), 0);
    EXPECT_EQ(model.getDeviceTimeText(), CSetDeviceTimeModel::format(at(2026, 3, 5, 7, 8, 9)));
    EXPECT_EQ(model.getPcTimeText(), CSetDeviceTimeModel::format(at(2026, 3, 5, 10, 0, 0)));
    EXPECT_EQ(probe.sent, (std::vector<std::string>{"100", "102"}));
}

TEST(SetDeviceTimeTest, SynchronizeSetsThePcTimePlusOneSecondAndChecksTheDate) {
    struct Case {
        const char* dateBack;
        bool ok;
        std::size_t commands;
    };
    // A matching date ends the run after three commands: set date, set time, ask date. The wrong
    // date costs nine commands before synchronize gives up with false.
    for (const Case& c : {Case{"101 2026 01 02", true, 3}, Case{"101 2025 12 31", false, 9}}) {
        ScriptedAdapter probe;
        probe.respond = [&](const std::string& cmd) -> std::vector<std::string> {
            if (cmd.rfind("106 ", 0) == 0) return {"101 "};
            if (cmd.rfind("108 ", 0) == 0) return {"103 "};
            if (cmd == "100") return {c.dateBack};
            return {};
        };
        // One second after 23:59:59 on 1 January is 00:00:00 on 2 January, so the added second
        // must carry into the date, and each one-digit field shows its padding.
        CSetDeviceTimeModel model(&probe, [] { return at(2026, 1, 1, 23, 59, 59); });
        EXPECT_EQ(model.synchronize(), c.ok);
        ASSERT_EQ(probe.sent.size(), c.commands);
        EXPECT_EQ(probe.sent[0], "106 2026 01 02");
        EXPECT_EQ(probe.sent[1], "108 00 00 00");
    }
    CSetDeviceTimeModel none(nullptr);
    EXPECT_FALSE(none.synchronize());
}
