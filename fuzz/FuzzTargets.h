#pragma once
// The fuzz targets: each reads one input as a hostile file or serial line would deliver it
// and must return without crashing, hanging or growing without bound. libFuzzer drives them
// (fuzz_<name>), and the tests replay every corpus file through them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

// A kvf data file.
int kvfReader(const std::uint8_t* data, std::size_t size);
// An XML settings document: the reader, and the file as "kv.xml" with and without a
// code-page converter.
int xmlSettings(const std::uint8_t* data, std::size_t size);
// A parameter dump checked against the probe layouts, and a layout text (up to the first NUL)
// walked over a memory block (the bytes after it).
int paraDump(const std::uint8_t* data, std::size_t size);
// Bytes on a serial line: answer lines through the line protocol and its checksum fields.
int lineCodec(const std::uint8_t* data, std::size_t size);
// The instrument's side of a block transfer (the first byte chooses read or write and the
// transfer type).
int blockTransfer(const std::uint8_t* data, std::size_t size);
// "Qel++.ini": loaded, saved and loaded again; every value must come back as it was.
int iniStore(const std::uint8_t* data, std::size_t size);
// "SchemaPatches.xml": read and its patch chain walked.
int patchReader(const std::uint8_t* data, std::size_t size);
int refusedResults(const std::uint8_t* data, std::size_t size);
// An Fm data block: the input's lines as the announcement (first byte: 32- or 64-byte
// records) and its "557" lines, then a sound block whose lines come repeated, late, damaged
// or missing as the input says; the Fm maximum over what came back.
int fmReceiver(const std::uint8_t* data, std::size_t size);
// A handheld: the input's lines as its answers, the input as the line of a data download, a
// data memory sized by the input searched for the first data set after a time, and the input
// as a ".bin" parameter memory sent and read back in its dump.
int handheld(const std::uint8_t* data, std::size_t size);
// The probe's live result lines: each input line is a byte that chooses the probe second and
// whether the line's import rolls back, then the result line; each line appended takes a time
// of its second that no line kept holds.
int probeLines(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
    const char* name;  // the folder of its corpus below fuzz/corpus
    Target target;
};
const std::vector<NamedTarget>& targets();

// Once per process: a temporary folder for the files the targets write, no log output.
void setUp();
// The temporary folder (ends with "/").
const std::string& workDir();

}  // namespace fuzz
