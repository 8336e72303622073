// Numbers a person types, read by the rule of the program's language: "." and "," both taken as
// the decimal point, except a text that a reader of that language takes for a grouped thousand,
// which is refused with a message that names the field and says how to write the number.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/TypedNumber.h"
#include "services/ZynLanguageFormatter.h"

namespace {

// What a session of one language makes of a typed text: a number, or nothing, refused as a grouped
// thousand or as no number.
struct Reading {
    std::optional<double> value;
    bool grouped = false;
};
const Reading kGrouped{std::nullopt, true};
const Reading kNoNumber{};

struct Typed {
    const char* text;
    Reading german;   // what a German session takes
    Reading english;  // what an English or Chinese session takes
    bool exponent = false;  // only a reader of exponents takes it
};

const Typed kTyped[] = {
    {"0,05", {0.05}, {0.05}},
    {"0.05", {0.05}, {0.05}},
    {"1,5", {1.5}, {1.5}},
    {" 12.25 ", {12.25}, {12.25}},
    {"-3,25", {-3.25}, {-3.25}},
    // A thousand to a reader of the language, and only to that reader.
    {"1.000", kGrouped, {1.0}},
    {"1,000", {1.0}, kGrouped},
    {"1.013", kGrouped, {1.013}},
    {"12.345", kGrouped, {12.345}},
    {"123,456", {123.456}, kGrouped},
    {" -1.000 ", kGrouped, {-1.0}},
    {"+1,000", {1.0}, kGrouped},
    // Followed by a decimal part: a thousand to that reader, no number to the other.
    {"1.000,5", kGrouped, kNoNumber},
    {"1,000.5", kNoNumber, kGrouped},
    {"1.000,", kGrouped, kNoNumber},
    // Followed by an exponent (and a decimal part).
    {"1.000e3", kGrouped, {1000.0}, true},
    {"12.345e-3", kGrouped, {0.012345}, true},
    {"1.000e0", kGrouped, {1.0}, true},
    {"1.000,5e3", kGrouped, kNoNumber, true},
    {"1,000e3", {1000.0}, kGrouped, true},
    {"-1,000E+2", {-100.0}, kGrouped, true},
    {"1,000.25E-1", kNoNumber, kGrouped, true},
    // Plain exponents.
    {"1,5e3", {1500.0}, {1500.0}, true},
    {"1.5e3", {1500.0}, {1500.0}, true},
    {"1.0000e2", {100.0}, {100.0}, true},
    {"1.000e", kNoNumber, kNoNumber, true},  // an exponent without digits
    // Not grouped: a leading 0, four digits before or after the sign, fewer than three after.
    {"0.125", {0.125}, {0.125}},
    {"0,125", {0.125}, {0.125}},
    {"1.0000", {1.0}, {1.0}},
    {"1000.000", {1000.0}, {1000.0}},
    {"1.00", {1.0}, {1.0}},
    {"1000", {1000.0}, {1000.0}},
    // Never numbers.
    {"1.000.000", kNoNumber, kNoNumber},
    {"", kNoNumber, kNoNumber},
    {"abc", kNoNumber, kNoNumber},
};

class TypedNumberTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(GetParam())); }
    void TearDown() override { ZynLanguageFormatter::destroyInstance(); }
    bool german() const { return std::string(GetParam()) == "Deutsch"; }
};

TEST_P(TypedNumberTest, ATypedNumberIsTakenUnlessItReadsAsAGroupedThousand) {
    for (const Typed& t : kTyped) {
        SCOPED_TRACE(std::string("\"") + t.text + "\"");
        const Reading& read = german() ? t.german : t.english;
        const std::optional<double> plain = t.exponent ? std::nullopt : read.value;
        EXPECT_EQ(typednum::userInput(t.text), plain);
        EXPECT_EQ(typednum::userInputWithExponent(t.text), read.value);
        EXPECT_EQ(typednum::groupedThousand(t.text), read.grouped);
        // A number field keeps its last number and refuses the text by the field's name.
        typednum::TypedNumber field{"Air pressure:"};
        field.setValue(7.0);
        field.setText(t.text);
        EXPECT_EQ(field.value, plain.value_or(7.0));
        if (read.grouped) {
            EXPECT_EQ(field.refusal(), typednum::typedRefusal("Air pressure:", t.text));
            EXPECT_EQ(field.refusal().rfind("Air pressure: ", 0), 0u) << field.refusal();
        }
    }
    // Whole numbers take the same rule.
    EXPECT_EQ(typednum::userInteger(german() ? "1.000" : "1,000"), std::nullopt);
    EXPECT_EQ(typednum::userInteger(german() ? "1.000e3" : "1,000e3"), std::nullopt);
    EXPECT_EQ(typednum::userInteger("650,0"), 650);
    EXPECT_EQ(typednum::userInteger("650.5"), std::nullopt);
    EXPECT_EQ(typednum::userInteger("2147483648"), std::nullopt);
}

TEST_P(TypedNumberTest, TheRefusalOfAGroupedThousandSaysHowToWriteIt) {
    if (german()) {
        EXPECT_EQ(typednum::typedRefusal("Luftdruck:", " 1.013 "),
                  "Luftdruck: \"1.013\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1013, oder 1,013, "
                  "wenn eine Dezimalzahl gemeint ist.");
        EXPECT_EQ(typednum::typedRefusal("Luftdruck:", "1.000e3"),
                  "Luftdruck: \"1.000e3\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1000e3, oder 1,000e3, "
                  "wenn eine Dezimalzahl gemeint ist.");
        EXPECT_EQ(typednum::typedRefusal("Luftdruck:", "1.000,5"),
                  "Luftdruck: \"1.000,5\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1000,5.");
        EXPECT_EQ(typednum::typedRefusal("Luftdruck:", "1,0x"), "Bitte geben Sie für \"Luftdruck\" eine Zahl ein.");
    } else {
        EXPECT_EQ(typednum::typedRefusal("Air pressure:", "-12,345"),
                  "Air pressure: \"-12,345\" would be read with a thousands separator. Please write it as -12345, "
                  "or as -12.345 if a decimal number was meant.");
        EXPECT_EQ(typednum::typedRefusal("Air pressure:", "-1,000E+2"),
                  "Air pressure: \"-1,000E+2\" would be read with a thousands separator. Please write it as -1000E+2, "
                  "or as -1.000E+2 if a decimal number was meant.");
        EXPECT_EQ(typednum::typedRefusal("Air pressure:", "1,000.5"),
                  "Air pressure: \"1,000.5\" would be read with a thousands separator. Please write it as 1000.5.");
        EXPECT_EQ(typednum::typedRefusal("Air pressure:", "abc"), "Please enter a number for \"Air pressure\".");
    }
}

TEST_P(TypedNumberTest, AStoredNumberIsShownWithTheDecimalSignOfTheLanguage) {
    const char* point = german() ? "," : ".";
    EXPECT_EQ(typednum::shownText("0.03"), std::string("0") + point + "03");
    EXPECT_EQ(typednum::shownText("12345.6"), std::string("12345") + point + "6");  // never grouped
    EXPECT_EQ(typednum::shownText("1e-05"), "1e-05");
    EXPECT_EQ(typednum::shownText("100"), "100");
    EXPECT_EQ(typednum::shownText("Lake 1.5"), "Lake 1.5");
    EXPECT_EQ(typednum::shownText(""), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, TypedNumberTest, ::testing::Values("Deutsch", "English", "Chinese"));

}  // namespace
