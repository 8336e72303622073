// KMZ exports of 100,000 positioned measurements into a file: Wendrik (every point a placemark
// with its icon) and Kavrelscope (points 3 m apart along a track, thinned to one per group
// within 10 m first). Reported with the placemarks written and the file size.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "BenchRepetitions.h"
#include "kartex/KartexTestSupport.h"
#include "kartex/KmzExport.h"
#include "support/TempDir.h"

namespace {

using kartextest::Column;
using kartextest::TableContainer;

// Arc length over the earth's radius gives radians, then degrees: 3 m is about 0.000027 degrees.
// This holds for latitude only; a degree of longitude shrinks away from the equator.
double metresNorth(double metres) { return metres / 6371000.0 * 180.0 / std::numbers::pi; }

TableContainer track(const std::string& path, const std::string& unit, int points) {
    std::vector<Column> columns = {{"DateTime", "Date", ""},  {"turb", "Turbidity", "FTU"}, {"conc0", "Chl", "ug/l"},
                                   {"conc1", "Blue", "ug/l"}, {"conctotal", "Total", "ug/l"}, {"longitude", "", ""},
                                   {"latitude", "", ""}};
    std::vector<std::vector<std::optional<double>>> rows;
    rows.reserve(static_cast<std::size_t>(points));
    // One point a minute, due north from latitude 52.0 at a fixed longitude; 100,000 points make
    // 300 km and end near 54.7.
    for (int i = 0; i < points; ++i) {
        // Repeats every 97 points, from 1.0 up to 10.6.
        const double conc = 1.0 + (i % 97) * 0.1;
        // Values go by position and must keep the order of the columns above.
        rows.push_back({45000.0 + i / 1440.0, 0.5, conc, conc / 2, conc * 1.5, 13.4, 52.0 + metresNorth(3.0 * i)});
    }
    return TableContainer(path, unit, std::move(columns), std::move(rows));
}

void exportTrack(benchmark::State& state, const std::string& unit) {
    testsupport::TempDir tmp;
    const std::string path = (std::filesystem::path(tmp.path()) / "track.kmz").string();
    // Built once outside the loop, so only the export is timed. The container carries the path at
    // which the finished file is read below.
    const TableContainer container = track(path, unit, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string error;
        if (kartex::exportKmz(&container, error) != kartex::Ok) state.SkipWithError(error.c_str());
    }
    const auto entries = kartextest::readZip(path);
    // The KML is taken from the archive's last entry; an empty archive gives an empty text and a
    // count of zero.
    const std::string& kml = entries.empty() ? std::string() : entries.back().bytes;
    std::size_t placemarks = 0;
    // Closing tags do not match because of their slash, so each placemark counts once.
    for (auto at = kml.find("<Placemark>"); at != std::string::npos; at = kml.find("<Placemark>", at + 1)) ++placemarks;
    state.counters["points"] = static_cast<double>(state.range(0));
    state.counters["placemarks"] = static_cast<double>(placemarks);
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

// Both exports get the same track; only the unit code differs.
void BM_ExportWendrik(benchmark::State& state) { exportTrack(state, "wd"); }
void BM_ExportKavrelscopeThinned(benchmark::State& state) { exportTrack(state, "kv"); }

BENCHMARK(BM_ExportWendrik)->Arg(100000)->Apply([](auto* b) { benchsupport::minAndMedian(b, 1); });
BENCHMARK(BM_ExportKavrelscopeThinned)->Arg(100000)->Apply([](auto* b) { benchsupport::minAndMedian(b, 1); });

}  // namespace

BENCHMARK_MAIN();
