#pragma once
// The fuzz targets of the instrument families' answers and records and of the comment, IO and
// view files. Like those of FuzzTargets.h, each reads one input as a hostile line or file would
// deliver it; libFuzzer drives them (fuzz_<name>) and the tests replay their corpora.

#include <vector>

#include "fuzz/FuzzTargets.h"

namespace fuzz {

// The laboratory analyser: answers and records through the codec, the identification and
// the measurement sequence (without the Fm block, which has its own target) on a line that
// delivers the input. The first byte chooses the settings.
int labAnalyser(const std::uint8_t* data, std::size_t size);
// The online analyser: answers and records through the codec and the identification.
int onlineAnalyser(const std::uint8_t* data, std::size_t size);
// The fish-tank monitor's answers, and its record line written and read back.
int fishTank(const std::uint8_t* data, std::size_t size);
// An ADAM-4000 module answering its driver: NUL bytes part the answers to successive commands.
int adam4000(const std::uint8_t* data, std::size_t size);
// The tox process's answers and the data line of a measurement.
int toxProcess(const std::uint8_t* data, std::size_t size);
// "comments.xml": loaded, a text stored and read back as typed by a second load.
int commentsXml(const std::uint8_t* data, std::size_t size);
// "cmt.xml": applied to a database, written from it and applied again without a change.
int cmtXml(const std::uint8_t* data, std::size_t size);
// "io.xml": read for a unit type, a channel stored and read back, the others' elements kept.
int ioXml(const std::uint8_t* data, std::size_t size);
// An eternal-fingerprint file.
int eternalFingerprint(const std::uint8_t* data, std::size_t size);
// "Views.xml": loaded, a view stored and read back unchanged by a second load.
int viewsXml(const std::uint8_t* data, std::size_t size);

const std::vector<NamedTarget>& deviceTargets();

}  // namespace fuzz
