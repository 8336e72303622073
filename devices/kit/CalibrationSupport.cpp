/*
 * Turns instrument answers and model parameters into numbers and back, and judges two-point
 * calibrations. The scan functions collect numbers until the text stops being one, and
 * fieldNumbers() adds the search for a field and the demand for a full count. twoPointLine()
 * yields a line with a verdict, which refusalText() turns into the message to show. parameter()
 * and writeParameters() are the reading and writing side of the parameter model.
 */
#include "devices/kit/CalibrationSupport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "import/KVFParameterModel.h"
#include "devices/kit/InstrumentTexts.h"
#include "services/ZynLanguageFormatter.h"

namespace calib {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<double> scanNumbers(std::string_view text, std::size_t max) {
    std::string s(text);
    // Done on a copy, since from_chars knows only the point. A comma therefore separates nothing:
    // "1,5 2" gives 1.5 and 2.
    std::replace(s.begin(), s.end(), ',', '.');
    std::vector<double> out;
    const char* p = s.data();
    const char* end = p + s.size();
    while (out.size() < max) {
        while (p < end && blank(*p)) ++p;
        // from_chars accepts no leading plus sign.
        if (p < end && *p == '+') ++p;
        double v = 0.0;
        auto [next, ec] = std::from_chars(p, end, v);
        // A number too large or too small for a double does not end the reading: from_chars leaves
        // v at 0.0, so 0 takes its place and the numbers after it keep their positions.
        if (next == p || (ec != std::errc() && ec != std::errc::result_out_of_range)) break;
        out.push_back(v);
        p = next;
    }
    return out;
}

std::vector<long> scanIntegers(std::string_view text, std::size_t max) {
    std::vector<long> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (out.size() < max) {
        while (p < end && blank(*p)) ++p;
        if (p < end && *p == '+') ++p;
        long v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        // Unlike in scanNumbers(), a number out of range ends the reading here.
        if (next == p || ec != std::errc()) break;
        out.push_back(v);
        p = next;
    }
    return out;
}

std::optional<std::vector<double>> fieldNumbers(std::string_view line, std::string_view token, std::size_t skip,
                                                std::size_t count) {
    const std::size_t at = line.find(token);
    // substr throws when its start lies beyond the end, so a line cut off inside the field is
    // turned away first.
    if (at == std::string_view::npos || at + skip > line.size()) return std::nullopt;
    std::vector<double> values = scanNumbers(line.substr(at + skip), count);
    if (values.size() < count) return std::nullopt;
    return values;
}

std::string shown(double value, int decimals) {
    std::string text = instrcmd::number(value, decimals);
    // The program's language decides, as for the windows' locale; German writes a comma.
    if (ZynLanguageFormatter::getInstance()->getActiveLanguage() == "Deutsch") std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

TwoPointLine twoPointLine(double raw1, double reference1, double raw2, double reference2) {
    TwoPointLine line;
    // Equal raw values would divide by zero below, and equal references would give gradient 0;
    // both keep the default verdict ZeroGradient.
    if (raw1 == raw2 || reference1 == reference2) return line;
    const double gradient = (reference1 - reference2) / (raw1 - raw2);
    if (!std::isfinite(gradient) || gradient == 0.0) return line;
    line.gradient = gradient;
    // Solves (raw1 - offset) x gradient = reference1. Points 100 -> 0 and 300 -> 50 give gradient
    // 0.25 and offset 100. A line refused further down still carries both values.
    line.offset = raw1 - reference1 / gradient;
    const double difference = std::fabs(raw1 - raw2);
    // Tested before the sign, because between nearly equal readings the sign says little. Raw
    // values 1000 and 1009 differ by 9, less than 1 % of 1009, and count as the same.
    if (difference < 1.0 || difference < kSameRawShare * std::max(std::fabs(raw1), std::fabs(raw2))) {
        line.verdict = TwoPointLine::SameRaw;
    } else if (gradient < 0.0) {
        line.verdict = TwoPointLine::WrongSign;
    } else {
        line.verdict = TwoPointLine::Ok;
    }
    return line;
}

std::string refusalText(const TwoPointLine& line, const std::string& zeroText) {
    switch (line.verdict) {
        case TwoPointLine::Ok: return {};
        case TwoPointLine::ZeroGradient: return zeroText;
        case TwoPointLine::SameRaw: return instrumentText(kTextSameRaw);
        case TwoPointLine::WrongSign: return instrumentText(kTextWrongSign);
    }
    return zeroText;
}

std::string measuringTitle(const std::string& title, bool measuring) {
    return measuring && !title.empty() ? title + " - " + instrumentText(33373) : title;
}

double parameter(KVFParameterModel* model, const std::string& name, double otherwise) {
    if (!model) return otherwise;
    const Variant value = model->getParam(name, true);
    if (value.isNull()) return otherwise;
    return finiteOr(value.getAsDouble(otherwise), otherwise);
}

bool hasParameter(KVFParameterModel* model, const std::string& name) {
    // Tells a parameter stored as 0 from a missing one, which parameter() with its default does
    // not.
    return model && !model->getParam(name, true).isNull();
}

bool writeParameters(KVFParameterModel& model, const std::vector<std::pair<std::string, double>>& values,
                     const std::string& who) {
    std::unique_ptr<DataTable> table = model.getDaObParameterValueList("", 0);
    if (!table) return false;
    for (const auto& [name, value] : values) {
        const int row = table->findRow("Name_CO_ParameterValue", Variant(name), 0);
        if (row == DataTable::notFound) {
            ZYN_LOG(LoggerInterface::WARN, who, "Parameter konnnte nicht gefunden werden: " + name);
            continue;
        }
        table->setValue(row, "Value", Variant(value));
    }
    // The result is that of the save alone: names passed over above do not make it false.
    return model.save(table.get());
}

}  // namespace calib
