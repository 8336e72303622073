// The analyser control while a series waits on a silent line: a scripted Mendalor on a socat
// pseudo-terminal is identified, a measurement starts, and the analyser answers nothing from
// the F measurement on. For two seconds the control's 100 ms timer runs in the event loop as
// in the program; the counter "cpu_percent" is the process's CPU time in that span as a share
// of one core (goal: under 5 %).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "comm/PtyPair.h"
#include "devices/kit/AnalyserDemo.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/labanalyser/ui/MNDControlWindow.h"
#include "devices/labanalyser/MNDMainPage.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void BM_SeriesWaitingOnASilentLine(benchmark::State& state) {
    ensureQtApp("bench_labanalyser_silent");
    TempDir tmp;
    setUserDataDir(tmp.dirWithSlash());
    PtyPair pair;
    if (!pair.ok()) {
        state.SkipWithError("socat");
        return;
    }
    AnalyserDemoProcessor analyser("mnd");
    ScriptedPeer peer(pair.deviceEnd(), [&](const std::string& line, ScriptedPeer& p) {
        if (line.empty() || line == "140 1 0 1 0 1") return;  // silent from the F measurement on
        TokenList tokens;
        std::istringstream in(line);
        for (std::string t; in >> t;) tokens.push_back(t);
        AnswerQueue answers;
        (void)analyser.process(tokens, answers);
        std::string out;
        for (const std::string& a : answers) out += a;
        p.send(out);
    });
    auto control = std::make_unique<MNDControl>(
        DeviceControlContext{.unitType = "mnd", .ports = [](bool) { return std::vector<std::string>{}; }},
        makeMNDControlWindow);
    (void)control->open(makeConnectionText(pair.programEnd(), 19200));
    if (!spinUntil([&] { return control->isConnected(-1); }, 15000)) {
        state.SkipWithError("not identified");
        return;
    }
    MNDMainPage& page = *control->getMainPage();
    page.sequence().start(page.options().measurementSettings());
    if (!spinUntil([&] { return page.sequence().phase() == AnalyserSequence::Step::AwaitF; }, 15000)) {
        state.SkipWithError("the F phase was not reached");
        return;
    }
    double share = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        share = (processCpuSeconds() - cpu0) / 2.0 * 100.0;
        state.SetIterationTime(2.0);
    }
    state.counters["cpu_percent"] = share;
    control.reset();
    ZynParameterPool::destroyInstance();
    resetApplicationDirs();
}
BENCHMARK(BM_SeriesWaitingOnASilentLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
