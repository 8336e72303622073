/*
 * Gives the recorder's parts one set of text numbers, a shared log name and a lookup by number
 * through ZynLanguageFormatter.
 */
#pragma once
// The texts the result recorder's parts share.

#include <cstdint>
#include <string>

#include "DBCommon/YXOLiteException.h"
#include "services/ZynLanguageFormatter.h"

namespace recorder {

inline constexpr std::uint32_t kStrDatabaseBusy = 90070;
inline constexpr std::uint32_t kStrRefusedKept = 90071;
inline constexpr std::uint32_t kStrRefusedInMemory = 90072;
inline constexpr std::uint32_t kStrBusyWaiting = 90073;
inline constexpr std::uint32_t kStrWaiting = 90074;
inline constexpr std::uint32_t kStrTimeStored = 90077;
inline constexpr std::uint32_t kStrUnreadable = 90078;
inline constexpr std::uint32_t kStrDamaged = 90079;
inline constexpr std::uint32_t kStrHeldAtTheEnd = 90075;
inline constexpr std::uint32_t kStrHeldAtTheClose = 90076;
inline constexpr std::uint32_t kStrHeldAtTheUnitChange = 90099;
inline constexpr std::uint32_t kStrDatabaseClosed = 90065;

inline constexpr const char* kLogFunction = "ResultRecorder::store";

// A lookup that fails with a YXOLiteException does not reach the caller: the number itself becomes
// the text, so kStrDatabaseBusy would read "#90070". Exceptions of other types still pass through.
inline std::string text(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

}  // namespace recorder
