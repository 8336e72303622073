#pragma once
// The handheld tests' fixture: a copy of the program's database in a temp folder as the
// document that follows the device, the handheld calculators, an observer that keeps what
// the control reports, and a scripted handheld for a socat pseudo-terminal.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/FrameFakes.h"
#include "devices/frame/ScriptedConnection.h"
#include "devices/handheld/HandheldCalculators.h"
#include "comm/InstrumentOnLine.h"
#include "comm/PtyPair.h"
#include "comm/SettledLine.h"
#include "devices/frame/DeviceInfo.h"
#include "devices/handheld/HandheldControl.h"
#include "devices/handheld/HandheldDemo.h"
#include "devices/handheld/ui/HandheldControlWindow.h"
#include "devices/handheld/HandheldPage.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "model/ModelTestSupport.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParamConfigs.h"
#include "platform/Tick.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/FastTiming.h"
#include "support/QtTestApp.h"
#include "support/ScriptDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

namespace handheldtest {

using testsupport::spinUntil;

using TestDocument = framefakes::FakeDocument;
using ObserverLog = framefakes::FakeObserver;
using framefakes::Report;

// A handheld on the line, as the step machine sees it.
struct ScriptedHandheld {
    std::string deviceType = "8192";  // "801" answers like a fish-tank monitor
    std::uint32_t serial = 12345;
    bool answersHello = true;
    std::string optionWord = "0";  // parameter 4; bit 31 set reads negative
    // So many answers to the device-type and serial queries come garbled (-1: all of them).
    int garbled = 0;

    testsupport::ScriptedPeer::Script script() const {
        return [h = *this, spoilt = std::array<int, 2>{}](const std::string& line,
                                                          testsupport::ScriptedPeer& peer) mutable {
            const int query = line == "134 476" ? 0 : line == "134 9" ? 1 : -1;
            if (query >= 0 && (h.garbled < 0 || spoilt[query] < h.garbled)) {
                // Noise, mangled numbers, a line cut by a framing error.
                const char* noise[2][3] = {{"\x7f\x15\x15 ~\r", "135 476 8#92\r", "13\r5 476 8192\r"},
                                           {"135 9 12a45\r", "135 9 \xff\xfe\r", "135 9\r"}};
                peer.send(noise[query][spoilt[query]++ % 3]);
                return;
            }
            if (line == "000") {
                if (h.answersHello) peer.send("001\r");
            } else if (line == "134 476") {
                peer.send(h.deviceType == "801" ? "801 Error: unknown Code\r" : "135 476 " + h.deviceType + "\r");
            } else if (line == "134 9") {
                peer.send("135 9 " + std::to_string(h.serial) + "\r");
            } else if (line == "134 4") {
                peer.send("135 4 " + h.optionWord + "\r");
            } else if (line == "146 4") {
                peer.send("147 4 3.61\r");
            } else if (line == "300 0 0") {
                peer.send("301 0 7\r");
            } else if (line == "100") {
                peer.send("101 2024 3 5\r");
            } else if (line == "102") {
                peer.send("103 10 20 30\r");
            } else if (line.rfind("106 ", 0) == 0) {
                peer.send("101 " + line.substr(4) + "\r");
            }
        };
    }
};

// The simulated handheld of a family with `records` stored data sets, behind a line; every
// timer of the simulation has run out whenever it looks.
inline std::unique_ptr<testsupport::InstrumentOnLine> simulatedOnLine(const hhcmd::Family& family, unsigned records,
                                                                      testsupport::InstrumentOnLine::Hook hook = {}) {
    const TickSource late = [] {
        static std::atomic<std::uint32_t> t{0};
        return t += 100000u;
    };
    return std::make_unique<testsupport::InstrumentOnLine>(handhelddemo::create(family, late, 0, records), 0.0,
                                                           std::move(hook));
}

inline int timesSent(testsupport::ScriptedPeer& peer, const std::string& line) {
    int n = 0;
    for (const std::string& l : peer.lines()) n += l == line;
    return n;
}

inline bool sent(testsupport::ScriptedPeer& peer, const std::string& prefix) {
    for (const std::string& line : peer.lines())
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// A clock eight times as fast as the real one: the simulated handheld sends its lines, and the
// control counts its waits, at eight times the speed.
inline constexpr auto eightfoldClock = &testsupport::fasterClock<8>;
// The frame's test clock for the control, its links and the simulated handheld: time passes
// while a link waits on the line, a transfer pauses or the test waits, never in real time.
inline constexpr auto testClock = &framefakes::TestClock::now;

class HandheldTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        testsupport::ensureQtApp("test_handheld");
        ModelTest::SetUp();
        setUnitType("wd");
        registerParamConfigResources();
        registerHandheldCalculators();
        path = tmp.file("online.qdb");
        ASSERT_TRUE(testsupport::copyTemplateDatabase(path));
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    }
    void TearDown() override {
        control.reset();
        ZynModelSessionHandler::destroyInstance();
        ZynModelSessionHandler::clearCalculatorFactories();
        ZynDBSessionManager::destroyInstance();
        ZynAppControler::destroyInstance();
        CBlackListManager::destroyInstance();
        ZynParameterPool::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }

