#pragma once
// What the calibration dialogs share: reading the numbers of an answer line, typed numbers, the
// rule of two-point calibrations and the buttons of a measuring dialog (their dialogue with the
// instrument: CalibrationDialogue.h).
//
// Numbers of answers are read in the C number format; a decimal comma (an answer converted
// for a comma locale) is read as a point. A text that is no number ends the reading, it never
// throws.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/kit/InstrumentCommands.h"
#include "services/TypedNumber.h"

class CLegacyConnectionAdapterInterface;
class KVFParameterModel;

namespace calib {

// Up to `max` numbers separated by blanks, as "%lf %lf ..." reads them.
std::vector<double> scanNumbers(std::string_view text, std::size_t max);
// Up to `max` whole numbers, as "%d %d ..." reads them: a number followed by other characters
// ("0.5") ends the reading after its whole part.
std::vector<long> scanIntegers(std::string_view text, std::size_t max);
// The `count` numbers that follow the field `token` (read from `skip` characters after its
// start); nothing when the field is missing or fewer numbers follow.
std::optional<std::vector<double>> fieldNumbers(std::string_view line, std::string_view token, std::size_t skip,
                                                std::size_t count);
// The value as "%.*lf" writes it, as a window shows it: the decimal sign of the program's
// language ("12,50" in German), whatever the system's locale; no grouping.
std::string shown(double value, int decimals);
// Typed numbers and their refusal by the field's name are the program's one reading of what a
// person types (services/TypedNumber.h).
using typednum::kTextNotANumber;
using typednum::notANumberText;
using typednum::TypedNumber;
using typednum::userInput;
// A finite number, or `otherwise`.
inline double finiteOr(double value, double otherwise) { return value - value == 0.0 ? value : otherwise; }
// The whole part of a number (toward zero); 0 for one that is not finite.
inline long whole(double value) { return static_cast<long>(std::trunc(finiteOr(value, 0.0))); }

// A parameter of the model as a number; `otherwise` when the model lacks it or it is no number.
double parameter(KVFParameterModel* model, const std::string& name, double otherwise = 0.0);
// Whether the model holds the parameter.
bool hasParameter(KVFParameterModel* model, const std::string& name);
// Writes the values into a fresh value table of the model and saves it; a name the model does
// not hold is logged (by `who`) and passed over. False when the model refused the table.
bool writeParameters(KVFParameterModel& model, const std::vector<std::pair<std::string, double>>& values,
                     const std::string& who);

// --- the rule of every two-point and gradient calibration ------------------------------------------
//
// A calibration relates a raw reading (digits) to its quantity by value = (raw - offset) x gradient.
// The readings of these instruments rise with their quantity, so a gradient is positive. Two points
// whose raw values are (nearly) the same make the gradient a division by almost nothing: the sensor
// did not follow the reference. A calibration with such a fault is refused with its message and
// nothing is written.

// Raw values count as (nearly) the same when they differ by less than one digit or by less than
// this share of the larger of them.
inline constexpr double kSameRawShare = 0.01;

// The texts of the rule and of what Apply wrote.
inline constexpr std::uint32_t kTextSameRaw = 33760;          // both points (nearly) the same raw value
inline constexpr std::uint32_t kTextWrongSign = 33761;        // the gradient has the wrong sign
inline constexpr std::uint32_t kTextWritten = 33762;          // "Written: offset %s, gradient %s"
inline constexpr std::uint32_t kTextWrittenOffset = 33763;    // "Written: offset %s"
inline constexpr std::uint32_t kTextWrittenGradient = 33764;  // "Written: gradient %s"
inline constexpr std::uint32_t kTextNotTaken = 33765;         // the instrument holds other values
inline constexpr std::uint32_t kTextGradientsWritten = 33766; // "Transmission gradients written: %s"
inline constexpr std::uint32_t kTextInUse = 33767;            // "New calibration in use: offset %s, gradient %s"

// The line through two points (raw value, reference value).
struct TwoPointLine {
    enum Verdict {
        Ok,
        ZeroGradient,  // the same reference twice, or exactly the same raw value
        SameRaw,       // raw values (nearly) the same
        WrongSign,     // the raw value fell while the reference rose, or the other way round
    };
    Verdict verdict = ZeroGradient;
    double gradient = 0.0;  // reference units per digit; 0 with ZeroGradient
    double offset = 0.0;    // the raw value at which the line gives 0; 0 with ZeroGradient
    bool ok() const { return verdict == Ok; }
};
TwoPointLine twoPointLine(double raw1, double reference1, double raw2, double reference2);
// The message of a refused line: SameRaw and WrongSign have their own; ZeroGradient gives
// `zeroText` (the dialog's own "Error: gradient is zero"); Ok gives "".
std::string refusalText(const TwoPointLine& line, const std::string& zeroText);

// The buttons of a measuring calibration dialog: Start and Stop (one of them shown), Cancel,
// Apply, and More/Less with the DAC row they show.
struct RunButtons {
    bool startShown = true;
    bool cancelEnabled = true;
    bool applyEnabled = false;
    bool moreEnabled = false;
    bool dacShown = false;
};

// The title of a dialog while it measures: "<title> - Measure in progress".
std::string measuringTitle(const std::string& title, bool measuring);

}  // namespace calib
