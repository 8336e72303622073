// One rule in every two-point and gradient calibration: two points at (nearly) the same raw value,
// or a gradient of the wrong sign, are refused with a message and nothing is written; Apply says
// what it wrote. The same table of point pairs goes through each calibration.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/ScriptedAdapter.h"
#include "devices/kit/TempCalibration.h"
#include "devices/kit/TransCalibration.h"
#include "fishtank/TwoPointCalibration.h"
#include "services/ZynLanguageFormatter.h"
#include "support/ScriptedMessageBox.h"

using Verdict = calib::TwoPointLine::Verdict;

namespace {

struct Case {
    const char* what;
    double raw1, reference1, raw2, reference2;
    // Expected result of twoPointLine. A small gap between the raw values is reported before a
    // wrong sign: 300.9 to 299.6 falls while the reference rises, yet gives SameRaw. Exactly equal
    // raw values, like equal references, give ZeroGradient instead.
    Verdict verdict;
};

// raw1 and raw2 in digits; the transmissions have 0 % at the offset (raw1) and 100 % at raw2.
const Case kCases[] = {
    {"the probe held 15 and 25 degrees at 300.9 and 299.6 digits", 300.9, 15, 299.6, 25, Verdict::SameRaw},
    {"the probe held 15 and 25 degrees at 300.0 and 301.2 digits", 300.0, 15, 301.2, 25, Verdict::SameRaw},
    {"the tank held 300 and 600 l/h at 378 and 379 digits", 378, 300, 379, 600, Verdict::SameRaw},
    {"a sound temperature line", 1000, 20, 1500, 45, Verdict::Ok},
    {"the raw value fell while the temperature rose", 1500, 20, 1000, 45, Verdict::WrongSign},
    {"the same raw value twice", 400, 20, 400, 30, Verdict::ZeroGradient},
    {"the same reference twice", 400, 20, 600, 20, Verdict::ZeroGradient},
    {"water less than a digit above the covered window", 0, 0, 0.5, 100, Verdict::SameRaw},
    {"water below the covered window", 0, 0, -50, 100, Verdict::WrongSign},
    {"a sound transmission", 0, 0, 97, 100, Verdict::Ok},
};

// Picks the cases that start at raw 0 with 0 % and end at 100 %, which are those with raw2 of 0.5,
// -50 and 97. Exact comparison works because the table holds these numbers as literals.
bool isTransmission(const Case& c) { return c.raw1 == 0 && c.reference1 == 0 && c.reference2 == 100; }

bool sentWith(const ScriptedAdapter& a, const std::string& prefix) {
    // rfind with position 0 matches only at the start of the string. Prefixes passed with a
    // trailing space find writes, which carry a value, and not the bare read command.
    return std::any_of(a.sent.begin(), a.sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

// The raw value travels negated in the first field after C4, so 97 is sent as -97 and -50 as a
// positive 50.
std::string c4Line(double raw) { return "555 C1 45000 C4 " + instrcmd::number(-raw, 2) + " -0 -1 -1 -1 -1 -1 -1"; }

class CalibrationRuleTest : public ::testing::Test {
protected:
    // The formatter is a shared instance; destroying it keeps one test's language state out of the
    // next.
    void TearDown() override { ZynLanguageFormatter::destroyInstance(); }
};

}  // namespace

TEST_F(CalibrationRuleTest, EveryCalibrationRefusesPointsWithoutASoundLineAndSaysWhatApplyWrote) {
    const std::string sameRaw = "Error: both points have (nearly) the same raw value";
    const std::string wrongSign = "Error: the new gradient has the wrong sign";
    const auto expectedText = [&](Verdict v, const std::string& zero) {
        // The zero gradient wording is supplied by the caller. The transmission cases never reach
        // that verdict, so they simply pass sameRaw.
        return v == Verdict::SameRaw ? sameRaw : v == Verdict::WrongSign ? wrongSign : zero;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Once its verdict matches the table, this line is the yardstick for the models below:
        // each must accept or refuse the points just as line.ok() says.
        const calib::TwoPointLine line = calib::twoPointLine(c.raw1, c.reference1, c.raw2, c.reference2);
        EXPECT_EQ(line.verdict, c.verdict);
        if (line.ok()) {
            // The line has the form (raw - offset) x gradient and must pass through both points.
            // For 1000/20 and 1500/45 the gradient is 25 / 500 = 0.05 and the offset 600, giving
            // 400 x 0.05 = 20 and 900 x 0.05 = 45.
            EXPECT_NEAR((c.raw1 - line.offset) * line.gradient, c.reference1, 1e-9);
            EXPECT_NEAR((c.raw2 - line.offset) * line.gradient, c.reference2, 1e-9);
        }

        // The probe's sample temperature: raw = temperature / 0.1 + 0 on the probe's side.
        {
            ScriptedAdapter probe;
            double temperature = 0.0;
            std::string offset = "0", gradient = "0.1";
            probe.respond = [&](const std::string& cmd) -> std::vector<std::string> {
                if (cmd == "134 465") return {"135 465 " + offset};
                if (cmd == "134 466") return {"135 466 " + gradient};
                if (cmd == "146 5") return {"147 5 " + instrcmd::number(temperature, 2)};
                // Written values are stored as text, without the eight characters of the command,
                // and returned by later reads. That lets the model find its new values when it
                // checks them.
                if (cmd.rfind("134 465 ", 0) == 0) offset = cmd.substr(8);
                if (cmd.rfind("134 466 ", 0) == 0) gradient = cmd.substr(8);
                return {};
            };
            KVFTempCalibModel model(&probe);
            model.init();
            // With offset 0 and gradient 0.1 the model gets the raw value back as temperature /
            // 0.1: 300.9 digits are sent as 30.09. Two decimals are enough for every raw value in
            // the table.
            temperature = c.raw1 / 10.0;
            // The tick fetches the new temperature, so it has to come between setting it and
            // holding the point.
            model.tick();
            ASSERT_TRUE(model.holdPoint(1, instrcmd::number(c.reference1, 2)));
            temperature = c.raw2 / 10.0;
            model.tick();
            ASSERT_TRUE(model.holdPoint(2, instrcmd::number(c.reference2, 2)));
            EXPECT_EQ(model.applyEnabled(), line.ok());
            // Called even when the button is disabled, so that apply() itself has to refuse bad
            // points.
            model.apply();
            if (line.ok()) {
                EXPECT_EQ(model.hint().rfind("Written: offset ", 0), 0u) << model.hint();
            } else {
                EXPECT_EQ(model.hint().rfind(expectedText(c.verdict, "Error: gradient is zero"), 0), 0u)
                    << model.hint();
                EXPECT_TRUE(model.newGradientText().empty());
                // Neither value may be sent, since a new offset with the old gradient would leave
                // the probe with a mixed line.
                EXPECT_FALSE(sentWith(probe, "134 465 ") || sentWith(probe, "134 466 "));
            }
        }

        // The fish tank's temperature and flow rate: Apply takes nothing over.
        {
            // Offset 120 and gradient 2 are the values in use, and must still be there after a
            // refusal.
            TwoPointCalibrationModel model(10.0, 120.0, 2.0);
            model.setRawValue(c.raw1);
            (void)model.setPoint(0, c.reference1);
            EXPECT_EQ(model.refusalText("Error: gradient is zero"), "");  // one point says nothing yet
            model.setRawValue(c.raw2);
            (void)model.setPoint(1, c.reference2);
            // Read before apply(), so the refusal is known from the points alone.
            const std::string refusal = model.refusalText("Error: gradient is zero");
            EXPECT_EQ(model.apply(), line.ok());
            if (line.ok()) {
                EXPECT_EQ(refusal, "");
                EXPECT_DOUBLE_EQ(model.getGradient(), line.gradient);
            } else {
                EXPECT_EQ(refusal.rfind(expectedText(c.verdict, "Error: gradient is zero"), 0), 0u) << refusal;
                EXPECT_EQ(model.getOffset(), 120.0);
                EXPECT_EQ(model.getGradient(), 2.0);
            }
        }

        // The two remaining calibrations take their first point as 0 % at the offset, which the
        // other cases do not describe.
        if (!isTransmission(c)) continue;

        // The probe's transmission: offset in use raw1, ultrafiltrated water raw2.
        {
            testsupport::ScriptedMessageBox messages({platform::MessageAnswer::Ok});
            ScriptedAdapter probe;
            probe.respond = [&](const std::string& cmd) -> std::vector<std::string> {
                if (cmd == "134 19") return {"135 19 " + instrcmd::number(c.raw1, 2)};
                if (cmd == "134 21") return {"135 21 0.3"};
                if (cmd == "000") return {"001"};
                if (cmd == "134 39" || cmd == "134 42" || cmd == "134 28") return {"135 " + cmd.substr(4) + " 10"};
                if (cmd == "140 1 1") return {c4Line(c.raw2)};
                // The reply echoes the value just written, after cutting the seven characters of
                // the command. The plain read above goes on answering 0.3.
                if (cmd.rfind("134 21 ", 0) == 0) return {"135 21 " + cmd.substr(7)};
                return {};
            };
            KVFTransCalibModel trans(&probe);
            trans.init();
            EXPECT_FALSE(trans.applyGradientEnabled());
            ASSERT_TRUE(trans.startGradient());
            EXPECT_FALSE(trans.applyGradientEnabled());  // nothing measured yet
            trans.tick();
            EXPECT_EQ(trans.applyGradientEnabled(), line.ok());
            EXPECT_EQ(trans.applyGradient(), line.ok());
            if (line.ok()) {
                // For raw2 = 97 the gradient is 100 / 97, about 1.0309.
                EXPECT_EQ(trans.message(), "Written: gradient " + calib::shown(line.gradient, 4));
            } else {
                EXPECT_EQ(trans.message().rfind(expectedText(c.verdict, sameRaw), 0), 0u) << trans.message();
                EXPECT_FALSE(sentWith(probe, "134 21 "));
            }
        }

        // The analysers' transmission gradients: ten measurements, every LED at raw2.
        {
            testsupport::ScriptedMessageBox messages({platform::MessageAnswer::Ok});
            ScriptedAdapter analyser;
            analyser.respond = [&](const std::string& cmd) -> std::vector<std::string> {
                if (cmd == "140 0 0 1 0 4") {
                    std::string values;
                    // All eight LEDs get the same value, so a difference between them below comes
                    // from the model and not from the data.
                    for (int l = 0; l < 8; ++l) values += " " + instrcmd::number(-c.raw2, 2);
                    return {"555 C9" + values};
                }
                return calibrationPreparation(cmd);
            };
            CSensorTransCalibModel trans(&analyser, nullptr, false);
            trans.init();
            ASSERT_TRUE(trans.start());
            // The limit of 100 ticks turns a calibration that never returns to state 0 into a
            // failed check instead of an endless loop.
            for (int i = 0; i < 100 && trans.state() != 0; ++i) trans.tick();
            EXPECT_EQ(trans.measurement(), 10);
            EXPECT_EQ(trans.buttons().applyEnabled, line.ok());
            EXPECT_EQ(trans.gradientRefused(3), !line.ok());
            // Its raw value is as bad as that of LED 3 in the refused cases, but it is not judged.
            EXPECT_FALSE(trans.gradientRefused(5));  // no UV LED
            if (!line.ok()) {
                EXPECT_EQ(trans.refusalText().rfind("LED 3: " + expectedText(c.verdict, sameRaw), 0), 0u)
                    << trans.refusalText();
            }
        }
    }
}

TEST_F(CalibrationRuleTest, AProbeThatKeepsItsOldValuesIsNotReportedAsWritten) {
    ScriptedAdapter probe;
    double temperature = 20.0;
    // The reads are fixed at offset 100 and gradient 0.05. By the same relation as above, 20
    // degrees are 20 / 0.05 + 100 = 500 digits and 30 degrees are 700.
    probe.respond = [&](const std::string& cmd) -> std::vector<std::string> {
        if (cmd == "134 465") return {"135 465 100"};
        if (cmd == "134 466") return {"135 466 0.05"};
        if (cmd == "146 5") return {"147 5 " + instrcmd::number(temperature, 2)};
        return {};  // writes are answered by nothing and change nothing
    };
    KVFTempCalibModel model(&probe);
    model.init();
    model.tick();
    ASSERT_TRUE(model.holdPoint(1, "20"));
    temperature = 30.0;
    model.tick();
    ASSERT_TRUE(model.holdPoint(2, "35"));
    // The points 500/20 and 700/35 give a sound gradient of 15 / 200 = 0.075, so nothing is
    // refused beforehand.
    ASSERT_TRUE(model.applyEnabled());
    model.apply();
    // The write did go out, so the error comes from comparing the values read back, not from a
    // refusal of the points.
    EXPECT_TRUE(sentWith(probe, "134 466 "));
    EXPECT_EQ(model.hint(), "Error: the instrument did not take the new values; it holds offset 100, gradient 0.050000");
}
