// A live probe measurement into an open document: a scripted probe on a socat pseudo-terminal
// sends one result line at a time; the panel's link reads it, the result recorder stores and
// commits it, the probe calculators run and the document that follows the device (list, XY
// graph and summary open, offscreen) takes the new row, as in the running program. The
// database holds 1,000, 10,000 or 100,000 measurements of the probe in the document's range
// before the first line.
//
// The windows are drawn as on the screen: the main window offscreen with its document area at
// the size the program's has on a 1600x1000 screen, the list, graph and summary tiled in it as
// Window > Windows... > Tile arranges them; each new row is painted by Qt's repaint of what
// changed into the window's backing store, as the screen's is. "painted_kpx_per_line" counts
// the pixels painted (every widget's paint events), "paints_per_line" the paint events.
//
// Reported: the program's CPU per stored line ("cpu_ms_per_line": the process's CPU, the
// graph's render thread included, less the CPU of the scripted probe's thread, which stands for
// an instrument outside the program; socat is a process of its own and not counted) for the
// whole road and for the store alone (the same lines without a document). The probe's thread
// is reported on its own ("probe_cpu_ms_per_line"), and so is the graph's render thread
// ("render_cpu_ms_per_line", part of the program's CPU), and the process's time in the kernel
// ("sys_ms_per_line": the file's writes and syncs, mostly). "pool_cpu_ms_per_line" is the CPU of the
// threads of Qt's global pool that painting wakes (0: no thread is started or woken per line). BM_LiveMemory stores 6,000 lines, into
// the open document or without one, and reports the heap ("heap_kb_per_1000") and resident
// size ("rss_kb_per_1000") that each 1,000 lines add after a warm-up of 1,000.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QMdiArea>
#include <QPaintEvent>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchDocumentWindows.h"
#include "BenchProgram.h"
#include "DBCommon/PackedCell.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "devices/kit/AnalyserCalculators.h"
#include "devices/probe/ProbeCalculators.h"
#include "comm/PtyPair.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "document/ZyntharDoc.h"
#include "import/ProbeInstrument.h"
#include "import/ScriptedInstrument.h"
#include "model/DatabaseFile.h"
#include "model/ZynImportModel.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "resources/SqlScript.h"
#include "services/AppControler.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"
#include "views/graph/ui/XYDocumentView.h"
#include "views/WindowsManager.h"

#include <malloc.h>

using namespace testsupport;

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long residentKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::size_t heapInUse() {
    const auto m = mallinfo2();
    return m.uordblks + m.hblkhd + cellstorage::mappedBytes();
}

// The CPU of the process's threads named `name`, from the scheduler's per-thread run time.
double threadsCpuSeconds(const std::string& name) {
    double sum = 0.0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        if (!std::getline(std::ifstream(task.path() / "comm"), comm) || comm != name) continue;
        std::ifstream in(task.path() / "schedstat");
        double ns = 0.0;
        if (in >> ns) sum += ns * 1e-9;
    }
    return sum;
}

// Qt's raster engine hands big fills, and copies under a clip of several rectangles, to the
// threads of its global pool; main() keeps them from expiring, so that their CPU stays counted.
const std::string kPooled = "Thread (pooled)";

constexpr double kSecond = 1.0 / 86400.0;

// The document area of the program's main window on a 1600x1000 screen (below its menu bar and
// tool bar, above its status bar).
constexpr QSize kProgramArea(1600, 922);

// Counts the paint events of every widget and the pixels they paint.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++events;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) pixels += static_cast<double>(r.width()) * r.height();
        }
        return false;
    }
    long events = 0;
    double pixels = 0.0;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_live_document: %s\n", what);
    std::abort();
}

