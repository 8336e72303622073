// Reading and completing a kvf file of 2,050 records (header, calibration, classes, extended
// parameter area and every per-record block), against reading the file's bytes alone.

#include <benchmark/benchmark.h>

#include <fstream>

#include "import/KvfPostProcessing.h"
#include "import/KvfRawDataRows.h"
#include "import/KvfReader.h"
#include "import/KvfTestWriter.h"
#include "support/TempDir.h"

namespace {

constexpr int kRecords = 2050;

// One file for the whole run.
const std::string& benchFile() {
    static testsupport::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("bench.kvf");
        kvftest::writeBenchProbeFile(p, kRecords);
        return p;
    }();
    return path;
}

void BM_ReadFileBytesOnly(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(benchFile(), std::ios::binary | std::ios::ate);
        std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadFileBytesOnly)->Unit(benchmark::kMillisecond);

void BM_ReadAndPostProcessKvf(benchmark::State& state) {
    for (auto _ : state) {
        KvfFileImage image;
        const KvfReadResult r = readKvfFile(benchFile(), image);
        if (!r.ok() || image.recordCount() != kRecords) state.SkipWithError(r.message.c_str());
        spreadEqualTimes(image);
        benchmark::DoNotOptimize(image.records.data());
    }
}
BENCHMARK(BM_ReadAndPostProcessKvf)->Unit(benchmark::kMillisecond);

// The read plus the raw-data rows the import model will receive.
void BM_ReadAndBuildRawDataRows(benchmark::State& state) {
    for (auto _ : state) {
        KvfFileImage image;
        if (!readKvfFile(benchFile(), image).ok()) state.SkipWithError("read failed");
        spreadEqualTimes(image);
        const KvfUnitFamily& family = kvfUnitFamily(image);
        std::size_t cells = 0;
        for (int i = 0; i < image.recordCount(); ++i) cells += family.buildRawDataRow(image, i).size();
        benchmark::DoNotOptimize(cells);
    }
}
BENCHMARK(BM_ReadAndBuildRawDataRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
