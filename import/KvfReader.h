#pragma once
// Reading a kvf data file into a file image.
//
// The reader accepts a file only when every block is complete and within the limits of
// KvfLayout.h; a malformed file gives a clear error and leaves the caller's image untouched.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/KvfFileImage.h"
#include "model/ImportError.h"

// The names the device side still uses for ImportError::CannotOpen and ::UnknownFormat.
inline constexpr int KvfErrorCannotOpen = errorCode(ImportError::CannotOpen);
inline constexpr int KvfErrorUnknownFormat = errorCode(ImportError::UnknownFormat);

// One block of a kvf file: its tag, the offset of the tag and the bytes after it.
struct KvfBlock {
    std::int32_t tag = 0;
    std::size_t offset = 0;
    std::span<const std::uint8_t> body;
};

// Checks the magic and the extent and limits of every block, and hands each block to `visit` in
// file order until the first fault. Returns that fault, naming `source`, the block and the byte
// offset, or an empty text for a well-formed file.
[[nodiscard]] std::string walkKvfBlocks(std::span<const std::uint8_t> file, const std::string& source,
                                        const std::function<void(const KvfBlock&)>& visit);

// The image of a whole file held in memory, completed by the post-processing of a read. The values
// a file does not carry are taken from `previous`. Throws YXOLiteException for a malformed file.
KvfFileImage parseKvfFile(std::span<const std::uint8_t> file, const KvfImageSettings& previous,
                          const std::string& source);

struct KvfReadResult {
    ImportError errorCode = ImportError::None;  // None, CannotOpen or UnknownFormat
    std::string message;                        // why, for the log
    bool ok() const { return errorCode == ImportError::None; }
};

// The bytes of a file; fails when it cannot be read or is larger than a kvf file can be.
[[nodiscard]] KvfReadResult loadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);

// Reads the file into `image`, taking the values the file lacks from what `image` held. On
// failure `image` is left exactly as it was. Nothing is logged; the caller logs the message.
[[nodiscard]] KvfReadResult readKvfFile(const std::filesystem::path& path, KvfFileImage& image);

// The two numbers of a header text "Version 2.05, Ser.Nr. 103": the digits from the first
// digit up to the next blank (205), and the digits at the end (103); 0 when there are none.
std::int32_t versionFromHeader(std::string_view text);
std::int32_t serialFromHeader(std::string_view text);

// The file's name without its folder and, when longer than four characters, without a ".kvf"
// extension in any case.
std::string kvfFileBaseName(const std::filesystem::path& path);
