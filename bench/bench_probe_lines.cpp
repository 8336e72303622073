// The result lines of a probe measurement: a scripted probe on a socat pseudo-terminal sends
// 1,000 result lines after "140"; each is read by the panel's link, stored as a measurement
// row, committed, passed to the probe calculators and told to the document that follows the
// device. Timed from the start of the measurement to the last row told; the timer's ticks are
// driven directly (no 100 ms pacing). In the same run: the same number of rows inserted with
// raw prepared statements.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchLog.h"
#include "BenchProgram.h"
#include "BenchRepetitions.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "KvfBenchRows.h"
#include "devices/kit/AnalyserCalculators.h"
#include "devices/probe/ProbeCalculators.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "comm/PtyPair.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "import/ProbeInstrument.h"
#include "import/ScriptedInstrument.h"
#include "parameters/ParamConfigs.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/ScriptDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

constexpr int kLines = 1000;

class BenchDocument : public CProbeOnlineDocumentInterface {
public:
    explicit BenchDocument(std::string path) : m_path(std::move(path)) {}
    std::string getOnlineDatabasePath() override { return m_path; }
    void setAutoUpdate(bool) override {}
    void onDataWritten() override { ++told; }
    std::atomic<int> told{0};

private:
    std::string m_path;
};

// The probe: parameters from the simulated probe's memory, the routine cycle answered, and on
// "140" the result lines of this run (their times follow on from the run before).
struct Probe {
    testsupport::ProbeInstrument instrument;
    int run = 0;

    ScriptedPeer::Script script() {
        auto parameters = testsupport::bridgeTo(*instrument.connection);
        return [this, parameters](const std::string& line, ScriptedPeer& peer) {
            using testsupport::RecordMemory;
            if (line.empty() || line.rfind("NAK", 0) == 0) return;
            if (line == "146 4") return peer.send("147 4 12.6\r");
            if (line == "100") return peer.send("101 2026 12 13\r");
            if (line == "102") return peer.send("103 10 20 30\r");
            if (line.rfind("300", 0) == 0) return peer.send("301 0 0\r");
            if (line == "140") {
                std::string out;
                const int first = run++ * kLines;
                for (int i = first; i < first + kLines; ++i)
                    out += testsupport::withChecksum(RecordMemory::recordLine(i, RecordMemory::timeOf(i))) + "\r";
                peer.send(out + "141\r");
                return;
            }
            parameters(line, peer);
        };
    }
};

struct Road {
    testsupport::TempDir dir;
    std::string templatePath;
    std::string kvfPath;
    std::string path;
    testsupport::ScriptedMessageBox boxes;
    Probe probe;
    std::unique_ptr<PtyPair> line;
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<CKavrelscopeControl> control;
    BenchDocument* document = nullptr;

    Road() {
        testsupport::ensureQtApp("bench_probe_lines");
        benchsupport::startProgramIn(dir, "kv");
        registerProbeCalculators();
        registerAnalyserCalculators();
        registerDatabaseMaintenanceCalculator();
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        templatePath = dir.file("template.qdb");
        kvfPath = dir.file("Probe.kvf");
        kvfbench::writeFiles(templatePath, kvfPath, kLines);
    }
    std::string copy(const std::string& file) {
        std::string p = dir.file(file);
        std::filesystem::remove(p);
        std::filesystem::copy_file(templatePath, p);
        return p;
    }
    // A fresh database and the panel connected to the scripted probe, through one reading cycle.
    bool connect() {
        control.reset();
        peer.reset();
        line.reset();
        path = copy("online.qdb");
        line = std::make_unique<PtyPair>();
        if (!line->ok()) return false;
        peer = std::make_unique<ScriptedPeer>(line->deviceEnd(), probe.script());
        control = std::make_unique<CKavrelscopeControl>(
            DeviceControlContext{.unitType = "kv", .ports = [](bool) { return std::vector<std::string>{}; }},
            makeKavrelscopeControlWindow);
        auto doc = std::make_unique<BenchDocument>(path);
        document = doc.get();
        control->setOnlineDocument(std::move(doc));
        if (!control->open("name:" + line->programEnd() + ";baudrate:19200")) return false;
        return testsupport::spinUntil(
            [&] { return control->isConnected(-1) && page().isDeviceReady() && !control->isBusy(); }, 15000);
    }
    CKavrelscopeControlMain& page() { return *control->getMainPage(); }
};

// Owned by main, so that it ends before Qt's application object does.
Road* g_road = nullptr;

Road& road() { return *g_road; }

int measurements(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from T_Measurement", -1, &st, nullptr);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

void BM_ProbeResultLines(benchmark::State& state) {
    Road& r = road();
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!r.connect()) {
            state.SkipWithError("the scripted probe was not identified");
            break;
        }
        // The start stores the probe's parameter set; the lines come after "140".
        (void)r.page().onCommand(CKavrelscopeControlMain::StartMeasurementCmd);
        if (r.page().getState() != CKavrelscopeControlMain::StartPending) {
            state.SkipWithError("the measurement did not start");
            break;
        }
        r.document->told = 0;
        QElapsedTimer bound;
        bound.start();
        state.ResumeTiming();
        while ((r.page().isMeasuring() || r.page().getPendingLineCount() > 0) && bound.elapsed() < 60000) {
            r.page().onTimer();
        }
        state.PauseTiming();
        stored = measurements(r.path);
        if (stored != kLines || r.document->told == 0) {
            state.SkipWithError(("rows stored: " + std::to_string(stored)).c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["rows"] = stored;
    state.counters["per_line_us"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kLines) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RawPreparedStatements(benchmark::State& state) {
    Road& r = road();
    kvfbench::timeRawInserts(state, r.kvfPath, kLines, [&] { return r.copy("raw.qdb"); });
}

}  // namespace

BENCHMARK(BM_RawPreparedStatements)->Apply(benchsupport::threeRuns);
BENCHMARK(BM_ProbeResultLines)->Apply(benchsupport::threeRuns)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        Road r;
        g_road = &r;
        benchmark::RunSpecifiedBenchmarks();
        g_road = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
