/*
 * Turns the state of the tox-test model into what the dialog shows: messages, the reason a start
 * is blocked, countdown colours, icons, table cells and the summary with its protocol. Apart from
 * StartLock these are free functions without state of their own; they take the model or a row as
 * argument and fetch wording by id from the language formatter. The summary table and the summary
 * protocol both rely on summarySampleCount(), so they cover the same samples.
 */
#include "tox/control/VeqtalerCtrLogic.h"

#include <cmath>
#include <cstdio>

#include "DBCommon/TextHelpers.h"
#include "model/ImportError.h"
#include "model/RefusedResults.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/TextFill.h"
#include "services/TypedNumber.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "tox/process/VqCommands.h"

namespace vqctr {
namespace {

std::string text(std::uint32_t id) { return ZynLanguageFormatter::getInstance()->getString(id, true); }

std::string cell(const Variant& v) { return v.getAsString(std::string()); }

// A number with one decimal and the decimal sign of the program's language.
std::string shownNumber(double value) { return typednum::shownNumber(value, 1); }

// What the reference's inhibition was and what was required of it.
std::string inhibitionText(const CVeqtalValidationInfo::Inhibition& inhibition) {
    // NaN marks a figure as absent: without a measured value there is nothing to quote, and
    // without a tolerance the requirement is worded as a lower bound instead of a range.
    if (std::isnan(inhibition.measured)) return text(kTextNoInhibition);
    if (std::isnan(inhibition.tolerance)) {
        return fillText(text(kTextInhibitionAtLeast), {shownNumber(inhibition.measured), shownNumber(inhibition.required)});
    }
    return fillText(text(kTextInhibitionWithin), {shownNumber(inhibition.measured), shownNumber(inhibition.required),
                                          shownNumber(inhibition.tolerance)});
}

}  // namespace

// Codes in the first group are shown as themselves, 400 as "E400"; others share a worded text. An
// unlisted code gives an empty string, which failedMeasurementMessage() leaves out.
std::string errorText(int code) {
    switch (code) {
        case 1: case 10: case 20: case 100: case 400: case 500: {
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "E%i", code);
            return buffer;
        }
        case 30: case 40: case 600: return text(33284);
        case 50: return text(50003);
        case errorCode(ImportError::DatabaseBusy): return text(40082);
        default: return {};
    }
}

// Compares the texts and not the codes, so errors 30 and 40, which share one wording, add a single
// line, while 10 and 20 add "E10" and "E20".
std::string failedMeasurementMessage(int firstError, int lastError) {
    std::string message = text(33392);
    const std::string a = errorText(firstError);
    const std::string b = errorText(lastError);
    if (!a.empty()) message += "\r\n" + a;
    if (!b.empty() && b != a) message += "\r\n" + b;
    return message;
}

// Picks the wording by where a refused result ended up. No "refusedfile" entry means no notice,
// but an entry with an empty value still counts and selects the texts without a database.
std::string setAsideNotice(const ParamSet& values) {
    if (!values.contains("refusedfile")) return {};
    const std::string file = values.get("refusedfile", true).getAsString("");
    const std::string database = RefusedResults::databaseOf(file);
    // Kept in its file: a file is named and no error was recorded. The cases below have an error
    // or no file, and point to the place beside the log or to the log itself.
    if (!file.empty() && !values.contains("refusederror")) return fillText(text(kTextResultKept), {1, database, file});
    const std::string error = values.contains("refusederror") ? values.get("refusederror", true).getAsString("") : "";
    if (values.contains("refusedbeside")) {
        const std::string beside = values.get("refusedbeside", true).getAsString("");
        if (file.empty()) return fillText(text(kTextResultWithoutDatabaseBesideLog), {1, beside});
        return fillText(text(kTextResultBesideLog), {1, database, file, error, beside});
    }
    const std::string log = getUserDataDir() + "Error.log";
    if (file.empty()) return fillText(text(kTextResultWithoutDatabase), {1, log});
    return fillText(text(kTextResultOnlyInLog), {1, database, file, error, log});
}