// The document that follows the device, as the main frame hands it to the control; without a
// document only the path (the store alone).
class FollowingDocument : public COnlineDocumentInterface {
public:
    FollowingDocument(std::string path, CZyntharDoc* doc) : m_path(std::move(path)), m_doc(doc) {}
    std::string getOnlineDatabasePath() override { return m_path; }
    void setAutoUpdate(bool on) override {
        if (m_doc) m_doc->getDocSession()->setAutoUpdate(on);
    }
    void onDataWritten() override {
        ++told;
        if (m_doc) ZynWindowsManager::getInstance()->onDocumentActivated(m_doc);
    }
    int told = 0;

private:
    std::string m_path;
    CZyntharDoc* m_doc;
};

struct Road {
    testsupport::TempDir dir;
    std::string templatePath;
    std::string opening;
    std::string unit;
    testsupport::ScriptedMessageBox boxes;
    testsupport::ProbeInstrument instrument;
    std::unique_ptr<benchsupport::DocumentWindows> ui;
    std::unique_ptr<PtyPair> line;
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<CKavrelscopeControl> control;
    FollowingDocument* following = nullptr;
    CZyntharDoc* doc = nullptr;
    double nextTime = 0.0;
    int sent = 0;
    long ticks = 0;

    Road() {
        testsupport::ensureQtApp("bench_live_document");
        benchsupport::startProgramIn(dir, "kv");
        ZynParameterPool* ini = iniStore();
        ini->setParam("measurementinterval", Variant(60));
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        ZynAppControler::destroyInstance();
        ZynAppControler::getInstance();
        ProgramViews::destroyInstance();
        ProgramViews::getInstance(ZynAppControler::getInstance()->getViewDescriptorPath(), nullptr);
        (void)programViewDescriptor();
        registerProbeCalculators();
        registerAnalyserCalculators();
        registerDatabaseMaintenanceCalculator();
        (void)ZynModelSessionHandler::getInstance(CalculatorContext{});
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        ui = std::make_unique<benchsupport::DocumentWindows>([this] { return opening; });
        ui->makeView = [](int type, platform::Document& d, platform::CommandTarget*& target) -> QWidget* {
            return type == ViewKindXY ? graph::createXYDocumentView(d, target) : nullptr;
        };
        templatePath = dir.file("template.qdb");
        if (!createDatabaseFile(std::string(resources::sqlCreationScript()), templatePath, Variant(1.88)).ok()) std::abort();
        {
            CZynImportModel opened;
            if (!opened.connect(templatePath)) std::abort();
        }
        // One measurement of one line makes the probe's unit and parameter set in the template.
        nextTime = localOleNow();
        if (!connect(templatePath, nullptr)) fail("the scripted probe was not identified");
        if (!startMeasurement()) fail("the measurement did not start");
        if (!storeLine()) fail("the first line was not stored");
        stop();
        unit = firstUnit(templatePath);
        if (unit.empty()) fail("no unit stored");
    }
    ~Road() {
        stop();
        ui.reset();
    }

