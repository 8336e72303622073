/*
 * Expands printf-style texts without handing the whole format to printf. fillText() walks the
 * format once, measures each placeholder and passes its exact characters to the next value, which
 * formats itself by the type it holds. A mismatch between placeholder and value type therefore
 * changes the notation but never misreads an argument.
 */
#include "services/TextFill.h"

#include <cstdio>

namespace {

// The length of the placeholder at `at` ("%" flags width precision length conversion); 0 when
// none stands there.
std::size_t placeholderLength(std::string_view text, std::size_t at) {
    std::size_t p = at + 1;
    while (p < text.size() && std::string_view("-+ #0").find(text[p]) != std::string_view::npos) ++p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    }
    while (p < text.size() && (text[p] == 'l' || text[p] == 'h')) ++p;
    // The length runs from "%" through the conversion letter: 5 for "%.2lf".
    if (p < text.size() && std::string_view("diuxXfFeEgGs").find(text[p]) != std::string_view::npos) return p + 1 - at;
    return 0;
}

}  // namespace

std::string FillValue::written(std::string_view spec) const {
    if (const auto* text = std::get_if<std::string>(&m_value)) return *text;
    const char conversion = spec.back();
    std::string form(spec.substr(0, spec.size() - 1));
    // The length modifiers of the text are removed because the stored type decides: "%lu" becomes
    // "%" and is completed to "%lld" below.
    std::erase_if(form, [](char c) { return c == 'l' || c == 'h'; });
    char out[512];
    if (const auto* number = std::get_if<double>(&m_value)) {
        // A double under an integer or text conversion falls back to 'g', so 2.5 for "%d" gives
        // "2.5".
        const bool floating = std::string_view("fFeEgG").find(conversion) != std::string_view::npos;
        std::snprintf(out, sizeof out, (form + (floating ? conversion : 'g')).c_str(), *number);
        return out;
    }
    const auto whole = std::get<std::int64_t>(m_value);
    if (std::string_view("xX").find(conversion) != std::string_view::npos)
        std::snprintf(out, sizeof out, (form + "ll" + conversion).c_str(), static_cast<unsigned long long>(whole));
    else if (std::string_view("fFeEgG").find(conversion) != std::string_view::npos)
        std::snprintf(out, sizeof out, (form + conversion).c_str(), static_cast<double>(whole));
    else
        std::snprintf(out, sizeof out, (form + "lld").c_str(), static_cast<long long>(whole));
    return out;
}

std::string fillText(std::string_view format, std::initializer_list<FillValue> values) {
    std::string out;
    const FillValue* next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        const std::size_t length = placeholderLength(format, i);
        // Only the "%" is copied here; the characters behind it follow as ordinary text in the
        // next rounds.
        if (length == 0 || next == values.end()) {
            out += format[i];
            continue;
        }
        out += (next++)->written(format.substr(i, length));
        // The loop's own ++i supplies the last step past the placeholder.
        i += length - 1;
    }
    return out;
}
