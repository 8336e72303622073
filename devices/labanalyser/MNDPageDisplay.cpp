// What the window shows of the measurement page.
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/labanalyser/MNDPageParts.h"
#include "services/TextFill.h"

namespace {

constexpr std::uint32_t kStrMeasuring = 40111;
constexpr std::uint32_t kStrTransfer = 40110;
// " - waiting for the analyser: %u s", a text of the measurement page (dialog 194).
constexpr std::uint32_t kStrWaitingForAnalyser = 1019409;

}  // namespace

MNDPageDisplay::MNDPageDisplay(const MNDPageCommon& common, const MNDPageTransfers& transfers)
    : m_common(common), m_transfers(transfers) {}

// Starts with the link's own state and replaces it when the sequence or an import has something to
// show. Without a connection the sequence is not looked at; the port being watched is added
// instead.
std::string MNDPageDisplay::statusText() const {
    const DeviceLink& link = m_common.link;
    const ResultRecorder& recorder = m_common.recorder;
    std::string text = link.stateText();
    if (!link.isConnected()) {
        if (const std::string watched = link.watchedPort(); !watched.empty()) text += " (connection lost: " + watched + ")";
        return recorder.withNotice(text);
    }
    using Step = AnalyserSequence::Step;
    const AnalyserSequence& sequence = *m_common.sequence;
    const Step phase = sequence.phase();
    // These two phases count as measuring; any other phase that is not idle, and a running import,
    // shows the transfer text.
    if (phase == Step::Begin || phase == Step::AwaitF) {
        text = instrumentText(kStrMeasuring);
    } else if (!sequence.isIdle() || m_transfers.isImporting()) {
        text = instrumentText(kStrTransfer);
    }
    // Silence is reported from one second on, in whole seconds: 2500 ms shows 2. WaitNext is left
    // out, because the pause between two measurements is no missing answer.
    if (sequence.isMeasuring() && phase != Step::WaitNext && sequence.silentMs() >= 1000)
        text += instrumentTextWith(kStrWaitingForAnalyser, {static_cast<unsigned>(sequence.silentMs() / 1000)});
    return recorder.withNotice(text);
}

// Keeps the phase that phaseText() and phaseProgress() show later; in both of them a running
// import takes precedence over it.
void MNDPageDisplay::showPhase() {
    // A phase without a text of its own leaves the last one shown.
    const AnalyserSequence::Step phase = m_transfers.isImporting() ? AnalyserSequence::Step::Import : m_common.sequence->phase();
    if (!AnalyserSequence::phaseText(phase).empty()) m_shownPhase = phase;
}

std::string MNDPageDisplay::phaseText() const {
    const AnalyserSequence::Step phase = m_transfers.isImporting() ? AnalyserSequence::Step::Import : m_shownPhase;
    std::string text = AnalyserSequence::phaseText(phase);
    // The remaining time is cut to whole seconds, so 90500 ms fills in "90".
    if (phase == AnalyserSequence::Step::WaitNext) text = fillText(text, {std::to_string(m_common.sequence->msUntilNext() / 1000)});
    return text;
}

// The progress comes back through the second argument; it stays 0 if phaseText() sets none.
int MNDPageDisplay::phaseProgress() const {
    int progress = 0;
    (void)AnalyserSequence::phaseText(m_transfers.isImporting() ? AnalyserSequence::Step::Import : m_shownPhase, &progress);
    return progress;
}
