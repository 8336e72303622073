#include "devices/kit/InstrumentTexts.h"

#include <cstdio>
#include <locale>
#include <map>

#include "DBCommon/Variant.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ImportError.h"
#include "services/ZynLanguageFormatter.h"

namespace {

// Replaces the first placeholder beginning with '%' and ending in one of `ends`.
std::string fillFirst(const std::string& format, const std::string& value) {
    for (std::size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 1)) {
        std::size_t end = format.find_first_of("usdf", at + 1);
        if (end == std::string::npos) break;
        return format.substr(0, at) + value + format.substr(end + 1);
    }
    return format;
}

}  // namespace

std::string instrumentText(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

std::string instrumentErrorText(int code) { return errorMessage(code); }

std::string instrumentTextWith(std::uint32_t id, unsigned first) { return fillFirst(instrumentText(id), std::to_string(first)); }

std::string instrumentTextWith(std::uint32_t id, unsigned first, unsigned second) {
    return fillFirst(fillFirst(instrumentText(id), std::to_string(first)), std::to_string(second));
}

std::string instrumentTextWith(std::uint32_t id, const std::string& text) { return fillFirst(instrumentText(id), text); }

std::string userNumber(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    const char point = std::use_facet<std::numpunct<char>>(NumberFormats::userLocale()).decimal_point();
    if (std::size_t at = s.find('.'); at != std::string::npos) s[at] = point;
    return s;
}

std::string airpressureText(double mbar) { return fillFirst(instrumentText(33307), userNumber(mbar, 2)); }

std::string instrumentFill(const std::string& format, const std::string& value) { return fillFirst(format, value); }
