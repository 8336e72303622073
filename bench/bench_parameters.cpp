// The parameter memory of a two-detector instrument: its parameter list read through the
// compiled Nequira layout (parsing included), against decoding the same entries at offsets
// known beforehand; and a 24,576-byte memory as a text dump and back, against Base64 alone.

#include <benchmark/benchmark.h>

#include <cstring>

#include "comm/Base64.h"
#include "import/KvfParameterLists.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParamConfigs.h"
#include "parameters/SchemaListe.h"

namespace {

std::string memoryImage(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7) & 0x7F);
    return s;
}

void BM_ListFromMemoryThroughLayout(benchmark::State& state) {
    KvfParameterMemory memory;
    memory.probeSchema = paramConfigText("nqu");
    memory.probeParameterImage = memoryImage(16384);
    memory.parameterCount = 8000;
    for (auto _ : state) {
        KvfImageSettings image;
        image.capabilities = 0x1001;
        image.capabilities2 = 2;
        NamedValueList list;
        buildParameterListFromMemory(image, memory, list);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_ListFromMemoryThroughLayout);

// The reference: the entries' offsets and widths already known, each decoded into a pair.
void BM_DecodeKnownOffsets(benchmark::State& state) {
    SchemaListe layout;
    layout.loadFromString(paramConfigText("nqu"));
    std::vector<SchemaEntry> entries;
    for (SchemaEntry* e = layout.getFirstEntry(); e; e = layout.getNextEntry()) entries.push_back(*e);
    const std::string bytes = memoryImage(16384);
    for (auto _ : state) {
        NamedValueList list;
        list.reserve(entries.size());
        for (const SchemaEntry& e : entries) {
            std::uint32_t v = 0;
            std::memcpy(&v, bytes.data() + e.offset, e.type == SchemaListe::Str ? 0 : 2);
            list.emplace_back(e.name, Variant(static_cast<int>(v)));
        }
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_DecodeKnownOffsets);

void BM_TextDumpBuildAndRead(benchmark::State& state) {
    const std::string memory = memoryImage(24576);
    CParaDumpBuilder builder;
    for (auto _ : state) {
        std::string dump = builder.buildParaDump(0, memory.data(), memory.size());
        int format = -1;
        std::string back = builder.extractParaDump(&format, dump);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 24576);
}
BENCHMARK(BM_TextDumpBuildAndRead);

// The reference: the same bytes through the Base64 coder in one piece each way.
void BM_Base64Only(benchmark::State& state) {
    const std::string memory = memoryImage(24576);
    for (auto _ : state) {
        CBase64 codec;
        codec.initEncode(reinterpret_cast<const unsigned char*>(memory.data()), static_cast<int>(memory.size()));
        std::string text;
        char line[CBase64::kLineChars + 1];
        while (true) {
            int last = codec.encodeLine(line);
            text += line;
            if (last) break;
        }
        CBase64 decoder;
        decoder.initDecode(nullptr, 0);
        decoder.decode(text.c_str());
        benchmark::DoNotOptimize(decoder.getDecodedData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 24576);
}
BENCHMARK(BM_Base64Only);

}  // namespace

BENCHMARK_MAIN();
