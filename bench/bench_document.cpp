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
#include <memory>
#include <string>

#include "BenchDocumentWindows.h"
#include "MeasurementBenchDb.h"
#include "document/ZyntharDoc.h"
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

BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenDocumentListAtEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    windowsHolder().reset();  // the windows go while Qt is still there
    return 0;
}
