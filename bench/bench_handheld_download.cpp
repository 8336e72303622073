// The download of a handheld's whole data memory: a Wendrik on a socat pseudo-terminal, its
// answers paced at 19,200 baud (ten bits a byte), holds 200 stored data sets; "Parameters &&
// Data" of the control reads its parameters and every data set into a fresh database. Timed
// from the command to its end, beside the line-rate bound: the bytes the handheld sent in that
// time at 19,200 baud (counter "line_ratio" = time / bound; the goal is at most 1.2).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchLog.h"
#include "BenchProgram.h"
#include "BenchRepetitions.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "devices/handheld/HandheldCalculators.h"
#include "comm/Connection.h"
#include "comm/InstrumentOnLine.h"
#include "devices/handheld/HandheldControl.h"
#include "devices/handheld/ui/HandheldControlWindow.h"
#include "devices/handheld/HandheldDemo.h"
#include "devices/handheld/HandheldPage.h"
#include "parameters/ParamConfigs.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/QtTestApp.h"
#include "support/ScriptDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

constexpr unsigned kRecords = 200;
constexpr double kBytesPerSecond = 19200.0 / 10.0;

class BenchDocument : public COnlineDocumentInterface {
public:
    explicit BenchDocument(std::string path) : m_path(std::move(path)) {}
    std::string getOnlineDatabasePath() override { return m_path; }
    void setAutoUpdate(bool) override {}
    void onDataWritten() override {}

private:
    std::string m_path;
};

// The simulated Wendrik behind the line, unpaced itself; the line paces what it sends.
std::unique_ptr<InstrumentOnLine> pacedHandheld() {
    return std::make_unique<InstrumentOnLine>(handhelddemo::create(
                                                  hhcmd::wendrik(), [] {
                                                      static std::uint32_t t = 0;
                                                      return t += 100000u;  // every timer of the simulation has run out
                                                  },
                                                  0, kRecords),
                                              kBytesPerSecond);
}

struct Road {
    TempDir dir;
    std::string templatePath;
    std::string path;
    ScriptedMessageBox boxes;
    std::unique_ptr<InstrumentOnLine> handheld;
    std::unique_ptr<PtyPair> line;
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<CHandheldControl> control;

    Road() {
        ensureQtApp("bench_handheld_download");
        benchsupport::startProgramIn(dir, "wd");
        registerHandheldCalculators();
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        templatePath = dir.file("template.qdb");
        (void)createScriptDatabase(templatePath);
    }
    // A fresh database and the control connected to the paced handheld, one round polled.
    bool connect() {
        control.reset();
        peer.reset();
        line.reset();
        path = dir.file("online.qdb");
        std::filesystem::remove(path);
        std::filesystem::copy_file(templatePath, path);
        handheld = pacedHandheld();
        line = std::make_unique<PtyPair>();
        if (!line->ok()) return false;
        peer = std::make_unique<ScriptedPeer>(line->deviceEnd(), handheld->script());
        control = std::make_unique<CHandheldControl>(
            DeviceControlContext{.unitType = hhcmd::wendrik().unitCode, .ports = [](bool) { return std::vector<std::string>{}; }},
            makeHandheldControlWindow);
        control->setOnlineDocument(std::make_unique<BenchDocument>(path));
        control->page()->choosePort(line->programEnd());
        return spinUntil([&] { return page().isConnected() && page().status().roundRead && !control->isBusy(); }, 20000);
    }
    CHandheldPage& page() { return *control->page(); }
};

// The road holds widgets: it goes before main returns, while the application and Qt's own
// statics are still there (a static road would outlive them).
std::unique_ptr<Road>& roadHolder() {
    static std::unique_ptr<Road> r;
    return r;
}

Road& road() {
    if (!roadHolder()) roadHolder() = std::make_unique<Road>();
    return *roadHolder();
}

void BM_HandheldMemoryDownload(benchmark::State& state) {
    Road& r = road();
    double ratio = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!r.connect()) {
            state.SkipWithError("the paced handheld was not identified");
            break;
        }
        const std::size_t before = r.handheld->sentBytes();
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        (void)r.page().onCommand(CHandheldPage::ImportData);
        state.PauseTiming();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double bound = static_cast<double>(r.handheld->sentBytes() - before) / kBytesPerSecond;
        ratio = bound > 0 ? seconds / bound : 0.0;
        if (r.page().transfers().lastImportedCount() != static_cast<int>(kRecords)) {
            state.SkipWithError(("data sets imported: " + std::to_string(r.page().transfers().lastImportedCount())).c_str());
            break;
        }
        state.counters["bound_s"] = bound;
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
    state.counters["line_ratio"] = ratio;
}

}  // namespace

BENCHMARK(BM_HandheldMemoryDownload)->Apply(benchsupport::threeRuns)->UseRealTime();
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    roadHolder().reset();
    delete QCoreApplication::instance();
    return 0;
}
