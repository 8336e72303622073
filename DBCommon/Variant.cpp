/*
 * Implements a tagged value: the type tag says which payload member is valid, and a text lives in
 * a reference-counted block, so copying a text value copies only a pointer. The conversions take a
 * pointer to a default; with null they throw on a value that does not fit, otherwise they return
 * the default. Text becomes a double through parseText, which picks the classic or the user's
 * format by m_userFormat. The user's locale is one object shared by the whole process. ParamSet
 * keeps such values by name.
 */
#include "DBCommon/Variant.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"

namespace {
bool userStrToDbl(const std::string& t, double& out);
}

// Immutable shared text of a string Variant.
struct Variant::StrRep {
    // Number of Variants sharing the block. The text is written only in make(), so sharers can
    // read it without a lock.
    std::atomic<std::uint32_t> refs;
    std::size_t len;
    char* data() { return reinterpret_cast<char*>(this + 1); }

    // One allocation holds header, text and a closing zero byte: "abc" takes sizeof(StrRep) + 4
    // bytes. The count starts at 1 for the caller, who must not retain it again.
    static StrRep* make(std::string_view v) {
        void* mem = ::operator new(sizeof(StrRep) + v.size() + 1);
        auto* r = new (mem) StrRep{{1}, v.size()};
        if (!v.empty()) std::memcpy(r->data(), v.data(), v.size());
        r->data()[v.size()] = '\0';
        return r;
    }
};

// The old payload is overwritten without a release, so the value must hold no text on entry. The
// type is set last: if the allocation throws, the value does not claim a text it lacks.
void Variant::setText(std::string_view v) {
    m_u.s = StrRep::make(v);
    m_type = String;
}

void Variant::retain() const noexcept {
    // Relaxed order is enough, because the caller already holds a reference and the block cannot
    // vanish meanwhile.
    if (m_type == String) m_u.s->refs.fetch_add(1, std::memory_order_relaxed);
}

void Variant::release() noexcept {
    if (m_type == String) {
        // The acquire-release order makes the other owners' use of the block finish before the
        // last one frees it.
        if (m_u.s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            m_u.s->~StrRep();
            ::operator delete(m_u.s);
        }
        m_type = Null;
    }
}

// m_userFormat is left alone, so a Variant2 keeps the user's format whatever is assigned to it.
Variant& Variant::operator=(const Variant& o) {
    if (this == &o) return *this;
    o.retain();
    release();
    m_u = o.m_u;
    m_type = o.m_type;
    return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
    // Without this test a self-move would release its own text and end as null.
    if (this == &o) return *this;
    release();
    m_u = o.m_u;
    m_type = o.m_type;
    // The reference has changed hands without counting; a source still marked String would release
    // it a second time.
    o.m_type = Null;
    return *this;
}

// The view points into the shared block and is valid only while some Variant still holds that
// text.
std::string_view Variant::textView() const noexcept {
    if (m_type != String) return {};
    return {m_u.s->data(), m_u.s->len};
}

// Compares without conversion: int 1 differs from 1.0, from true and from "1". The number format
// plays no part.
bool Variant::operator==(const Variant& o) const noexcept {
    if (m_type != o.m_type) return false;
    switch (m_type) {
        case Null: return true;
        case Int:
        case Bool: return m_u.i == o.m_u.i;
        case Double: return m_u.d == o.m_u.d;
        case Char: return m_u.c == o.m_u.c;
        case String: return textView() == o.textView();
    }
    return false;
}

bool Variant::isNumeric() const {
    switch (m_type) {
        case Int: return m_u.i != NoInt;
        case Double: return m_u.d != NoDouble;
        // A text counts as soon as it parses, so the text "999999" is numeric while the int 999999
        // is not.
        case String: {
            double v = 0.0;
            return parseText(v);
        }
        default: return false;
    }
}

