/*
 * Checks how Variant, Variant2 and ParamSet convert, compare and store values, down to the exact
 * German error texts. Calls expected to fail run through errorOf, which joins the function name
 * and message of the exception into one string, so both are compared at once. The tests build
 * their own values and do not depend on each other's order. The Variant2 test also changes a
 * shared setting, the user locale in NumberFormats, and puts the classic locale in place at its
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>

#include "DBCommon/Variant.h"
#include "DBCommon/YXOLiteException.h"
#include "support/CaptureStdout.h"

namespace {

// Catches YXOLiteException alone; another exception type passes through and fails the test. A call
// that does not throw yields "no error", which then shows up in the failed comparison.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const YXOLiteException& e) {
        return e.getFunction() + "|" + e.what();
    }
    return "no error";
}

TEST(Variant, NullConversions) {
    Variant v;
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.getAsString("null"), "null");
    // Without a fallback argument a null value throws; with one, as in getAsInt(7), the fallback
    // comes back.
    EXPECT_EQ(errorOf([&] { v.getAsString(); }), "Variant::getAsString|Undefinierter Wert");
    EXPECT_EQ(v.getAsInt(7), 7);
    EXPECT_EQ(errorOf([&] { v.getAsInt(); }), "Variant::getAsInt|Null-Variant kann nicht konvertiert werden.");
    EXPECT_EQ(errorOf([&] { v.getAsDouble(); }), "Variant::getAsDouble|Null-Variant kann nicht konvertiert werden.");
    EXPECT_DOUBLE_EQ(v.getAsDouble(2.5), 2.5);
    // The cast selects the const char* constructor; a null pointer must become a null Variant, not
    // an empty text.
    EXPECT_TRUE(Variant(static_cast<const char*>(nullptr)).isNull());
}

TEST(Variant, IsNumericTreatsTheMarkersAsAbsent) {
    EXPECT_FALSE(Variant(999999).isNumeric());
    EXPECT_FALSE(Variant(999999.0).isNumeric());
    // The marker 999999 counts as absent when stored as int or double, but the same digits as text
    // are an ordinary number.
    EXPECT_TRUE(Variant("999999").isNumeric());
    EXPECT_TRUE(Variant(0).isNumeric());
    EXPECT_FALSE(Variant(true).isNumeric());
    EXPECT_FALSE(Variant().isNumeric());
    EXPECT_TRUE(Variant(std::nan("")).isNumeric());
}

// In asInt, "T" expects the error for non-numeric characters and "E" the one for an empty string;
// other entries are the expected number.
struct TextCase {
    const char* text;
    const char* asInt;     // value or the error function|message prefix
    const char* asDouble;  // value or "P"
};

TEST(Variant, TextConversions) {
    // The int and double conversions follow different rules. "1e3" is 1 as int, which stops at the
    // e, but 1000 as double; "-" is 0 as int but refused as double; " 5" is refused as int but
    // read as double. An int that is too large is clamped to 2147483647.
    const TextCase cases[] = {
        {"12.7", "12", "12.7"},
        {"1e3", "1", "1000"},
        {"-", "0", "P"},
        {" 5", "T", "5"},
        {"5 ", "T", "P"},
        {"", "E", "P"},
        {"1,5", "T", "P"},
        {"abc", "T", "P"},
        {"+7", "7", "7"},
        {"inf", "T", "P"},
        {"99999999999", "2147483647", "99999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Variant v(c.text);
        std::string i = errorOf([&] { v.getAsInt(); });
        if (std::string(c.asInt) == "T") {
            EXPECT_EQ(i, std::string("Variant::getAsInt|nicht numerische Zeichen in '") + c.text +
                             "': konvertierung zum Int nicht möglich");
        } else if (std::string(c.asInt) == "E") {
            EXPECT_EQ(i, "Variant::getAsInt|Leersring kann nicht in ein Int konvertiert werden");
        } else {
            EXPECT_EQ(v.getAsInt(), std::stoll(c.asInt));
        }
        if (std::string(c.asDouble) == "P") {
            EXPECT_EQ(errorOf([&] { v.getAsDouble(); }),
                      std::string("Variant::strToDblIntern|Nicht numerische Zeichen in '") + c.text +
                          "': konvertierung zum Double nicht möglich");
            // isNumeric follows the double conversion, not the int one: "-" is not numeric
            // although getAsInt gives 0, and " 5" is numeric although getAsInt throws.
            EXPECT_FALSE(v.isNumeric());
        } else {
            EXPECT_DOUBLE_EQ(v.getAsDouble(), std::stod(c.asDouble));
            EXPECT_TRUE(v.isNumeric());
        }
    }
}

TEST(Variant, BoolRules) {
    Variant t(true);
    EXPECT_EQ(t.getAsInt(), 1);
    EXPECT_EQ(t.getAsString(), "true");
    EXPECT_EQ(Variant(false).getAsString(), "false");
    EXPECT_EQ(errorOf([&] { t.getAsDouble(); }),
              "Variant::getAsDouble|ein Bool kann nicht sinnvoll in einen Double konvertiert werden");
    EXPECT_EQ(errorOf([] { Variant(2).getAsBool(); }),
              "Variant::getAsBool|nur Zahlen {0,1} können in ein Bool konvertiert werden");
    EXPECT_EQ(errorOf([] { Variant(2.0).getAsBool(); }),
              "Variant::getAsBool|Double kann nicht sinnvoll in einen Integer konvertiert werden");
    EXPECT_EQ(errorOf([] { Variant("True").getAsBool(); }),
              "Variant::getAsBool|True-> kann nicht in ein Bool konvertiert werden");
    // Besides the digits, only all-lower and all-upper spellings are tested as valid; the mixed
    // "True" above is refused.
    for (const char* f : {"false", "FALSE", "0"}) EXPECT_FALSE(Variant(f).getAsBool());
    for (const char* tr : {"true", "TRUE", "1"}) EXPECT_TRUE(Variant(tr).getAsBool());
    // The fallback also covers text that cannot be converted, not just null.
    EXPECT_TRUE(Variant("yes").getAsBool(true));
}

TEST(Variant, DoubleToText) {
    EXPECT_EQ(Variant(0.1).getAsString(), "0.1");
    // Fifteen significant digits are written, enough for 0.1 to come out as "0.1" without rounding
    // noise.
    EXPECT_EQ(Variant(1.0 / 3.0).getAsString(), "0.333333333333333");
    EXPECT_EQ(Variant(1e20).getAsString(), "1e+20");
    EXPECT_EQ(Variant(-2.5).getAsString(), "-2.5");
    EXPECT_EQ(Variant(42).getAsString(), "42");
    EXPECT_EQ(Variant(-42).getAsString(), "-42");
    Variant nan(std::nan(""));
    EXPECT_EQ(errorOf([&] { nan.getAsString(); }), "Variant::dblToStrIntern|NaN");
    // With a fallback, NaN and infinity return it instead of throwing.
    EXPECT_EQ(nan.getAsString("null"), "null");
    EXPECT_EQ(Variant(std::numeric_limits<double>::infinity()).getAsString("x"), "x");
    EXPECT_EQ(errorOf([] { Variant(2.0).getAsInt(); }),
              "Variant::getAsInt|Double kann nicht sinnvoll in einen Integer konvertiert werden");
}

TEST(Variant, EqualityNeedsTheSameType) {
    EXPECT_NE(Variant(1), Variant(true));
    EXPECT_NE(Variant(1), Variant(1.0));
    EXPECT_EQ(Variant("a"), Variant(std::string("a")));
    EXPECT_EQ(Variant(), Variant());
    // NaN differs from itself, as in ordinary floating-point comparison, while two null values
    // above are equal.
    EXPECT_NE(Variant(std::nan("")), Variant(std::nan("")));
    Variant a("x");
    Variant b = a;
    // Assigning to the copy must leave the original text untouched, so the two may not share a
    // changeable buffer.
    b = "y";
    EXPECT_EQ(a.getAsString(), "x");
    // The reference makes the next line a self-assignment, which must not lose the text.
    const Variant& same = a;
    a = same;
    EXPECT_EQ(a.getAsString(), "x");
}

TEST(Variant, UnsignedKeepsTheBitPattern) {
    Variant v(0xFFFFFFFFu);
    // All 32 bits set read as -1 when signed; 3000000000, above the largest int, must likewise
    // survive the round trip.
    EXPECT_EQ(v.getAsInt(), -1);
    EXPECT_EQ(v.getAsUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(Variant(3000000000u).getAsUInt(), 3000000000u);
}

// A locale with a decimal comma, without relying on installed system locales.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // An empty grouping means no thousands separators are inserted on output.
    std::string do_grouping() const override { return ""; }
};

TEST(Variant2, UsesTheUserFormat) {
    // The locale takes ownership of the new facet, so it must not be deleted here.
    NumberFormats::setUserLocale(std::locale(std::locale::classic(), new CommaPunct));
    Variant2 v(std::string("1,5"));
    EXPECT_DOUBLE_EQ(v.getAsDouble(), 1.5);
    EXPECT_TRUE(v.isNumeric());
    EXPECT_EQ(errorOf([] { Variant("1,5").getAsDouble(); }),
              "Variant::strToDblIntern|Nicht numerische Zeichen in '1,5': konvertierung zum Double nicht möglich");
    Variant2 d;
    // Assigning a plain Variant takes over the value, yet d still formats it with the user's
    // comma.
    d = Variant(2.25);
    EXPECT_EQ(d.getAsString(), "2,25");
    // Copied into a plain Variant, the value converts classically again.
    Variant plain = d;
    EXPECT_EQ(plain.getAsString(), "2.25");
    // The user locale is shared by the whole test program, so it is reset for tests that run
    // later.
    NumberFormats::setUserLocale(std::locale::classic());
}

TEST(ParamSet, GetSetMerge) {
    ParamSet p;
    p.set("b", Variant(1));
    p.set("a", Variant("x"));
    p.set("b", Variant(2));
    EXPECT_EQ(p.get("b").getAsInt(), 2);
    EXPECT_FALSE(p.remove("zz"));
    EXPECT_TRUE(p.remove("a"));
    ParamSet q;
    q.set("c", Variant(3.5));
    q.set("b", Variant(5));
    // On a clash the merged-in set wins: b goes from 2 to 5, and c is added.
    p.merge(q);
    EXPECT_EQ(p.get("b").getAsInt(), 5);
    EXPECT_DOUBLE_EQ(p.get("c").getAsDouble(), 3.5);

    // Capturing starts here so that the text holds just the output of the two lookups. Both return
    // null, but passing true suppresses the message about the unknown parameter.
    testsupport::CaptureStdout cap;
    EXPECT_TRUE(p.get("missing").isNull());
    EXPECT_TRUE(p.get("missing2", true).isNull());
    std::string out = cap.text();
    EXPECT_NE(out.find("Fkt: ParamSet::get\tMsg: unbekannter Parameter: missing"), std::string::npos);
    EXPECT_EQ(out.find("missing2"), std::string::npos);
}

}  // namespace
