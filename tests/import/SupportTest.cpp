#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "import/KvfImportOptions.h"
#include "services/TypedNumber.h"
#include "services/ZynLanguageFormatter.h"

namespace {

class RecordingClient : public CKVFFileImportOptionsClientInterface {
public:
    void updateFromModel() override { ++updates; }
    int updates = 0;
};

TEST(KvfImportOptions, ModelTellsItsClientOfChangesOnly) {
    CKVFFileImportOptionsModel model;
    EXPECT_EQ(model.getAirpressureMode(), CKVFFileImportOptionsModel::FromFile);
    EXPECT_EQ(model.getAirpressure(), 1000.0);
    model.setAirpressure(990.0);  // no client yet
    RecordingClient client;
    model.setClient(&client);
    EXPECT_EQ(client.updates, 1);
    model.setAirpressureMode(CKVFFileImportOptionsModel::Fixed);
    model.setAirpressureMode(CKVFFileImportOptionsModel::Fixed);
    model.setAirpressure(985.0);
    model.setAirpressure(985.0);
    EXPECT_EQ(client.updates, 3);
    EXPECT_EQ(model.getAirpressure(), 985.0);
    RecordingClient other;
    model.removeClient(&other);
    model.setAirpressure(980.0);
    EXPECT_EQ(client.updates, 4);
    model.removeClient(&client);
    model.setAirpressure(970.0);
    EXPECT_EQ(client.updates, 4);
}

// The fixed air pressure of an import is a pressure above 0 mbar: a text that is no number, a
// thousand written with the language's grouping sign, and a pressure at or below 0 (-5 was
// stored), are refused by the field's name; the model keeps the pressure it had.
TEST(KvfImportOptions, AnAirPressureAtOrBelowZeroIsRefusedByItsFieldsName) {
    struct Case {
        const char* language;
        const char* typed;
        const char* refusal;  // empty: taken
        double kept;          // the model's pressure after setAirpressure with the typed number
    };
    const Case cases[] = {
        {"English", "-5", "Please enter a number above 0 for \"Air pressure\".", 1000.0},
        {"English", "0", "Please enter a number above 0 for \"Air pressure\".", 1000.0},
        {"English", "-0,0", "Please enter a number above 0 for \"Air pressure\".", 1000.0},
        {"English", "high", "Please enter a number for \"Air pressure\".", 1000.0},
        {"Deutsch", "-5", "Bitte geben Sie für \"Luftdruck\" eine Zahl größer als 0 ein.", 1000.0},
        // A thousand written with the grouping sign of the language is no 1.013 mbar.
        {"Deutsch", "1.013",
         "Luftdruck: \"1.013\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1013, oder 1,013, wenn eine "
         "Dezimalzahl gemeint ist.",
         1000.0},
        {"English", "1,013",
         "Air pressure: \"1,013\" would be read with a thousands separator. Please write it as 1013, or as 1.013 if "
         "a decimal number was meant.",
         1000.0},
        {"Deutsch", "1,013", "", 1.013},
        {"English", "0,5", "", 0.5},
        {"English", " 985 ", "", 985.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " \"" + c.typed + "\"");
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        const bool english = std::string(c.language) == "English";
        EXPECT_EQ(airpressureRefusal(c.typed, english ? "Air pressure:" : "Luftdruck:"), c.refusal);
        EXPECT_EQ(typedAirpressure(c.typed).has_value(), *c.refusal == 0);
        CKVFFileImportOptionsModel model;
        if (const std::optional<double> typed = typednum::userInput(c.typed)) model.setAirpressure(*typed);
        EXPECT_EQ(model.getAirpressure(), c.kept);
    }
    ZynLanguageFormatter::destroyInstance();
}

}  // namespace
