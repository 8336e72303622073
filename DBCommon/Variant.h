#pragma once
// The typed value of every table cell, parameter and setting.
//
// A Variant holds null, an int, a double, a text or a bool. Numbers convert to text and back
// in the classic ("C") format; Variant2 uses the user's number format instead. 999999 and
// 999999.0 mark an absent number (isNumeric is false for them).

#include <cstdint>
#include <locale>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Variant {
public:
    enum Type : std::uint8_t { Null = 0, Int = 1, Double = 2, String = 3, Char = 4, Bool = 5 };
    static constexpr int NoInt = 999999;
    static constexpr double NoDouble = 999999.0;

    Variant() noexcept {}
    Variant(int v) noexcept : m_type(Int) { m_u.i = v; }
    Variant(unsigned int v) noexcept : m_type(Int) { m_u.i = static_cast<int>(v); }
    Variant(bool v) noexcept : m_type(Bool) { m_u.i = v ? 1 : 0; }
    Variant(double v) noexcept : m_type(Double) { m_u.d = v; }
    Variant(const std::string& v) { setText(v); }
    Variant(std::string_view v) { setText(v); }
    Variant(const char* v) { if (v) setText(v); }
    Variant(const Variant& o) : m_u(o.m_u), m_type(o.m_type) { retain(); }
    Variant(Variant&& o) noexcept : m_u(o.m_u), m_type(o.m_type) { o.m_type = Null; }
    ~Variant() { release(); }

    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept;
    Variant& operator=(int v) { reset(); m_type = Int; m_u.i = v; return *this; }
    Variant& operator=(unsigned int v) { return *this = static_cast<int>(v); }
    Variant& operator=(bool v) { reset(); m_type = Bool; m_u.i = v ? 1 : 0; return *this; }
    Variant& operator=(double v) { reset(); m_type = Double; m_u.d = v; return *this; }
    Variant& operator=(const std::string& v) { reset(); setText(v); return *this; }
    Variant& operator=(const char* v) { reset(); if (v) setText(v); return *this; }

    Type getType() const noexcept { return m_type; }
    bool isNull() const noexcept { return m_type == Null; }
    bool isNumeric() const;

    bool operator==(const Variant& o) const noexcept;
    bool operator!=(const Variant& o) const noexcept { return !(*this == o); }

    int getAsInt() const { return toInt(nullptr); }
    int getAsInt(int dflt) const;
    unsigned int getAsUInt() const { return static_cast<unsigned int>(toInt(nullptr)); }
    bool getAsBool() const { return toBool(nullptr); }
    bool getAsBool(bool dflt) const;
    double getAsDouble() const { return toDouble(nullptr); }
    double getAsDouble(double dflt) const { return toDouble(&dflt); }
    std::string getAsString() const { return toString(nullptr); }
    std::string getAsString(const std::string& dflt) const;

    // Raw access to the text without conversion (empty for non-text values).
    std::string_view textView() const noexcept;

    // Text to double and double to text in this value's number format.
    double strToDblIntern(const double* dflt) const;
    std::string dblToStrIntern(const std::string* dflt) const;
    static std::string intToStrIntern(int v);

    // The classic conversions used by Variant, exposed for callers that format numbers.
    static bool classicStrToDbl(std::string_view text, double& out);
    static std::string classicDblToStr(double v);

private:
    struct StrRep;
    union Payload {
        int i;
        double d;
        char c;
        StrRep* s;
    };

    void setText(std::string_view v);
    bool parseText(double& out) const;
    void retain() const noexcept;
    void release() noexcept;
    void reset() noexcept { release(); m_type = Null; m_u.d = 0; }

    int toInt(const int* dflt) const;
    bool toBool(const bool* dflt) const;
    double toDouble(const double* dflt) const;
    std::string toString(const std::string* dflt) const;

    Payload m_u{.d = 0};
    Type m_type = Null;

protected:
    // Variant2 marks itself; the mark is not copied into a plain Variant. Declared after the
    // type so that a cell takes 16 bytes.
    bool m_userFormat = false;

    friend class Variant2;
    friend class PackedCell;
};
static_assert(sizeof(Variant) == 16, "a table cell takes 16 bytes");

// A Variant whose number conversions follow the user's locale (texts a person reads).
class Variant2 : public Variant {
public:
    Variant2() noexcept { m_userFormat = true; }
    Variant2(const Variant& v) : Variant(v) { m_userFormat = true; }
    Variant2(const Variant2& v) : Variant(v) { m_userFormat = true; }
    template <typename T>
    Variant2(const T& v) : Variant(v) { m_userFormat = true; }
    Variant2& operator=(const Variant& v) { Variant::operator=(v); return *this; }
    Variant2& operator=(const Variant2& v) { Variant::operator=(v); return *this; }
};

// The number formats of the process, set once during start-up.
namespace NumberFormats {
// The user's locale for Variant2 and UserLocaleConverter; classic until set.
void setUserLocale(const std::locale& loc);
const std::locale& userLocale();
// Builds the user's locale from the environment (LC_ALL, LC_NUMERIC, LANG); classic when it
// cannot be built.
std::locale localeFromEnvironment();
}  // namespace NumberFormats

// Named values ordered by name.
class ParamSet {
public:
    void set(const std::string& name, const Variant& value) { m_values[name] = value; }
    bool remove(const std::string& name) { return m_values.erase(name) > 0; }
    Variant get(const std::string& name, bool quiet = false) const;
    bool contains(const std::string& name) const { return m_values.count(name) > 0; }
    void clear() { m_values.clear(); }
    void merge(const ParamSet& other);
    std::size_t size() const { return m_values.size(); }
    const std::map<std::string, Variant>& values() const { return m_values; }

private:
    std::map<std::string, Variant> m_values;
};

using VariantList = std::vector<Variant>;

// Named values in the order they were appended (parameter lists, raw-data and comment rows).
using NamedValueList = std::vector<std::pair<std::string, Variant>>;
