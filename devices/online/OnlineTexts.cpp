#include "devices/online/OnlineTexts.h"

#include <cstdio>

#include "DBCommon/YXOLiteException.h"
#include "services/ZynLanguageFormatter.h"

std::string onlineText(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

std::string onlineTextWith(std::uint32_t id, double value) {
    const std::string format = onlineText(id);
    // Only the table's own texts come here; the one field is a double.
    const std::size_t at = format.find('%');
    if (at == std::string::npos) return format;
    const std::size_t end = format.find_first_of("fgeFGE", at);
    if (end == std::string::npos) return format;
    std::string spec = format.substr(at, end - at + 1);
    if (spec.find('l') != std::string::npos) spec.erase(spec.find('l'), 1);
    char number[64];
    std::snprintf(number, sizeof number, spec.c_str(), value);
    return format.substr(0, at) + number + format.substr(end + 1);
}
