/*
 * Builds the command rows that calibrations share and runs them on a connection adapter through a
 * DialogueTable. The table sends and reads through the two functions made by line(), which also
 * drop stale lines and count what a step may read. tick() and takeAnswers() refill that count
 * before the table runs. setRows() has to come before start(), which sends the first row; later
 * ticks carry the run on.
 */
#include "devices/kit/CalibrationDialogue.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/LegacyConnectionAdapter.h"

// The rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace instrcmd;

namespace calib {

namespace {

DialogueRow sendingRow(std::string name, Command command, std::uint32_t timeoutMs, std::string next) {
    return commandRow(std::move(name), [command = std::move(command)] { return command; }, timeoutMs, std::move(next));
}

}  // namespace

// An empty prefix matches any line. The size test comes first because std::equal reads as many
// characters of the line as the prefix has.
bool beginsNoCase(const std::string& line, const std::string& prefix) {
    return line.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), line.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

DialogueRow commandRow(std::string name, std::function<Command()> command, std::uint32_t timeoutMs, std::string next) {
    // Shared by two lambdas: `command` stores the prefix of the command just sent and `expect`
    // compares with it, so a command chosen at send time is matched by its own prefix.
    auto prefix = std::make_shared<std::string>();
    return {.name = std::move(name),
            .command =
                [command = std::move(command), prefix] {
                    Command sent = command();
                    *prefix = sent.answerPrefix;
                    return sent.line;
                },
            .expect = [prefix](const std::string& line) { return beginsNoCase(line, *prefix); },
            .timeoutMs = timeoutMs,
            .next = std::move(next),
            .atOnce = true,
            .readsAtOnce = true};
}

std::vector<DialogueRow> preparationRows(std::string next) {
    return {sendingRow(kHello, hello(), 300, "tuned"), sendingRow("tuned", tuneLeds(), 300000, "confirmed"),
            sendingRow("confirmed", confirmLeds(), 300000, "prepared"),
            sendingRow("prepared", prepareLeds(), 300000, std::move(next))};
}

// The rows write into `dac` by reference, so the array has to outlive them.
std::vector<DialogueRow> ledDacRows(std::array<int, 8>& dac, std::string next) {
    auto alternative = std::make_shared<bool>(false);
    DialogueRow flags = sendingRow("flags", readParameter(Flags), 3000, "dacs");
    flags.onAnswer = [&dac, alternative](const std::string& line) -> DialogueNext {
        // Bit 0x400 of the third integer picks the parameter: 1024 leads to LedDacsAlternative,
        // 1023 to LedDacs. With fewer than three integers "dacsUnread" still sends the read but
        // has no onAnswer, so the zeros stay.
        const auto v = scanIntegers(line, 3);
        *alternative = v.size() == 3 && (v[2] & 0x400);
        if (v.size() == 3) return std::nullopt;
        dac.fill(0);
        return "dacsUnread";
    };
    auto dacs = [alternative] { return readParameter(*alternative ? LedDacsAlternative : LedDacs); };
    DialogueRow read = commandRow("dacs", dacs, 3000, next);
    read.onAnswer = [&dac](const std::string& line) -> DialogueNext {
        const auto v = scanIntegers(line, 10);
        // The first two integers are skipped: v[2] goes to dac[0], v[9] to dac[7]. Fewer than ten
        // integers set the whole array to 0, not just its tail.
        for (int l = 0; l < 8; ++l) dac[l] = v.size() == 10 ? static_cast<int>(v[2 + l]) : 0;
        return std::nullopt;
    };
    return {std::move(flags), std::move(read), commandRow("dacsUnread", dacs, 3000, std::move(next))};
}

CalibrationDialogue::CalibrationDialogue(CLegacyConnectionAdapterInterface* adapter, TickSource tickSource, Reading reading)
    : m_adapter(adapter), m_reading(reading), m_table(line(), DialogueClock{tickSource}) {
    // A step goes on as long as answers come, within the lines it may read.
    m_table.setStepLimit(static_cast<std::size_t>(-1));
}

void CalibrationDialogue::drop(int limit) {
    for (int i = 0; limit == 0 || i < limit; ++i) {
        std::string pending;
        m_adapter->readAnswer(pending, false);
        if (pending.empty()) return;
    }
}

DialogueLine CalibrationDialogue::line() {
    return {[this](const std::string& line) {
                if (!m_adapter) return false;
                drop(m_reading.dropLimit);
                m_adapter->sendCommand(line, 13);
                return true;
            },
            [this](std::uint32_t, const std::function<bool(const std::string&)>& take) {
                if (!m_adapter) return;
                // The lines of a step are counted across its rows.
                for (; m_reading.linesPerStep == 0 || m_linesLeft > 0; --m_linesLeft) {
                    std::string line;
                    m_adapter->readAnswer(line, m_decimalComma);
                    if (line.empty()) return;
                    if (!take(line)) {
                        // This return bypasses the loop's own decrement. With 256 lines allowed,
                        // an answer in the third line leaves 253 for the next row of the step.
                        --m_linesLeft;
                        return;
                    }
                }
            }};
}

void CalibrationDialogue::takeAnswers() {
    newStep();
    m_table.takeAnswers();
}

void CalibrationDialogue::tick(bool decimalComma) {
    const bool wasRunning = running();
    m_decimalComma = decimalComma;
    m_timedOut = false;
    newStep();
    m_table.step();
    m_decimalComma = false;
    // Only the tick that ends a run drops lines, and not after a time-out. The test for more than
    // 0 matters because drop(0) would read until nothing is pending.
    if (wasRunning && !running() && !m_timedOut && m_reading.dropAfterEnd && m_adapter && m_linesLeft > 0)
        drop(m_linesLeft);
}

void CalibrationDialogue::setRows(std::vector<DialogueRow> rows, const std::function<void()>& timedOut) {
    m_names.clear();
    for (DialogueRow& row : rows) {
        // Kept in table order for step(), and copied before the rows are moved away.
        m_names.push_back(row.name);
        // The first row is sent by `start`; its answer is read from the next step on.
        if (m_names.size() == 1) row.readsAtOnce = false;
        row.onTimeout = [this, timedOut] {
            m_timedOut = true;
            timedOut();
            return DialogueNext(DialogueTable::kEnd);
        };
        // onTimeout above already chooses the end, but the table refuses a command row whose
        // afterTimeout is kStay.
        row.afterTimeout = DialogueTable::kEnd;
    }
    // A table refused (logged) starts no run.
    if (!m_table.setRows(std::move(rows))) m_names.clear();
}

bool CalibrationDialogue::start() {
    if (!m_adapter || m_names.empty()) return false;
    m_table.start(m_names.front());
    m_table.step();
    return true;
}

int CalibrationDialogue::step() const {
    const auto at = std::find(m_names.begin(), m_names.end(), m_table.row());
    // With preparationRows() in front, "confirmed" is step 3. The row name is empty once the run
    // has ended, which gives 0.
    return running() && at != m_names.end() ? static_cast<int>(at - m_names.begin()) + 1 : 0;
}

}  // namespace calib
