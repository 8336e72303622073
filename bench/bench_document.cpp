// Opening a database of 100,000 measurements as a document, as the program does (main window
// offscreen, the selection from the ini store, the first list view made by the windows
// manager), and showing the list view scrolled to its last row; against loading the same
// measurements into the measurement model alone, in the same run.
//
// Counters: heap_MB is the heap the open document holds with its views (malloc statistics),
// model_heap_MB that of the model alone, heap_per_model their ratio; rows the list's rows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchDocumentWindows.h"
#include "BenchRepetitions.h"
#include "MeasurementBenchDb.h"
#include "document/ZyntharDoc.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "views/ZynViewDef.h"
#include "model/ZynModel.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrame.h"
#include "services/AppControler.h"
#include "services/ZynLanguageFormatter.h"
#include "views/ViewDescriptor.h"
#include "views/WindowsManager.h"
#include "views/ui/DocumentViews.h"
#include "views/ui/ListView.h"
#include "support/QtTestApp.h"

namespace {

using namespace benchdb;

// The main window, the document template and the windows manager's host, made once.
struct Windows {
    std::unique_ptr<benchsupport::DocumentWindows> ui;
    platform::MultiDocTemplate* documents = nullptr;

    Windows() {
        testsupport::ensureQtApp("bench_document");
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        ZynAppControler::destroyInstance();
        ZynAppControler::getInstance();
        ProgramViews::destroyInstance();
        ProgramViews::getInstance(ZynAppControler::getInstance()->getViewDescriptorPath(), nullptr);
        (void)environment();  // seeds the file before anything is timed
        (void)programViewDescriptor();
        ZynParameterPool* ini = iniStore();
        ini->setParam("unittype", Variant("kv"));
        ini->setParam("unitname", Variant("KV-1"));
        ini->setParam("selectdatafrom", Variant(kFrom));
        ini->setParam("selectdatato", Variant(kTo));
        ui = std::make_unique<benchsupport::DocumentWindows>([] { return environment().path; });
        documents = ui->documents.get();
    }

    static Environment& environment() {
        static Environment e;
        return e;
    }

    // The document's list view once the windows manager has made it, or null.
    CZyntharViewList* listOf(platform::Document& doc) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            for (platform::MdiChildFrame* f : documents->framesOf(doc)) {
                if (auto* list = dynamic_cast<CZyntharViewList*>(f->view())) return list;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return nullptr;
    }
};

std::unique_ptr<Windows>& windowsHolder() {
    static std::unique_ptr<Windows> w;
    return w;
}

Windows& windows() {
    if (!windowsHolder()) windowsHolder() = std::make_unique<Windows>();
    return *windowsHolder();
}

// The model with the lists the unit's default list view reads (measurements, results and raw
// data); null when the load failed.
std::unique_ptr<CZynModel> loadedModel(const std::string& path) {
    auto model = std::make_unique<CZynModel>();
    if (!model->connect(path) || model->load("kv", "KV-1", kFrom, kTo, false) != kMeasurements ||
        !model->selectData("ResultKVList")) {
        return nullptr;
    }
    (void)model->selectData("RawDataKVList");  // the seeded file has none: not kept
    return model;
}

void BM_ModelLoad(benchmark::State& state) {
    Windows& w = windows();
    double heap = 0;
    for (auto _ : state) {
        // The heap statistics walk malloc's free lists: not timed.
        state.PauseTiming();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        auto model = loadedModel(w.environment().path);
        if (!model) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        heap = static_cast<double>(heapInUse() - before);
        model.reset();
        state.ResumeTiming();
    }
    state.counters["model_heap_MB"] = heap / 1e6;
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

void BM_OpenDocumentListAtEnd(benchmark::State& state) {
    Windows& w = windows();
    double heap = 0, modelHeap = 0, rows = 0;
    {
        const std::size_t before = heapInUse();
        auto model = loadedModel(w.environment().path);
        modelHeap = static_cast<double>(heapInUse() - before);
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        platform::Document* doc = w.documents->openDocumentFile(w.environment().path, false, true);
        CZyntharViewList* list = doc ? w.listOf(*doc) : nullptr;
        if (!list) {
            state.SkipWithError("no list view");
            break;
        }
        list->window()->showMaximized();
        list->scrollToBottom();
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        rows = list->tableModel().rowCount();
        if (rows != kMeasurements || list->verticalScrollBar()->value() != list->verticalScrollBar()->maximum()) {
            state.SkipWithError("list not at its end");
            break;
        }
        state.PauseTiming();
        heap = static_cast<double>(heapInUse() - before);
        w.documents->closeAllDocuments();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["heap_MB"] = heap / 1e6;
    state.counters["model_heap_MB"] = modelHeap / 1e6;
    state.counters["heap_per_model"] = modelHeap > 0 ? heap / modelHeap : 0;
    state.counters["rows"] = rows;
}

// The ASCII export of the loaded measurements by the unit's first "asciiexport" description
// (the time and 31 value columns) into a file; against SQLite writing the time and every
// seeded result column of the same rows, tab-separated, as `sqlite3 -separator` does.
void BM_AsciiExport(benchmark::State& state) {
    Windows& w = windows();
    auto model = loadedModel(w.environment().path);
    const std::vector<std::string> names =
        programViewDescriptor()->getViews("kv", "asciiexport");
    if (!model || names.empty()) {
        state.SkipWithError("no model or no description");
        return;
    }
    const std::string out = w.environment().dir.file("export.txt");
    double bytes = 0, columns = 0;
    for (auto _ : state) {
        CWinNLSHelper dates;
        CZynViewDef view(model.get(), &dates);
        view.setViewDescription("asciiexport", names.front());
        const std::string text = view.getModel()->getAsciiExport(&view, false, 7);
        if (!replaceBinaryFile(out, text)) {
            state.SkipWithError("not written");
            break;
        }
        bytes = static_cast<double>(text.size());
        columns = view.getColumnCount();
    }
    state.counters["MB"] = bytes / 1e6;
    state.counters["columns"] = columns;
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

void BM_SqliteSeparatorExport(benchmark::State& state) {
    Windows& w = windows();
    std::string select = "select m.DateTime";
    for (const char* column : kResultColumns) select += std::string(", r.") + column;
    select += " from T_Measurement m join T_Result_KV r using(ID_Measurement) order by m.DateTime";
    const std::string out = w.environment().dir.file("sqlite.txt");
    double rows = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        std::FILE* f = std::fopen(out.c_str(), "wb");
        if (!f || sqlite3_open_v2(w.environment().path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            state.SkipWithError("sqlite failed");
            break;
        }
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (c) std::fputc('\t', f);
                const unsigned char* t = sqlite3_column_text(st, c);
                if (t) std::fputs(reinterpret_cast<const char*>(t), f);
            }
            std::fputs("\r\n", f);
            ++rows;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        std::fclose(f);
    }
    state.counters["rows"] = rows;
    state.counters["columns"] = 1.0 + static_cast<double>(std::size(kResultColumns));
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AsciiExport)->Apply(benchsupport::threeRuns);
BENCHMARK(BM_SqliteSeparatorExport)->Apply(benchsupport::threeRuns);
BENCHMARK(BM_OpenDocumentListAtEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    windowsHolder().reset();  // the windows go while Qt is still there
    return 0;
}