namespace {
const char* kNullConv = "Null-Variant kann nicht konvertiert werden.";
const char* kDblToInt = "Double kann nicht sinnvoll in einen Integer konvertiert werden";
const char* kBoolZ = "nur Zahlen {0,1} können in ein Bool konvertiert werden";

// Reads an optional sign and the leading digits and stops at the first other character, so "12.7"
// gives 12.
int atoiClamped(std::string_view t) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        neg = t[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        // Stops before the long long can overflow; the value is then already outside int and gets
        // clamped. "3000000000" ends as 2147483647. The extra 1 leaves room for the exact INT_MIN.
        if (v > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (neg) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

int Variant::toInt(const int* dflt) const {
    switch (m_type) {
        case Int:
        case Bool: return m_u.i;
        case Char: return static_cast<unsigned char>(m_u.c);
        // A double is never cut to an int here, not even a whole one such as 2.0.
        case Double:
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsInt", kDblToInt);
        case String: {
            std::string_view t = textView();
            if (t.empty()) {
                if (dflt) return *dflt;
                YXO_THROW("Variant::getAsInt", "Leersring kann nicht in ein Int konvertiert werden");
            }
            if (t.find_first_not_of("0123456789.-+e") != std::string_view::npos) {
                if (dflt) return *dflt;
                YXO_THROW("Variant::getAsInt", "nicht numerische Zeichen in '" + std::string(t) +
                                                   "': konvertierung zum Int nicht möglich");
            }
            return atoiClamped(t);
        }
        case Null:
        default:
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsInt", kNullConv);
    }
}

int Variant::getAsInt(int dflt) const {
    try {
        return toInt(&dflt);
    } catch (const YXOLiteException&) {
        return dflt;
    }
}

bool Variant::toBool(const bool* dflt) const {
    switch (m_type) {
        case Int:
        case Bool:
            if (m_u.i == 0) return false;
            if (m_u.i == 1) return true;
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsBool", kBoolZ);
        case Double:
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsBool", kDblToInt);
        case String: {
            std::string_view t = textView();
            // Only these exact spellings count; "True" or " 1" goes to the default or throws.
            if (t == "false" || t == "FALSE" || t == "0") return false;
            if (t == "true" || t == "TRUE" || t == "1") return true;
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsBool", std::string(t) + "-> kann nicht in ein Bool konvertiert werden");
        }
        case Char:
        case Null:
        default:
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsBool", kNullConv);
    }
}

bool Variant::getAsBool(bool dflt) const {
    try {
        return toBool(&dflt);
    } catch (const YXOLiteException&) {
        return dflt;
    }
}

double Variant::toDouble(const double* dflt) const {
    switch (m_type) {
        case Int: return m_u.i;
        case Double: return m_u.d;
        case String: return strToDblIntern(dflt);
        case Char: return static_cast<unsigned char>(m_u.c);
        // Unlike toInt, which returns 0 or 1 for a bool, this conversion refuses it.
        case Bool:
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsDouble", "ein Bool kann nicht sinnvoll in einen Double konvertiert werden");
        case Null:
        default:
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsDouble", kNullConv);
    }
}

// The default stands in for null and for a double that is not finite; an empty text is returned as
// it is.
std::string Variant::toString(const std::string* dflt) const {
    switch (m_type) {
        case Int: return intToStrIntern(m_u.i);
        case Double: return dblToStrIntern(dflt);
        case String: return std::string(textView());
        case Bool: return m_u.i != 0 ? "true" : "false";
        case Char: return std::string(1, m_u.c);
        case Null:
        default:
            if (dflt) return *dflt;
            YXO_THROW("Variant::getAsString", "Undefinierter Wert");
    }
}

std::string Variant::getAsString(const std::string& dflt) const {
    try {
        return toString(&dflt);
    } catch (const YXOLiteException&) {
        return dflt;
    }
}

std::string Variant::intToStrIntern(int v) {
    // The longest result, "-2147483648", has 11 characters, so to_chars cannot run out of room. It
    // writes no closing zero, hence the end pointer.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool Variant::classicStrToDbl(std::string_view t, double& out) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
    bool neg = false;
    // The sign is read by hand because from_chars does not accept a leading '+'.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        neg = t[i] == '-';
        ++i;
    }
    // The stream reader accepts no "inf", "nan" or hex forms.
    if (i >= t.size() || !((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) return false;
    double v = 0.0;
    auto r = std::from_chars(t.data() + i, t.data() + t.size(), v, std::chars_format::general);
    // The whole text must be used up, so "1.5 " fails, as does a value out of range such as
    // "1e999". `out` is written only on success.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    out = neg ? -v : v;
    return true;
}

// 15 significant digits hide binary noise, so 0.1 + 0.2 gives "0.3"; the text may therefore not
// read back to the identical double.
std::string Variant::classicDblToStr(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

namespace {
bool userStrToDbl(const std::string& t, double& out) {
    std::istringstream in(t);
    in.imbue(NumberFormats::userLocale());
    in.precision(15);
    double v = 0;
    in >> v;
    // Tested before peek(), which sets the fail bit at the end of the text.
    if (in.fail()) return false;
    if (in.peek() != std::char_traits<char>::eof()) return false;
    out = v;
    return true;
}

std::string userDblToStr(double v) {
    std::ostringstream out;
    out.imbue(NumberFormats::userLocale());
    out.precision(15);
    out << v;
    return out.str();
}
}  // namespace

// With a decimal comma in the user's locale, "1,5" parses for a Variant2 but not for a plain
// Variant.
bool Variant::parseText(double& out) const {
    return m_userFormat ? userStrToDbl(std::string(textView()), out) : classicStrToDbl(textView(), out);
}

double Variant::strToDblIntern(const double* dflt) const {
    std::string_view t = textView();
    double v = 0.0;
    if (parseText(v)) return v;
    if (dflt) return *dflt;
    YXO_THROW(m_userFormat ? "Variant2::strToDblIntern" : "Variant::strToDblIntern",
              "Nicht numerische Zeichen in '" + std::string(t) +
                  "': konvertierung zum Double nicht möglich");
}

std::string Variant::dblToStrIntern(const std::string* dflt) const {
    // Called on a value that is not a double, this formats the absent-number mark and gives
    // "999999".
    double v = m_type == Double ? m_u.d : NoDouble;
    if (!std::isfinite(v)) {
        if (dflt) return *dflt;
        YXO_THROW(m_userFormat ? "Variant2::dblToStrIntern" : "Variant::dblToStrIntern", "NaN");
    }
    return m_userFormat ? userDblToStr(v) : classicDblToStr(v);
}

namespace NumberFormats {
namespace {
std::locale& userLocaleRef() {
    // Created on first use, so initializers of other static objects can already ask for it.
    // Replacing it takes no lock, so that must not overlap with conversions in other threads.
    static std::locale loc = std::locale::classic();
    return loc;
}
}  // namespace

void setUserLocale(const std::locale& loc) { userLocaleRef() = loc; }
const std::locale& userLocale() { return userLocaleRef(); }

std::locale localeFromEnvironment() {
    try {
        // Throws when the environment names a locale the system lacks. The result takes effect
        // only once passed to setUserLocale.
        return std::locale("");
    } catch (const std::exception&) {
        return std::locale::classic();
    }
}
}  // namespace NumberFormats

// A missing name gives null, just like a stored null; contains() tells them apart.
Variant ParamSet::get(const std::string& name, bool quiet) const {
    auto it = m_values.find(name);
    if (it != m_values.end()) return it->second;
    if (!quiet) {
        ZYN_LOG(LoggerInterface::WARN, "ParamSet::get", "unbekannter Parameter: " + name);
    }
    return Variant();
}

// On equal names the value from `other` wins; names found only here stay.
void ParamSet::merge(const ParamSet& other) {
    for (const auto& [name, value] : other.m_values) set(name, value);
}