std::string withSetAsideNotice(std::string message, const std::string& notice) {
    if (!notice.empty()) message += "\r\n\r\n" + notice;
    return message;
}

std::string validationWarnings(const CVeqtalValidationInfo& info) {
    // The order of this table is the order of the warnings in the message, not the order of the
    // bit values.
    static const std::pair<std::uint32_t, std::uint32_t> bits[] = {
        {VQ_VI_SAMPLE_CONC_HIGH, 40194},  {VQ_VI_SAMPLE_TRANS_LOW, 40195},   {VQ_VI_ALGAE_CONC_HIGH, 40196},
        {VQ_VI_ALGAE_VOLUME_HIGH, 40197}, {VQ_VI_ALGAE_CONC_MISSED, 40198},  {VQ_VI_ALGAE_ACTIVITY_LOW, 40199},
        {VQ_VI_GENTY_DEVIATION, 40202},   {VQ_VI_REF_LOW_INHIBITION, 40200}, {VQ_VI_REF_HIGH_INHIBITION, 40201}};
    std::string joined;
    for (const auto& [bit, id] : bits) {
        if (!info.isSet(bit)) continue;
        if (!joined.empty()) joined += "\r\n\r\n";
        joined += text(id);
        if (bit == VQ_VI_REF_LOW_INHIBITION || bit == VQ_VI_REF_HIGH_INHIBITION)
            joined += "\r\n" + inhibitionText(info.inhibition());
    }
    return joined;
}

// The first reason that applies wins, so the order ranks them: a finished session hides a missing
// analyser, which hides an undescribed sample. An empty string means nothing blocks the start.
std::string startBlockedReason(CVeqtalerCtrModelInterface& model) {
    if (model.isSessionFinished()) return text(kTextSessionFinished);
    if (!model.isConnected()) return text(kTextWaitsForAnalyser);
    // The last tab is the sample still to be described: a described one has a tab after it.
    if (model.getSampleName(1) == "?") return text(kTextWaitsForSample);
    if (!model.isProcessReady()) return text(kTextWaitsForMeasurement);
    const int seconds = model.getSecondsToNextTask();
    // 999999 is not reported as a wait, just as countdownColour() gives it no colour.
    if (seconds > 0 && seconds != 999999) return fillText(text(kTextWaitsForNextStep), {std::to_string(seconds)});
    return {};
}

// The three seconds run from the first update after locking, not from the locking itself. With a
// first update at 100 the deadline is 103: at 102 it still returns true, at 103 it unlocks and
// returns false.
bool StartLock::update(std::int64_t nowSeconds) {
    if (!m_locked) return false;
    if (!m_timed) {
        m_deadline = nowSeconds + 3;
        m_timed = true;
    } else if (m_deadline - nowSeconds <= 0) {
        m_locked = false;
    }
    return m_locked;
}

// 9 seconds and less, overdue negative values included, are red, 10 to 29 yellow, 30 and more
// green.
CountdownColour countdownColour(int seconds, bool startPressed, const std::string& nextStepText) {
    if (seconds == 999999 || !startPressed || nextStepText.empty()) return CountdownColour::None;
    if (seconds < 10) return CountdownColour::Red;
    return seconds < 30 ? CountdownColour::Yellow : CountdownColour::Green;
}

std::string countdownText(int seconds) { return " " + std::to_string(seconds) + "s"; }

std::string incubationText(double start, double now) {
    // OLE dates count days, hence the factor 86400; adding 0.5 rounds to the nearest second. A
    // difference of 59.6 s becomes 60 and shows as "1:00".
    const double elapsed = (now - start) * 86400.0 + 0.5;
    // A start lying after now is shown as 0; converting a negative double to unsigned would be
    // undefined.
    const unsigned seconds = elapsed > 0.0 ? static_cast<unsigned>(elapsed) : 0u;
    char buffer[32];
    if (seconds < 60) {
        std::snprintf(buffer, sizeof buffer, "%u", seconds);
    } else {
        std::snprintf(buffer, sizeof buffer, "%u:%02u", seconds / 60, seconds % 60);
    }
    return buffer;
}