    void setUnitType(const std::string& code) {
        ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))->setParam("unittype", Variant(code));
    }
    // The traffic of a peer whose answers take no time on the page's clocks: with it, `make`
    // gives the page settled lines to that peer (testsupport::SettledLine).
    std::shared_ptr<testsupport::LineTraffic> settledTraffic() {
        if (!settled) settled = std::make_shared<testsupport::LineTraffic>();
        return settled;
    }
    void make(const hhcmd::Family& family = hhcmd::wendrik(), TickSource tick = nullptr, bool withDocument = true) {
        onTestClock = tick == testClock;
        DeviceControlContext context{.unitType = family.unitCode, .observer = &observer, .tick = tick,
                                     .lineClock = onTestClock ? framefakes::TestClock::line() : LineClock{},
                                     .ports = [](bool) { return std::vector<std::string>{}; }};
        if (settled) {
            context.connection = [traffic = settled](const std::string&) {
                return std::make_unique<testsupport::SettledLine>(traffic);
            };
        }
        control = std::make_unique<CHandheldControl>(context, makeHandheldControlWindow);
        // The page's timer ten times as often: its waits count milliseconds, not ticks.
        page().setTimerInterval(10);
        KvfDeviceLink& link = page().importer().device().link();
        link.timeouts().transferPause = &testsupport::fasterPause<8>;  // at the same speed
        if (onTestClock) {
            link.setClock(framefakes::TestClock::line());
            link.timeouts().transferPause = [](std::uint32_t ms) { framefakes::TestClock::advance(ms); };
        }
        // On the eightfold clock the simulated handheld's lines come eight times as fast: the wait
        // for lines left after an answer is an eighth as long. The handhelds of these tests send
        // an answer's lines at once: on the real clock a quarter of it is ample.
        link.timeouts().drainMs = tick == eightfoldClock ? 13 : 25;
        // A transfer's progress comes, however late a busy machine lets the settled peer's
        // blocks through.
        if (settled) link.timeouts().transferStallMs = testsupport::kEventBoundMs;
        if (!withDocument) return;
        auto doc = std::make_unique<TestDocument>(path);
        document = doc.get();
        control->setOnlineDocument(std::move(doc));
    }
    CHandheldPage& page() { return *control->page(); }
    // On the test clock, each look of the wait lets the page's timer period pass.
    bool spin(const std::function<bool()>& condition, int boundMs = testsupport::kEventBoundMs) {
        if (!onTestClock) return spinUntil(condition, boundMs);
        return spinUntil(condition, boundMs, [] { framefakes::TestClock::advance(100); });
    }
    // Connected and one round of battery, count and clock read.
    bool polled() { return spin([&] { return page().isConnected() && page().status().roundRead && !control->isBusy(); }); }
    int rows(const std::string& sql) { return count(path, sql, {}); }

    std::string path;
    testsupport::ScriptedMessageBox messages;
    ObserverLog observer;
    std::unique_ptr<CHandheldControl> control;
    TestDocument* document = nullptr;
    bool onTestClock = false;
    std::shared_ptr<testsupport::LineTraffic> settled;
};

}  // namespace handheldtest
