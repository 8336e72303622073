/*
 * Fetches program texts by number from the language formatter and can fill in one value, which
 * replaces the first %s or, without one, the first %u.
 */
#include "document/DocumentText.h"

#include "services/ZynLanguageFormatter.h"

namespace doctext {

std::string text(std::uint32_t id) { return ZynLanguageFormatter::getInstance()->getString(id, true); }

std::string format(std::uint32_t id, const std::string& value) {
    std::string t = text(id);
    for (const char* placeholder : {"%s", "%u"}) {
        std::size_t at = t.find(placeholder);
        if (at != std::string::npos) {
            t.replace(at, 2, value);
            break;
        }
    }
    return t;
}

}  // namespace doctext