std::string formatOleTime(double oleDate) { return COleDateTimeSafe(oleDate).format("%X"); }
std::string formatOleDate(double oleDate) { return COleDateTimeSafe(oleDate).format("%x"); }

// Returns ranges as start and length in bytes. The prefix is tried in two wordings, the second
// only if the first does not open the text.
NextStepHighlights nextStepHighlights(const std::string& value) {
    NextStepHighlights h;
    std::string prefix = text(33395);
    if (value.rfind(prefix, 0) != 0) prefix = text(33396);
    if (!prefix.empty() && value.rfind(prefix, 0) == 0) h.prefix = {0, static_cast<int>(prefix.size())};
    const std::size_t s = value.rfind('s');
    // Walks back over the digits before the last 's'. In "Next 45s" the 's' is at 7 and j stops on
    // the blank at 4, giving {5, 3}, the digits with their unit. At least one digit is needed, and
    // the number may not open the text.
    if (s != std::string::npos && s > 0) {
        const int k = static_cast<int>(s);
        int j = k - 1;
        while (j > 0 && value[static_cast<std::size_t>(j)] >= '0' && value[static_cast<std::size_t>(j)] <= '9') --j;
        if (j > 0 && j + 1 < k) h.seconds = {j + 1, k - j};
    }
    return h;
}

// The position in the list is the column, so the second cell is kept as an empty placeholder.
std::vector<std::string> resultCells(const CVeqtalTaskRow& row) {
    return {row.time.isNull() ? std::string() : formatOleTime(row.time.getAsDouble(0.0)),
            std::string(),
            row.shortText,
            cell(row.sampleLabel),
            cell(row.gWert),
            cell(row.conc),
            cell(row.genty),
            cell(row.trans),
            cell(row.gentyDiff),
            cell(row.hemmung),
            cell(row.hemmungMittel)};
}

int resultIcon(const CVeqtalTaskRow& row, int next, bool incubating) {
    const int id = static_cast<int>(row.resultId.getAsDouble(-1.0));
    // The next step outranks a result already present. A row without an id falls back to -1, which
    // the test on next keeps from matching when no step is due.
    if (next >= 0 && id == next) return IconNext;
    if (row.hasResult) return row.isValid.getAsBool(false) ? IconValid : IconInvalid;
    if (row.time.isNull()) return IconToMeasure;
    return incubating ? IconIncubating : IconNone;
}

// Without settings or the parameter map the line is still built, with an empty hmax and the
// default date.
std::string hmaxLine(DeviceSettingInterface* settings) {
    std::string hmax;
    double date = 25569.0;
    if (settings && settings->hasVarKeyDataMapParam("ExternalVQParameters")) {
        const ParamSet map = settings->getVarKeyDataMapParam("ExternalVQParameters");
        if (map.contains("hmax")) hmax = map.get("hmax", true).getAsString("??");
        if (map.contains("hmaxdate")) date = map.get("hmaxdate", true).getAsDouble(25569.0);
    }
    const std::string format = text(33398);
    const std::string day = formatOleDate(date);
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format.c_str(), hmax.c_str(), day.c_str());
    return buffer;
}

bool acceptsNumericComment(const std::string& value) {
    return value.empty() || typednum::userInputWithExponent(value).has_value();
}

// Stores a readable number in the Variant's own text form, independent of how it was typed; other
// text, the empty one included, is kept unchanged.
std::string storedNumericComment(const std::string& typed) {
    const std::optional<double> number = typednum::userInputWithExponent(typed);
    return number ? Variant(*number).getAsString() : typed;
}

