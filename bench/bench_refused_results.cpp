// The refused-lines file beside a database, on the disk where the program keeps it, with 0,
// 100,000 and 1,000,000 records from before (the argument "records"; about 180 bytes a record,
// as a probe's results with their reasons; a file is written when a benchmark first needs it):
//
// - BM_RefusedSetAsideOne: one set-aside of one record (open, lock, the file's end looked at,
//   write, sync), as the recorder makes it for each refused result; its cost must not grow with
//   the file (goal: with 1,000,000 records within twice that with none).
// - BM_RefusedSetAsideOneEarlier: the same into a file an earlier version wrote (its lines,
//   "time<TAB>result<TAB>comment", and no first line before them), with 100,000 and 1,000,000
//   such lines from before; its first set-aside gives it a first line after them (goal: as
//   BM_RefusedSetAsideOne with as many records).
// - BM_RefusedCount: the count the open of a database shows (goal: 1,000,000 records within
//   50 ms), against BM_RefusedReadOnly, the file read in the same blocks without looking at a
//   byte, the least any count of it costs.
//
// Counters: records, the records counted.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model/RefusedResults.h"
#include "support/TempDir.h"

namespace {

constexpr double kTime = 46082.5;

std::string record(long long n) {
    RefusedResults::Record r{kTime + n / 86400.0, "probe", "kv", "KV-17-09",
                             "its database was held by another program when the program ended",
                             "555 C1 " + std::to_string(46082 + n) + ".85459 C2 1 C3 0.25 C4 12.5 C5 3.75 C6 1013", {}};
    return RefusedResults::format(r);
}

// A file of `records` records, written once per run.
const std::string& fileOf(long long records) {
    static testsupport::TempDir tmp;
    static std::map<long long, std::string> files;
    auto [it, made] = files.try_emplace(records, RefusedResults::fileOf(tmp.file(std::to_string(records) + ".qdb")));
    if (made) {
        std::vector<std::string> block;
        for (long long n = 0; n < records;) {
            block.clear();
            for (; n < records && block.size() < 10000; ++n) block.push_back(record(n));
            if (!RefusedResults::append(it->second, block)) std::abort();
        }
    }
    return it->second;
}

// A file of `lines` lines of an earlier version, written once per run.
const std::string& earlierFileOf(long long lines) {
    static testsupport::TempDir tmp;
    static std::map<long long, std::string> files;
    auto [it, made] = files.try_emplace(lines, RefusedResults::fileOf(tmp.file(std::to_string(lines) + ".qdb")));
    if (made) {
        const int fd = ::open(it->second.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::string block;
        for (long long n = 0; n < lines; ++n) {
            block += "2026-03-01 12:00:00\t555 C1 " + std::to_string(46082 + n) +
                     ".85459 C2 1 C3 0.25 C4 12.5 C5 3.75 C6 1013\tcomment0=sample " + std::to_string(n % 97) + "\n";
            if (block.size() >= (1u << 20) || n + 1 == lines) {
                if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
                block.clear();
            }
        }
        ::close(fd);
    }
    return it->second;
}

void BM_RefusedSetAsideOne(benchmark::State& state) {
    const std::string& file = fileOf(state.range(0));
    long long n = state.range(0);
    for (auto _ : state) {
        if (!RefusedResults::append(file, {record(n++)})) state.SkipWithError("not written");
    }
}

void BM_RefusedSetAsideOneEarlier(benchmark::State& state) {
    const std::string& file = earlierFileOf(state.range(0));
    long long n = state.range(0);
    for (auto _ : state) {
        if (!RefusedResults::append(file, {record(n++)})) state.SkipWithError("not written");
    }
}

void BM_RefusedCount(benchmark::State& state) {
    const std::string& file = fileOf(state.range(0));
    std::size_t counted = 0;
    for (auto _ : state) benchmark::DoNotOptimize(counted = RefusedResults::count(file));
    state.counters["records"] = static_cast<double>(counted);
}

void BM_RefusedReadOnly(benchmark::State& state) {
    const std::string& file = fileOf(state.range(0));
    std::vector<char> block(std::size_t{1} << 20);
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        while (::read(fd, block.data(), block.size()) > 0) benchmark::ClobberMemory();
        ::close(fd);
    }
}

}  // namespace

// The counts first, before the set-asides add to the files.
BENCHMARK(BM_RefusedCount)->ArgName("records")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedReadOnly)->ArgName("records")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedSetAsideOne)->ArgName("records")->Arg(0)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefusedSetAsideOneEarlier)->ArgName("lines")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
