#pragma once
// The logic of the tox-test control dialog and its summary, without widgets: the texts of
// failures and validation warnings, the start lock, the countdown and incubation displays,
// the highlighted parts of the next-step text, the cells and icons of the results list, the
// Hmax line, the comment check and the summary's rows and protocol text.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tox/control/VeqtalerCtrModel.h"

class DeviceSettingInterface;

namespace vqctr {

// Control ids of the dialogs.
enum : int {
    IdStartReason = 1911, IdTabs = 1890, IdComments = 1826, IdResultType = 1887, IdResultTime = 1888, IdResultConc = 1884,
    IdResultTrans = 1885, IdResultGenty = 1886, IdNextStep = 1647, IdStart = 1234, IdHmax = 1891,
    IdAlgaeVolume = 1893, IdProgress = 1898, IdProgressText = 1899, IdCountdown = 1910, IdResults = 1027,
    IdResetSession = 1894, IdParameters = 1000, IdHide = 2, IdOk = 1, IdVolumeEdit = 1893,
    IdSummaryList = 1901, IdExportResults = 1900, IdCommentEditor = 6666,
};
// Commands of the control dialog and of the main window.
enum : int { CmdRefresh = 316, CmdResetSession = 317, CmdEditNextComment = 315, CmdShowPendingMessage = 111,
             CmdHidden = 104, CmdShowControl = 33368, CmdEditParameters = 33465 };

// The icons of the results and summary lists.
enum Icon : int { IconNone = 0, IconValid = 1, IconIncubating = 2, IconToMeasure = 3, IconAboveOne = 4,
                  IconNext = 5, IconInvalid = 6 };

// The text of a failure code of the process ("" for none).
std::string errorText(int code);
// The message of failed sub-measurements from the first and the last failure code.
std::string failedMeasurementMessage(int firstError, int lastError);
// Where the process kept the result of a measurement its database did not take, from the
// values of its report ("refusedfile", "refusederror"); "" when it kept none.
std::string setAsideNotice(const ParamSet& values);
// A message with the set-aside notice after it (when there is one).
std::string withSetAsideNotice(std::string message, const std::string& notice);
// The warnings of the set validation bits, joined; "" when none is set. A reference that
// aborted the test adds its measured inhibition and the requirement.
std::string validationWarnings(const CVeqtalValidationInfo& info);

// Why Start is disabled, for its tip and the line under it: the session is finished, the
// analyser is not connected, no sample is described yet, a measurement runs, or the next step
// is not due yet; "" when none of these holds.
std::string startBlockedReason(CVeqtalerCtrModelInterface& model);

// The texts of the reasons and of the aborting reference's inhibition.
inline constexpr std::uint32_t kTextWaitsForAnalyser = 33771, kTextWaitsForSample = 33772,
                               kTextWaitsForMeasurement = 33773, kTextWaitsForNextStep = 33774,
                               kTextSessionFinished = 33775, kTextInhibitionAtLeast = 33768,
                               kTextInhibitionWithin = 33769, kTextNoInhibition = 33770;
// The texts of a result kept in the refused-lines file beside its database, or only in the log.
inline constexpr std::uint32_t kTextResultKept = 90091, kTextResultOnlyInLog = 90100, kTextResultWithoutDatabase = 90102;
inline constexpr std::uint32_t kTextResultBesideLog = 90163, kTextResultWithoutDatabaseBesideLog = 90164;

// The Start button stays disabled until the clock passed 3 whole seconds from the first
// update after a press.
class StartLock {
public:
    void press() {
        m_locked = true;
        m_timed = false;
    }
    void reset() { m_locked = m_timed = false; }
    // True while locked; `nowSeconds` is the system clock in seconds.
    bool update(std::int64_t nowSeconds);
    bool locked() const { return m_locked; }

private:
    bool m_locked = false;
    bool m_timed = false;
    std::int64_t m_deadline = 0;
};

enum class CountdownColour { None, Red, Yellow, Green };
// The countdown's colour; None hides it (no next task, Start not pressed yet, no step text).
CountdownColour countdownColour(int seconds, bool startPressed, const std::string& nextStepText);
// " 25s" for 25.
std::string countdownText(int seconds);
// The running incubation time since `start` (OLE dates): "59", "1:00".
std::string incubationText(double start, double now);
// An OLE date (local time) as the time text ("%X") or date text ("%x") of the program's language.
std::string formatOleTime(double oleDate);
std::string formatOleDate(double oleDate);

// The parts of the next-step text drawn highlighted: the incubation prefix (bold blue) and the
// number of seconds before the last "s" (bold red); length 0 when there is none.
struct TextSpan {
    int start = 0;
    int length = 0;
};
struct NextStepHighlights {
    TextSpan prefix;
    TextSpan seconds;
};
NextStepHighlights nextStepHighlights(const std::string& text);

// The eleven cells of a results-list row (column 1, the incubation time, empty).
std::vector<std::string> resultCells(const CVeqtalTaskRow& row);
// The icon of a results-list row; `next` is the next task's result id.
int resultIcon(const CVeqtalTaskRow& row, int next, bool incubating);

// "Hmax: <hmax> (<date>)" from the map "ExternalVQParameters" of "vq.xml".
std::string hmaxLine(DeviceSettingInterface* settings);
// Whether a comment text may go into a numeric field: empty, or a number typed with "." or ","
// (services/TypedNumber.h); the refusal names the field (typednum::typedRefusal).
bool acceptsNumericComment(const std::string& text);
// A numeric comment as the sample keeps it: the typed number in the C form ("12.5"); an empty
// text, or one that is no number, as it stands.
std::string storedNumericComment(const std::string& typed);
// A numeric comment as the list shows it: with the decimal sign of the program's language.
std::string shownNumericComment(const std::string& stored);

// --- the summary -------------------------------------------------------------------------------
// The samples shown: those with comments, without the placeholder of the last tab.
int summarySampleCount(CVeqtalerCtrModelInterface& model);
// Whether a sample label ("S3", "P3") names the sample with index `sample` (2 for both).
bool isSampleText(const std::string& text, int sample);
// The last task row of the sample, or an empty row.
CVeqtalTaskRow findSampleRow(const std::vector<CVeqtalTaskRow>& rows, int sample);
int summaryIcon(const CVeqtalTaskRow& row);
struct SummaryRow {
    std::string sample;
    std::string gValue;
    std::vector<std::string> comments;
    int icon = IconInvalid;
};
// The column titles (sample, G, the comment titles of sample 0) and the rows.
std::vector<std::string> summaryColumns(CVeqtalerCtrModelInterface& model);
std::vector<SummaryRow> summaryRows(CVeqtalerCtrModelInterface& model);
// The protocol of the shown samples: the header line, then per sample "\r\n" and its data line.
using ProtocolLine = std::function<std::string(double toxTime)>;
std::string summaryProtocol(CVeqtalerCtrModelInterface& model, const ProtocolLine& header, const ProtocolLine& data);

}  // namespace vqctr
