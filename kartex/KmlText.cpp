/*
 * Decodes each text as UTF-8 to decide whether it needs converting, then filters and escapes it
 * for XML.
 */
#include "kartex/KmlText.h"

#include "services/Cp1252.h"
#include "services/XmlReader.h"

namespace kmltext {

bool isUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int follow = 0;
        char32_t cp = 0, least = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            follow = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end fails: E2 82 needs two following bytes but has one.
        if (end - p <= follow) return false;
        for (int i = 1; i <= follow; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms and surrogates fail too: C0 AF decodes to 0x2F, below the least value
        // 0x80.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += follow + 1;
    }
    return true;
}

std::string escape(const std::string& text) {
    const std::string utf8 = isUtf8(text) ? text : cp1252::toUtf8(text);
    std::string clean;
    clean.reserve(utf8.size());
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        // Compared unsigned, since bytes from 0x80 up would be negative where char is signed and
        // would be dropped.
        if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r') clean += c;
    }
    return xmlEscape(clean);
}

}  // namespace kmltext
