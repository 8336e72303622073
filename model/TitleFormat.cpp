/*
 * Expands the title fields of a text by scanning for "{" and copying the plain text between fields
 * unchanged. A field is cut at its first "|" and then at the first ":" before that; the lookup's
 * answer decides whether lead, value and tail or the bare default is written. pos marks the end of
 * what has been consumed, so substituted text is not scanned again.
 */
#include "model/TitleFormat.h"

#include "DBCommon/YXOLiteException.h"

namespace {
constexpr const char* kIdentifier = "abcdefghijklmnopqrstuvwxyz_0123456789";
}

std::string expandTitleFields(const std::string& format, const TitleLookup& lookup, const std::string& function) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t open = format.find('{'); open != std::string::npos; open = format.find('{', pos)) {
        out.append(format, pos, open - pos);
        const std::size_t close = format.find('}', open + 1);
        if (close == std::string::npos) YXO_THROW(function, "fehlerhafter Formatstring in Datenbank ('}' fehlt)");
        const std::string field = format.substr(open + 1, close - open - 1);
        const std::size_t bar = field.find('|');
        if (bar == std::string::npos) YXO_THROW(function, "fehlerhafter Formatstring in Datenbank ('|' fehlt)");
        const std::string spec = field.substr(0, bar);
        const std::string dflt = field.substr(bar + 1);
        const std::size_t colon = spec.find(':');
        if (colon == std::string::npos) YXO_THROW(function, "fehlerhafter Formatstring in Datenbank (':' fehlt)");
        const std::string left = spec.substr(0, colon);
        const std::string right = spec.substr(colon + 1);

        // In the spec " (probe:unit)" the last non-identifier character left of the colon is "(",
        // so lead is " (", category "probe", name "unit" and tail ")".
        const std::size_t k = left.find_last_not_of(kIdentifier);
        std::string lead = k == std::string::npos ? std::string() : left.substr(0, k + 1);
        const std::string category = k == std::string::npos ? left : left.substr(k + 1);
        const std::size_t m = right.find_first_not_of(kIdentifier);
        const std::string name = m == std::string::npos ? right : right.substr(0, m);
        std::string tail = m == std::string::npos ? std::string() : right.substr(m);

        std::string value = lookup(category, name, dflt);
        if (value.empty() || value == "null") {
            value = dflt;
            lead.clear();
            tail.clear();
        }
        out += lead;
        out += value;
        out += tail;
        pos = close + 1;
    }
    out.append(format, pos, std::string::npos);
    // When nothing came out, as for "{a:b|}" without a value, the raw text is returned.
    return out.empty() ? format : out;
}
