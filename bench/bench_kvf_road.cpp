// Importing the 2,050-record kvf file the way a user does: File > Import of an open document
// with the air-pressure question answered, the import's progress window on screen (offscreen),
// the probe calculators run on the imported data and the document showing the imported range.
// In the same run: the same rows inserted with raw prepared statements, and the calculators
// alone on a file imported without the document (their own share of the road).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchDocumentWindows.h"
#include "BenchLog.h"
#include "BenchRepetitions.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "KvfBenchRows.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "devices/kit/AnalyserCalculators.h"
#include "devices/probe/ProbeCalculators.h"
#include "document/DocumentParts.h"
#include "document/ZyntharDoc.h"
#include "document/ui/DocumentDialogs.h"
#include "services/ImportTransferFlag.h"
#include "import/KvfImportOptions.h"
#include "import/KvfTestWriter.h"
#include "model/DatabaseFile.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "resources/SqlScript.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "views/ViewDescriptor.h"

namespace {

constexpr int kRecords = 2050;

// The program's dialogs, with the air-pressure question answered "from the first data set".
class AnsweredDialogs : public QtDocumentDialogs {
public:
    using QtDocumentDialogs::QtDocumentDialogs;
    bool askAirPressure(CKVFFileImportOptionsModelInterface& options) override {
        options.setAirpressureMode(CKVFFileImportOptionsModelInterface::FromFirstData);
        return true;
    }
};

// The main window offscreen with the document template, the calculators, the kvf file and a
// script-made database to copy for each run.
struct Road {
    testsupport::TempDir dir;
    std::string templatePath;
    std::string kvfPath;
    std::string opening;  // the file being opened as a document
    std::unique_ptr<benchsupport::DocumentWindows> ui;
    platform::MultiDocTemplate* documents = nullptr;
    std::unique_ptr<AnsweredDialogs> dialogs;
    testsupport::ScriptedMessageBox boxes;

    Road() {
        testsupport::ensureQtApp("bench_kvf_road");
        benchsupport::logModulesFromEnvironment();
        setProgramDir(dir.dirWithSlash());
        setUserDataDir(dir.dirWithSlash());
        ZynParameterPool* ini = ZynParameterPool::getInstance(dir.file("Qel++.ini"));
        ini->setParam("appVersion", Variant(1.88));
        ini->setParam("unittype", Variant("kv"));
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

        templatePath = dir.file("template.qdb");
        kvfPath = dir.file("Probe.kvf");
        kvfbench::writeFiles(templatePath, kvfPath, kRecords);

        ui = std::make_unique<benchsupport::DocumentWindows>([this] { return opening; });
        documents = ui->documents.get();
        dialogs = std::make_unique<AnsweredDialogs>(ui->window.get());
        ui->environment.dialogs = dialogs.get();
    }
    ~Road() {
        documents->closeAllDocuments();
        ui.reset();
    }
    std::string copy(const std::string& name) {
        std::string path = dir.file(name);
        std::filesystem::remove(path);
        std::filesystem::copy_file(templatePath, path);
        return path;
    }
};

std::unique_ptr<Road>& roadHolder() {
    static std::unique_ptr<Road> r;
    return r;
}

Road& road() {
    if (!roadHolder()) roadHolder() = std::make_unique<Road>();
    return *roadHolder();
}

int measurementsIn(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    int n = -1;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (sqlite3_prepare_v2(db, "select count(*) from T_Measurement", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        n = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

void BM_DocumentKvfImport(benchmark::State& state) {
    Road& r = road();
    for (auto _ : state) {
        state.PauseTiming();
        r.opening = r.copy("road.qdb");
        auto* doc = dynamic_cast<CZyntharDoc*>(r.documents->openDocumentFile(r.opening, false, true));
        QCoreApplication::processEvents();
        r.boxes.asked.clear();
        state.ResumeTiming();
        if (!doc) {
            state.SkipWithError("document not opened");
            break;
        }
        doc->parts().import.OnFileImportKvf({r.kvfPath});
        state.PauseTiming();
        const bool imported = measurementsIn(r.opening) == kRecords && r.boxes.asked.size() == 1;
        r.documents->closeAllDocuments();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!imported) {
            state.SkipWithError("import failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The session that sends the event of the calculators' benchmark (no document).
class Sender : public ZynModelSessionInterface {
public:
    explicit Sender(std::string db) : m_db(std::move(db)) {}
    std::string getSessionName() override { return m_db; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    std::string m_db;
};

// The calculators on the event of a file imported (untimed) through the import model.
void BM_CalculatorsAlone(benchmark::State& state) {
    Road& r = road();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = r.copy("calc.qdb");
        CZynImportModel plain;
        CZynImportModelWithAirpressureFromFirstData model(&plain, true);
        CKVFImporter importer;
        ImportTransferFlag transfer;
        if (!model.connect(path)) {
            state.SkipWithError("connect failed");
            break;
        }
        ImportRun run(model);
        if (!run || !importer.importFromFile(r.kvfPath, &model, nullptr)) {
            state.SkipWithError("import failed");
            break;
        }
        DataEvent event = run.commit();
        event.setFlags(DataEvent::ShowProgress);
        state.ResumeTiming();
        Sender sender(path);
        ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
        sessions->registerSession(&sender);
        if (publishImport(*sessions, &sender, event) != 0) state.SkipWithError("calculation failed");
        state.PauseTiming();
        sessions->unregisterSession(&sender);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RawPreparedStatements(benchmark::State& state) {
    Road& r = road();
    kvfbench::timeRawInserts(state, r.kvfPath, kRecords, [&] { return r.copy("raw.qdb"); });
}

BENCHMARK(BM_RawPreparedStatements)->Apply(benchsupport::threeRuns);
BENCHMARK(BM_CalculatorsAlone)->Apply(benchsupport::threeRuns);
BENCHMARK(BM_DocumentKvfImport)->Apply(benchsupport::threeRuns);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    roadHolder().reset();  // the windows go while Qt is still there
    return 0;
}