    static std::string firstUnit(const std::string& path) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string name;
        if (sqlite3_prepare_v2(db, "select u.Name from T_Measurement m join T_Unit u on m.ID_Unit = u.ID_Unit limit 1", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return name;
    }

    // A copy of the template with `rows` measurements of the probe's unit and their results in
    // the twelve hours before the lines to come.
    std::string seeded(int rows) {
        const std::string path = dir.file("live.qdb");
        std::filesystem::remove(path);
        std::filesystem::copy_file(templatePath, path);
        CZynImportModel m;
        if (!m.connect(path) || !m.begin()) std::abort();
        const double step = 0.5 / rows;
        const double first = nextTime - 0.5;
        for (int i = 0; i < rows; ++i) {
            const double t = first + i * step;
            NamedValueList values{{"depth", Variant(0.1 * (i % 50))}, {"conctotal", Variant(1.0 + (i % 97) * 0.1)},
                                  {"trans", Variant(90.0 + (i % 13))}};
            for (int c = 0; c < 8; ++c) values.emplace_back("conc" + std::to_string(c), Variant((i * 7 + c) % 31 * 0.1));
            if (m.addMeasurement(unit, t, i ? step : 999999.0, i == 0) != 1 || !m.addData(unit, t, "ResultKVList", std::move(values)))
                std::abort();
        }
        (void)m.commit();
        return path;
    }

    // The panel connected to the scripted probe over a new line, following `document`.
    bool connect(const std::string& path, CZyntharDoc* document) {
        control.reset();
        peer.reset();
        line.reset();
        line = std::make_unique<PtyPair>();
        if (!line->ok()) return false;
        auto parameters = testsupport::bridgeTo(*instrument.connection);
        peer = std::make_unique<ScriptedPeer>(line->deviceEnd(), [parameters](const std::string& l, ScriptedPeer& p) {
            if (l.empty() || l.rfind("NAK", 0) == 0) return;
            if (l == "146 4") return p.send("147 4 12.6\r");
            if (l == "100") return p.send("101 2026 12 13\r");
            if (l == "102") return p.send("103 10 20 30\r");
            if (l.rfind("300", 0) == 0) return p.send("301 0 0\r");
            if (l == "140") return;  // the lines come one by one from the benchmark
            if (l == "000") return p.send("001\r");
            parameters(l, p);
        });
        peer->forgetLines();
        control = std::make_unique<CKavrelscopeControl>(
            DeviceControlContext{.unitType = "kv", .ports = [](bool) { return std::vector<std::string>{}; }},
            makeKavrelscopeControlWindow);
        auto adapter = std::make_unique<FollowingDocument>(path, document);
        following = adapter.get();
        control->setOnlineDocument(std::move(adapter));
        if (!control->open("name:" + line->programEnd() + ";baudrate:19200")) return false;
        return testsupport::spinUntil(
            [&] { return control->isConnected(-1) && page().isDeviceReady() && !control->isBusy(); }, 15000);
    }
    CKavrelscopeControlMain& page() { return *control->getMainPage(); }

    bool startMeasurement() {
        (void)page().onCommand(CKavrelscopeControlMain::StartMeasurementCmd);
        return page().getState() == CKavrelscopeControlMain::StartPending || page().isMeasuring();
    }

    // Sends the next line and drives the panel as the program does, a timer tick and the idle
    // time after it, until the line is stored and told (a tick finds the line on the link at
    // its first try, unless socat has not passed it on yet).
    bool storeLine() {
        const int before = following->told;
        peer->send(testsupport::withChecksum(testsupport::RecordMemory::recordLine(sent, nextTime)) + "\r");
        ++sent;
        nextTime += kSecond;
        for (int i = 0; i < 2000 && following->told == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            page().onTimer();
            ++ticks;
            (void)control->doIdleProcessing();
            QCoreApplication::processEvents();
        }
        return following->told > before;
    }

    void stop() {
        if (control && page().isMeasuring()) page().OnStopMeasurement(true);
        control.reset();
        peer.reset();
        line.reset();
        following = nullptr;
    }

    // The document on `path` with its list, graph and summary, following the device over the
    // range of the seeded rows and the lines to come.
    // The database `path` opened (in a document when `withDocument`), the probe connected and
    // measuring; false, with everything closed again, when a step failed.
    bool begin(const std::string& path, bool withDocument, CZyntharDoc*& opened) {
        opened = withDocument ? openDocument(path) : nullptr;
        if ((!withDocument || opened) && connect(path, opened) && startMeasurement()) return true;
        stop();
        closeDocument();
        return false;
    }
    CZyntharDoc* openDocument(const std::string& path) {
        opening = path;
        doc = dynamic_cast<CZyntharDoc*>(ui->documents->openDocumentFile(path, false, true));
        if (!doc) return nullptr;
        QCoreApplication::processEvents();
        (void)doc->getModel()->load("kv", unit, nextTime - 0.75, nextTime + 0.25, true);
        // The first summary gives way to the unit's list only with the next pass of the loop.
        QCoreApplication::processEvents();
        ZynWindowsManager* windows = ZynWindowsManager::getInstance();
        bool shown[ViewKindAlarmDisplay + 1] = {};
        for (CZynDocViewInterface* v : doc->getViews()) shown[v->getViewType()] = true;
        // BENCH_LIVE_VIEWS (e.g. "xy") opens only the views named in it, to see one view's share.
        const char* only = std::getenv("BENCH_LIVE_VIEWS");
        auto wanted = [only](const char* type) { return !only || std::strstr(only, type); };
        for (const char* type : {"list", "xy"}) {
            const auto names = programViewDescriptor()->getViews("kv", type);
            const int kind = WindowsManagerInterface::StringToViewType(type);
            if (wanted(type) && !shown[kind] && !names.empty()) windows->createNewView(type, names.front(), doc);
        }
        if (wanted("summary") && !shown[ViewKindSummary]) windows->createNewView("summary", "", doc);
        std::vector<CZynDocViewInterface*> unwanted;
        for (CZynDocViewInterface* v : doc->getViews())
            if (v->getViewType() == ViewKindList && !wanted("list")) unwanted.push_back(v);
        for (CZynDocViewInterface* v : unwanted) v->closeFrame();
        QCoreApplication::processEvents();
        // The windows as the program shows them on a 1600x1000 screen, tiled.
        QMdiArea* area = ui->window->mdiArea();
        ui->window->resize(ui->window->size() + kProgramArea - area->size());
        QCoreApplication::processEvents();
        area->tileSubWindows();
        QCoreApplication::processEvents();
        // The list shows its end, where the new rows come, as a user following them has it.
        for (CZynDocViewInterface* v : doc->getViews())
            if (auto* list = dynamic_cast<QAbstractItemView*>(v)) list->scrollToBottom();
        QCoreApplication::processEvents();
        (void)windows->getOnlineDocument();
        return windows->isOnlineDocument(doc->getDocSession()) ? doc : nullptr;
    }
    void closeDocument() {
        ui->documents->closeAllDocuments();
        QCoreApplication::processEvents();
        doc = nullptr;
    }
};

Road* g_road = nullptr;

// Args: rows in the document before the first line; 1 with the document, 0 the store alone.
void BM_LiveLines(benchmark::State& state) {
    Road& r = *g_road;
    const int rows = static_cast<int>(state.range(0));
    const bool withDocument = state.range(1) != 0;
    const std::string path = r.seeded(rows);
    CZyntharDoc* doc = nullptr;
    if (!r.begin(path, withDocument, doc)) {
        state.SkipWithError("the road did not open");
        return;
    }
    // The first line moves the document's range and lays the views out.
    (void)r.storeLine();
    graph::XYDocumentView* graphView = nullptr;
    for (CZynDocViewInterface* v : doc ? doc->getViews() : std::vector<CZynDocViewInterface*>{})
        if (auto* xy = dynamic_cast<graph::XYDocumentView*>(v)) graphView = xy;
    // The graph's first whole drawing of the opened document is done before the lines are timed.
    if (graphView && !testsupport::spinUntil(
                         [&] {
                             const auto* last = graphView->viewModel().lastSnapshot();
                             return last && graphView->renderThread().drawnRowCount() == last->getNumMeasurements();
                         },
                         15000))
        fail("the graph did not draw the opened document");
    const std::uint64_t drawings = graphView ? graphView->renderThread().drawingCount() : 0;
    PaintCounter paints;
    qApp->installEventFilter(&paints);
    int stored = 0;
    double cpu = 0.0;
    double probeCpu = 0.0;
    double renderCpu = 0.0;
    const long ticks = r.ticks;
    const double pool0 = threadsCpuSeconds(kPooled);
    rusage ru0{};
    getrusage(RUSAGE_SELF, &ru0);
    for (auto _ : state) {
        const double before = processCpuSeconds();
        const double renderBefore = threadsCpuSeconds("xy-render");
        const double probeBefore = r.peer->cpuSeconds();
        if (!r.storeLine()) {
            state.SkipWithError("a line was not stored");
            break;
        }
        const double probe = r.peer->cpuSeconds() - probeBefore;
        cpu += processCpuSeconds() - before - probe;
        renderCpu += threadsCpuSeconds("xy-render") - renderBefore;
        probeCpu += probe;
        ++stored;
    }
    qApp->removeEventFilter(&paints);
    // BENCH_LIVE_SHOT (a .png path) keeps the last picture of the windows.
    if (const char* shot = std::getenv("BENCH_LIVE_SHOT"); shot && doc) (void)r.ui->window->grab().save(shot);
    rusage ru1{};
    getrusage(RUSAGE_SELF, &ru1);
    state.counters["painted_kpx_per_line"] = stored ? paints.pixels / 1000.0 / stored : 0.0;
    state.counters["paints_per_line"] = stored ? static_cast<double>(paints.events) / stored : 0.0;
    const double sys = (ru1.ru_stime.tv_sec - ru0.ru_stime.tv_sec) * 1e3 + (ru1.ru_stime.tv_usec - ru0.ru_stime.tv_usec) / 1e3;
    state.counters["sys_ms_per_line"] = stored ? sys / stored : 0.0;
    if (doc) state.counters["doc_rows"] = doc->getModel()->getNumMeasurements();
    if (graphView && graphView->viewModel().lastSnapshot())
        state.counters["graph_rows_copied_last"] = graphView->viewModel().lastSnapshot()->reusedRows();
    if (graphView && stored)
        state.counters["graph_drawings_per_line"] =
            static_cast<double>(graphView->renderThread().drawingCount() - drawings) / stored;
    state.counters["ticks_per_line"] = stored ? static_cast<double>(r.ticks - ticks) / stored : 0.0;
    state.counters["pool_cpu_ms_per_line"] = stored ? (threadsCpuSeconds(kPooled) - pool0) * 1000.0 / stored : 0.0;
    r.stop();
    r.closeDocument();
    state.counters["cpu_ms_per_line"] = stored ? cpu * 1000.0 / stored : 0.0;
    state.counters["probe_cpu_ms_per_line"] = stored ? probeCpu * 1000.0 / stored : 0.0;
    state.counters["render_cpu_ms_per_line"] = stored ? renderCpu * 1000.0 / stored : 0.0;
}

void liveArgs(benchmark::internal::Benchmark* b) {
    for (int document : {0, 1}) {
        for (int rows : {1000, 10000, 100000}) b->Args({rows, document});
    }
    b->ArgNames({"rows", "document"})->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(true)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

// Arg: 1 with the document, 0 the store alone (what the recorder, the calculators and the link
// keep of each line).
void BM_LiveMemory(benchmark::State& state) {
    Road& r = *g_road;
    const bool withDocument = state.range(0) != 0;
    const std::string path = r.seeded(1000);
    CZyntharDoc* doc = nullptr;
    if (!r.begin(path, withDocument, doc)) {
        state.SkipWithError("the road did not open");
        return;
    }
    constexpr int kWarmUp = 1000, kMeasured = 5000;
    std::size_t heap0 = 0;
    long rss0 = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWarmUp + kMeasured; ++i) {
            if (i == kWarmUp) {
                malloc_trim(0);
                heap0 = heapInUse();
                rss0 = residentKb();
            }
            if (!r.storeLine()) {
                state.SkipWithError("a line was not stored");
                break;
            }
        }
    }
    malloc_trim(0);
    state.counters["heap_kb_per_1000"] = (static_cast<double>(heapInUse()) - static_cast<double>(heap0)) / 1024.0 / (kMeasured / 1000.0);
    state.counters["rss_kb_per_1000"] = static_cast<double>(residentKb() - rss0) / (kMeasured / 1000.0);
    if (doc) state.counters["doc_rows"] = doc->getModel()->getNumMeasurements();
    r.stop();
    r.closeDocument();
}

}  // namespace

BENCHMARK(BM_LiveLines)->Apply(liveArgs);
BENCHMARK(BM_LiveMemory)->Arg(0)->Arg(1)->ArgName("document")->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    {
        // The road ends before Qt's application object.
        Road road;
        g_road = &road;
        benchmark::RunSpecifiedBenchmarks();
        g_road = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
