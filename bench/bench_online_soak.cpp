// The online analyser left alone for days: the simulated Yxolind on a socat pseudo-terminal,
// the control running continuous measurement cycles into a real database, on a clock the
// benchmark moves on by 100 ms per timer tick (no waiting for measuring and pumping times).
// Faults come in on the way: garbled lines between the answers (cycles 200 to 300), a silent
// minute (from cycle 400), and the adapter pulled and plugged in again (cycle 600); after each
// stop the measurement is started again as the automatic start would.
//
// Counters: "stored" cycles (goal 1,000), "db_rows" (goal: equal to "stored": every completed
// cycle stored exactly once), "failed" (goal 0), "reserved_after_stop" (goal 0: no leaked
// reservation), "rss_kb_100" and "rss_kb_1000" (the resident size at cycle 100 and 1,000;
// goal: flat), "loss_shown_ms" (the pulled adapter seen within 1,000 ms) and "restarts".
// $QELPP_SOAK_CYCLES sets another number of cycles.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "BenchLog.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "comm/PtyPair.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/YXOControl.h"
#include "devices/online/SimulatedAnalyserPeer.h"
#include "model/ZynDBSessionManager.h"
#include "parameters/ParamConfigs.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/QtTestApp.h"
#include "support/ScriptDatabase.h"
#include "support/TempDir.h"

using onlinetest::FakeClock;
using onlinetest::SimulatedAnalyserPeer;

namespace {

long residentKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class Document : public COnlineDocumentInterface {
public:
    explicit Document(std::string path) : m_path(std::move(path)) {}
    std::string getOnlineDatabasePath() override { return m_path; }
    void setAutoUpdate(bool) override {}
    void onDataWritten() override {}

private:
    std::string m_path;
};

int measurementRows(const std::string& path) {
    auto c = testsupport::openChecked(path, 0);
    if (!c) return -1;
    auto t = SQLiteDBFacade::getInstance()->getEmptyDataTable();
    t->setSQL("select count(*) from T_Measurement");
    t->setColCount(1);
    const int rows = t->load(c.get()) && t->getRowCount() > 0 ? t->getAsInt(0, 0) : -1;
    t.reset();
    c->close();
    return rows;
}

void BM_OnlineSoak(benchmark::State& state) {
    testsupport::ensureQtApp("bench_online_soak");
    benchsupport::logModulesFromEnvironment();
    const char* env = std::getenv("QELPP_SOAK_CYCLES");
    const int cycles = env && std::atoi(env) > 0 ? std::atoi(env) : 1000;
    testsupport::TempDir tmp;
    setProgramDir(tmp.dirWithSlash());
    setUserDataDir(tmp.dirWithSlash());
    ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))->setParam("appVersion", Variant(1.88));
    iniStore()->setParam("measurementinterval", Variant(10));
    SQLiteDBFacade::getInstance()->setLanguage("English");
    registerParamConfigResources();
    const std::string path = tmp.file("online.qdb");
    if (!testsupport::copyTemplateDatabase(path)) {
        state.SkipWithError("database");
        return;
    }
    testsupport::LinkedPty line(tmp.file("yxo-line"), tmp.file("yxo-device"));
    if (!line.start()) {
        state.SkipWithError("socat");
        return;
    }
    auto analyser = std::make_unique<SimulatedAnalyserPeer>(line.deviceEnd(), "yxo", &FakeClock::tick);
    auto control = std::make_unique<YXOControl>(
        DeviceControlContext{.unitType = "yxo", .tick = &FakeClock::tick, .ports = [](bool) { return std::vector<std::string>{}; }},
        YXOControl::WindowFactory{});
    (void)control->open(onlinecmd::connectionText(line.programEnd()));
    ParamSet map;
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, int>>{
             {"continuous", 1}, {"minterval_m", 0}, {"valvemode", 2}, {"pumpmode", 2}, {"pump_startup", 2},
             {"pump_fillsensor", 1}, {"pump_refill", 1}, {"fcnt", 3}, {"tuneledcnt", 5}, {"cleaninterval", 0}})
        map.set(key, Variant(value));
    (void)control->page().completeExternalParameters(map, true);
    control->setOnlineDocument(std::make_unique<Document>(path));

    long rss100 = 0, rss1000 = 0;
    int restarts = 0;
    double lossShownMs = -1;
    const bool trace = std::getenv("QELPP_SOAK_TRACE") != nullptr;
    long ticks = 0;
    const auto tick = [&] {
        FakeClock::advance(100);
        control->onTimer();
        if (trace && ++ticks % 500 == 0)
            std::fprintf(stderr, "tick %ld stored %d step %d state %d\n", ticks, control->cycle().storedCycles(), control->step(),
                         control->getConnectionState());
    };
    for (auto _ : state) {
        bool garbled = false, silenced = false, pulled = false;
        long guard = 0;
        while (control->cycle().storedCycles() < cycles && ++guard < 4000L * cycles) {
            const int stored = control->cycle().storedCycles();
            if (!control->isBusy() && control->isConnected(-1)) {
                control->startMeasurement(1);
                ++restarts;
            }
            tick();
            if (stored == 100 && rss100 == 0) rss100 = residentKb();
            if (stored >= cycles / 5 && !garbled) {
                garbled = true;
                analyser->garbleEvery = 4;
            }
            if (stored >= 3 * cycles / 10 && analyser->garbleEvery > 0) analyser->garbleEvery = 0;
            if (stored >= 2 * cycles / 5 && !silenced) {
                silenced = true;
                analyser->silent = true;
                for (int i = 0; i < 600; ++i) tick();  // a minute without an answer
                analyser->silent = false;
            }
            if (stored >= 3 * cycles / 5 && !pulled) {
                pulled = true;
                analyser.reset();
                line.stop();
                const auto t0 = std::chrono::steady_clock::now();
                while (control->isConnected(-1) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) tick();
                lossShownMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (!line.start()) {
                    state.SkipWithError("socat again");
                    return;
                }
                analyser = std::make_unique<SimulatedAnalyserPeer>(line.deviceEnd(), "yxo", &FakeClock::tick);
            }
        }
        rss1000 = residentKb();
    }
    control->stopMeasurement();
    const bool reserved = ZynDBSessionManager::getInstance()->isReserved(path);
    state.counters["stored"] = control->cycle().storedCycles();
    state.counters["failed"] = control->cycle().failedCycles();
    state.counters["db_rows"] = measurementRows(path);
    state.counters["reserved_after_stop"] = reserved ? 1 : 0;
    state.counters["rss_kb_100"] = static_cast<double>(rss100);
    state.counters["rss_kb_1000"] = static_cast<double>(rss1000);
    state.counters["loss_shown_ms"] = lossShownMs;
    state.counters["restarts"] = restarts;
    control.reset();
    analyser.reset();
}

}  // namespace

BENCHMARK(BM_OnlineSoak)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
