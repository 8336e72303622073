/*
 * Maps run and step codes to string ids, fetches the texts from the language formatter and fills
 * in counters. stepText() joins the three steps for callers.
 */
#include "services/Fortschrittsanzeige.h"

#include "services/ZynLanguageFormatter.h"

namespace ProgressTexts {

std::uint32_t stepTitleId(int code) {
    static const std::uint32_t ids[] = {40028, 40125, 40029, 40091, 40094, 40102, 40100, 40095, 40106};
    // Codes outside 0 to 8 get the id 40027, which stepTextId() also uses as its fallback.
    return code >= 0 && code < 9 ? ids[code] : 40027;
}

std::uint32_t stepTextId(int code) {
    static const std::uint32_t ids[] = {40024, 40126, 40025, 40026, 40041, 40092, 40107};
    return code >= 0 && code < 7 ? ids[code] : 40027;
}

std::string stepTitle(int code, LanguageFormatterInterface& texts) { return texts.getString(stepTitleId(code)); }

std::string stepText(int code, unsigned first, unsigned second, LanguageFormatterInterface& texts) {
    std::string text = texts.getString(stepTextId(code));
    return code >= 2 && code <= 5 ? fillCounters(text, first, second) : text;
}

std::string fillCounters(const std::string& format, unsigned first, unsigned second) {
    std::string out;
    unsigned values[] = {first, second};
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // "%u of %u" with 3 and 7 gives "3 of 7". A third "%u" is copied as it stands, as is a '%'
        // before another character.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'u' && used < 2) {
            out += std::to_string(values[used++]);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace ProgressTexts