std::string shownNumericComment(const std::string& stored) { return typednum::shownText(stored); }

// Counts samples up to the first empty comment list and leaves out the last, which is still to be
// described: lists for 0, 1 and 2 give 2. The loop ends only because the model returns an empty
// list past its samples.
int summarySampleCount(CVeqtalerCtrModelInterface& model) {
    unsigned k = 0;
    while (!model.getSampleComments(k).empty()) ++k;
    return k == 0 ? 0 : static_cast<int>(k) - 1;
}

// Compares the first run of digits in the label with the one-based number, so "Probe 3" belongs to
// sample 2 and "10" does not match sample 0. A label without digits yields 0 and matches no
// sample.
bool isSampleText(const std::string& label, int sample) {
    std::size_t i = 0;
    while (i < label.size() && (label[i] < '0' || label[i] > '9')) ++i;
    long long number = 0;
    // The bound stops a long digit run before it can overflow; the value stays below ten thousand
    // million, which long long holds.
    for (; i < label.size() && label[i] >= '0' && label[i] <= '9' && number < 1000000000; ++i) {
        number = number * 10 + (label[i] - '0');
    }
    return number == static_cast<long long>(sample) + 1;
}

CVeqtalTaskRow findSampleRow(const std::vector<CVeqtalTaskRow>& rows, int sample) {
    // Searches from the end, so of several rows for one sample the last in the list counts.
    // "NOMATCH" has no digits and therefore cannot match.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (isSampleText(it->sampleLabel.getAsString("NOMATCH"), sample)) return *it;
    }
    return CVeqtalTaskRow();
}

// The limit is strict: exactly 1.0 still counts as valid, and a missing value shows as invalid.
int summaryIcon(const CVeqtalTaskRow& row) {
    if (row.gWert.isNull()) return IconInvalid;
    return row.gWert.getAsDouble(0.0) > 1.0 ? IconAboveOne : IconValid;
}

// Comment headings come from the first sample alone; summaryRows() takes its column count from the
// same list.
std::vector<std::string> summaryColumns(CVeqtalerCtrModelInterface& model) {
    std::vector<std::string> columns = {text(33376), text(33377)};
    for (const auto& [name, value] : model.getSampleComments(0)) columns.push_back(name);
    return columns;
}

std::vector<SummaryRow> summaryRows(CVeqtalerCtrModelInterface& model) {
    std::vector<SummaryRow> result;
    const int count = summarySampleCount(model);
    const std::size_t commentColumns = model.getSampleComments(0).size();
    const std::vector<CVeqtalTaskRow> rows = model.getTaskRows();
    for (int a = 0; a < count; ++a) {
        const CVeqtalSample::CommentList comments = model.getSampleComments(static_cast<unsigned>(a));
        const CVeqtalTaskRow row = findSampleRow(rows, a);
        SummaryRow out;
        out.sample = cell(row.sampleLabel);
        out.gValue = cell(row.gWert);
        // Comments go under the headings by position, not by name. Extra ones are cut off, and a
        // sample with fewer gets a shorter row.
        for (std::size_t j = 0; j < commentColumns && j < comments.size(); ++j) out.comments.push_back(cell(comments[j].second));
        out.icon = summaryIcon(row);
        result.push_back(std::move(out));
    }
    return result;
}

// The header is taken at the first sample's time, followed by one data line per sample. CR LF
// stands between lines and not after the last; with no countable sample the header remains alone.
std::string summaryProtocol(CVeqtalerCtrModelInterface& model, const ProtocolLine& header, const ProtocolLine& data) {
    const int count = summarySampleCount(model);
    std::string protocol = header(model.getSampleVeqtalDateTime(0));
    for (int i = 0; i < count; ++i) protocol += "\r\n" + data(model.getSampleVeqtalDateTime(static_cast<unsigned>(i)));
    return protocol;
}

}  // namespace vqctr
