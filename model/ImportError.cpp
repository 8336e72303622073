/*
 * Maps error codes to string ids through a sorted constant table and fetches the text from the
 * language formatter, falling back to the unknown error's text.
 */
#include "model/ImportError.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <utility>

#include "DBCommon/Logger.h"
#include "services/ZynLanguageFormatter.h"

namespace {

// Error code and string id, sorted by code.
constexpr std::array<std::pair<int, std::uint32_t>, 28> kTexts = {{
    {20000, 40075},  {20001, 40073},  {20002, 40074},  {20003, 40076},  {20004, 40077},  {20005, 40079},
    {20007, 40082},
    {100000, 40085}, {100001, 40086}, {100002, 40087}, {100003, 40088}, {100004, 40140}, {100005, 40216},
    {200000, 40010}, {200001, 40011}, {200002, 40012}, {200003, 40013}, {200004, 40014}, {200005, 40015},
    {200006, 40089}, {200007, 40090}, {200008, 40096}, {200009, 40099}, {200010, 40097}, {200011, 40098},
    {200012, 40101}, {200013, 40103}, {200014, 40144},
}};
// The binary search in errorTextId relies on this order; an entry added out of place stops the
// build.
static_assert(std::is_sorted(kTexts.begin(), kTexts.end()));

}  // namespace

std::ostream& operator<<(std::ostream& out, ImportError error) { return out << errorCode(error); }

std::uint32_t errorTextId(int code) noexcept {
    auto it = std::lower_bound(kTexts.begin(), kTexts.end(), code,
                               [](const std::pair<int, std::uint32_t>& entry, int c) { return entry.first < c; });
    // lower_bound gives the first code not below the one sought: 20006 lands on 20007, differs,
    // and yields 0.
    return it != kTexts.end() && it->first == code ? it->second : 0;
}

std::string errorMessage(int code) {
    // A code such as 5 or -1 becomes 20000 and gets text 40075 without a warning.
    if (code < 20000) code = 20000;
    std::uint32_t id = errorTextId(code);
    if (id == 0) {
        ZYN_LOG(LoggerInterface::WARN, "errorMessage", "Unbehandelter QEL-Fehlercode: " + std::to_string(code));
        id = errorTextId(20000);
    }
    return ZynLanguageFormatter::getInstance()->getString(id, true);
}
