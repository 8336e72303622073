// Loading 100,000 Kavrelscope measurements with their result list (32 columns) into the
// measurement model and sorting them by one column, against sqlite3 reading the same join
// in the same run; and what views over the loaded model cost.
//
// Counters: heap_MB is the heap the loaded model holds (malloc statistics), raw_MB the size
// of the cells sqlite3 hands out for the join (8 bytes per number, the length of a text),
// heap_per_raw their ratio; per_view_KB the heap one more synchronised view adds.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/units/UnitDataLists.h"
#include "BenchRepetitions.h"
#include "MeasurementBenchDb.h"
#include "model/ZynModel.h"
#include "model/ZynModelSynced.h"

namespace {

using namespace benchdb;

Environment& environment() {
    static Environment e;
    return e;
}

std::unique_ptr<CZynModel> loadedModel(const std::string& path) {
    auto model = std::make_unique<CZynModel>();
    if (!model->connect(path) || model->load("kv", "KV-1", kFrom, kTo, false) != kMeasurements) return nullptr;
    model->setSort("ResultKVList", "conc3", false, true);
    return model;
}

void BM_ModelLoadAndSort(benchmark::State& state) {
    Environment& env = environment();
    double heap = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto model = loadedModel(env.path);
        if (!model || model->getNumMeasurements() != kMeasurements) {
            state.SkipWithError("load failed");
            break;
        }
        heap = static_cast<double>(heapInUse() - before);
        benchmark::DoNotOptimize(model->getDataAsDouble(0, "ResultKVList", "conc3", true, 0));
    }
    state.counters["heap_MB"] = heap / 1e6;
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

// The statement and values the model's result list runs, read with the C API.
void BM_Sqlite3ReadsTheJoin(benchmark::State& state) {
    Environment& env = environment();
    auto list = SQLiteDBFacade::getInstance()->getDataTable(
        "ResultKVList", {Variant("KV-1"), Variant(kFrom), Variant(kTo), Variant(true)});
    const std::string sql = list->getSQL();
    const VariantList params = list->getSQLParams();
    double raw = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_open_v2(env.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            state.SkipWithError("prepare failed");
            sqlite3_close(db);
            break;
        }
        for (int i = 0; i < static_cast<int>(params.size()); ++i) {
            if (params[static_cast<std::size_t>(i)].getType() == Variant::String) {
                const std::string text = params[static_cast<std::size_t>(i)].getAsString();
                sqlite3_bind_text(st, i + 1, text.c_str(), -1, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_double(st, i + 1, params[static_cast<std::size_t>(i)].getAsDouble());
            }
        }
        std::size_t bytes = 0, rows = 0;
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                    case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); bytes += 8; break;
                    case SQLITE_TEXT:
                        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                        bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
                        break;
                    default: break;
                }
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (rows != static_cast<std::size_t>(kMeasurements)) state.SkipWithError("wrong row count");
        raw = static_cast<double>(bytes);
    }
    state.counters["raw_MB"] = raw / 1e6;
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

// One model against the size of its data; then what each further view adds.
void BM_ModelMemoryAndViews(benchmark::State& state) {
    Environment& env = environment();
    const int views = static_cast<int>(state.range(0));
    double heap = 0, perView = 0, raw = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto model = loadedModel(env.path);
        if (!model) {
            state.SkipWithError("load failed");
            break;
        }
        const std::size_t loaded = heapInUse();
        std::vector<std::unique_ptr<CZynModelSynced>> synced;
        for (int v = 0; v < views; ++v) {
            synced.push_back(std::make_unique<CZynModelSynced>(model.get()));
            synced.back()->setSort("ResultKVList", v % 2 ? "conc1" : "trans", v % 2 == 0, true);
        }
        heap = static_cast<double>(loaded - before);
        perView = views ? static_cast<double>(heapInUse() - loaded) / views : 0.0;
        // The cells as sqlite3 hands them out: numbers 8 bytes, texts their length.
        raw = 0;
        for (const char* list : {"MeasurementList", "ResultKVList"}) {
            DataTable* t = model->selectData(list);
            for (int r = 0; t && r < t->getRowCount(); ++r) {
                for (int c = 0; c < t->getColCount(); ++c) {
                    const Variant& v = t->cell(r, c);
                    raw += v.getType() == Variant::String ? static_cast<double>(v.textView().size())
                                                          : v.isNull() ? 0.0 : 8.0;
                }
            }
        }
    }
    state.counters["heap_MB"] = heap / 1e6;
    state.counters["raw_MB"] = raw / 1e6;
    state.counters["heap_per_raw"] = raw > 0 ? heap / raw : 0;
    state.counters["per_view_KB"] = perView / 1e3;
}


// The two lists a load reads, through the facade alone: 0 the MeasurementList, 1 the result
// list, each on its own; 2 both in the one statement of the model's load.
void BM_FacadeListLoad(benchmark::State& state) {
    Environment& env = environment();
    CZynModel connection;
    if (!connection.connect(env.path)) state.SkipWithError("connect failed");
    SQLiteDBFacade* facade = SQLiteDBFacade::getInstance();
    const VariantList measurementParams{Variant("KV-1"), Variant(kFrom), Variant(kTo), Variant("asc"),
                                        Variant(60.0 / 1440.0)};
    for (auto _ : state) {
        std::unique_ptr<DataTable> list, results;
        bool loaded = false;
        if (state.range(0) == 2) {
            loaded = unitlists::loadMeasurementsWithList(*facade, *connection.getConnection(), measurementParams, "ResultKVList",
                                                      list, results);
        } else {
            list = state.range(0) == 0
                       ? facade->getDataTable("MeasurementList", measurementParams)
                       : facade->getDataTable("ResultKVList", {Variant("KV-1"), Variant(kFrom), Variant(kTo), Variant(true)});
            loaded = list->load(connection.getConnection());
        }
        if (!loaded || list->getRowCount() != kMeasurements) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}
BENCHMARK(BM_FacadeListLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModelLoadAndSort)->Apply(benchsupport::threeRuns);
BENCHMARK(BM_Sqlite3ReadsTheJoin)->Apply(benchsupport::threeRuns);
BENCHMARK(BM_ModelMemoryAndViews)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
