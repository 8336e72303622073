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
        using namespace kvftest;
        std::vector<ShortRecord> records(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            auto& r = records[static_cast<std::size_t>(i)];
            r.number = i + 1;
            r.datetime = 45000.0 + (i / 2) / 1440.0;  // pairs of equal times
            r.pressure = 10.0 + i % 50;
            for (std::size_t k = 0; k < 8; ++k) {
                r.conc[k] = 0.5 * static_cast<double>(k);
                r.channel[k] = 1000.0 + static_cast<double>(k);
            }
        }
        Header h;
        h.text = "Version 2.05, Ser.Nr. 1234";
        AlgaeClasses a;
        a.names = {"Green", "Bluegreen", "Diatoms", "Cryptophyta", "Yellow", "Mixed", "Other", "None"};
        a.useforfit = {1, 1, 1, 1, 1, 0, 0, 0};
        ExtAreaWriter ext;
        Bytes salinity;
        salinity.f64(7.0);
        ext.entry(4, salinity);
        KvfWriter w;
        w.header(h).sensorCalibration({}).algaeClasses(a).capabilities(0).extParaArea(ext.build());
        w.recordList(records).sampleTemps(std::vector<double>(kRecords, 12.0));
        w.positions(std::vector<std::pair<double, double>>(kRecords, {9.0, 48.0}));
        w.airPressures(std::vector<std::pair<double, std::int32_t>>(kRecords, {1013.0, 0}));
        w.auxValues(std::vector<std::array<double, 5>>(kRecords, {1, 2, 3, 4, 5}));
        const std::string p = dir.file("bench.kvf");
        w.write(p);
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
