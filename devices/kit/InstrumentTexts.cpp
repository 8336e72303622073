/*
 * Looks up the device controls' texts by number, falling back to the number itself when the lookup
 * throws, and formats numbers for the user's locale.
 */
#include "devices/kit/InstrumentTexts.h"

#include <cstdio>
#include <locale>
#include <map>

#include "DBCommon/Variant.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ImportError.h"
#include "services/ZynLanguageFormatter.h"

std::string instrumentText(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

std::string instrumentErrorText(int code) { return errorMessage(code); }

std::string instrumentTextWith(std::uint32_t id, std::initializer_list<FillValue> values) {
    return fillText(instrumentText(id), values);
}

std::string userNumber(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Only the first '.' is swapped, as %f writes no grouping: 1234.5 with 2 decimals becomes
    // "1234,50" where the locale has a comma.
    const char point = std::use_facet<std::numpunct<char>>(NumberFormats::userLocale()).decimal_point();
    if (std::size_t at = s.find('.'); at != std::string::npos) s[at] = point;
    return s;
}
