/*
 * Runs a dialogue as a table of named rows, one current row at a time. step() counts time down and
 * then runs the current row: a row is first entered, which sends its command, and then awaits its
 * answer until an answer, silence or a time-out names the next row. go() is the one place that
 * changes rows, and it clears the waiting state and the repeats with them. setRows() has to accept
 * a table before start() can find a row in it.
 */
#include "devices/kit/DialogueTable.h"

#include <set>

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceLink.h"
#include "platform/Tick.h"

// The functions hold the link by reference, so it has to outlive the table that uses them.
DialogueLine dialogueLineOf(DeviceLink& link) {
    return {[&link](const std::string& line) { return link.send(line); },
            [&link](std::uint32_t budgetMs, const std::function<bool(const std::string&)>& take) {
                link.readLines(budgetMs, [&](std::string& line, std::uint32_t&) { return take(line); });
            }};
}

DialogueTable::DialogueTable(DialogueLine line, DialogueClock clock) : m_line(std::move(line)), m_clock(clock) {
    // The source has to be set before the first mark is taken from it.
    if (!m_clock.tick) m_clock.tick = &platform::tickCount;
    m_mark = m_clock.tick();
}

DialogueRow& DialogueRowPatch::operator()(const std::string& name) {
    for (DialogueRow& row : m_rows)
        if (row.name == name) return row;
    ZYN_LOG(LoggerInterface::WARN, "DialogueRowPatch", "keine Zeile namens " + name);
    m_complete = false;
    // The caller writes into a spare row that is not in the table. It is emptied so that nothing
    // from an earlier miss remains.
    m_spare = DialogueRow{};
    return m_spare;
}

namespace {

// Why the table cannot run ("" when it can).
std::string refusal(const std::vector<DialogueRow>& rows) {
    std::set<std::string> names;
    for (const DialogueRow& row : rows) {
        if (row.name.empty() || row.name == DialogueTable::kEnd) return "Zeile ohne gültigen Namen: '" + row.name + "'";
        if (!names.insert(row.name).second) return "Zeile doppelt: " + row.name;
    }
    const auto known = [&names](const std::string& to) {
        return to == DialogueTable::kStay || to == DialogueTable::kEnd || names.count(to) != 0;
    };
    // A second pass, because a row may name one further down and the set of names has to be
    // complete first.
    for (const DialogueRow& row : rows) {
        if (!row.command && !row.check) return "Zeile ohne Befehl und Prüfung: " + row.name;
        // Staying after a time-out would leave the row waiting with its time already up, so it
        // would time out again in the following steps.
        if (row.command && row.afterTimeout == DialogueTable::kStay)
            return "Zeile ohne Folge nach der Zeitüberschreitung: " + row.name;
        for (const std::string* to : {&row.next, &row.afterTimeout, &row.afterSilence})
            if (!known(*to)) return "Zeile " + row.name + " nennt keine Zeile namens " + *to;
    }
    return {};
}

}  // namespace

bool DialogueTable::setRows(std::vector<DialogueRow> rows) {
    // Ends a running dialogue even if the new table is refused, since the index belongs to the old
    // rows.
    m_at = npos;
    if (const std::string why = refusal(rows); !why.empty()) {
        ZYN_LOG(LoggerInterface::WARN, "DialogueTable::setRows", "Tabelle abgelehnt: " + why);
        m_rows.clear();
        return false;
    }
    m_rows = std::move(rows);
    return true;
}

void DialogueTable::start(const std::string& row) { go(row); }

const std::string& DialogueTable::row() const {
    static const std::string none;
    return running() ? m_rows[m_at].name : none;
}

// Going to the current row's own name enters it afresh, with its command sent again and its
// repeats at 0; kStay instead keeps it as it is. An unknown name ends the run.
void DialogueTable::go(const std::string& row) {
    m_at = npos;
    m_waiting = false;
    m_repeats = 0;
    if (row == kEnd) return;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].name == row) {
            m_at = i;
            return;
        }
    }
    ZYN_LOG(LoggerInterface::WARN, "DialogueTable::go", "keine Zeile namens " + row);
}

void DialogueTable::countDown() {
    if (m_clock.perStep) {
        if (m_countdown > 0) --m_countdown;
        return;
    }
    const std::uint32_t periods = platform::ticksSince(m_mark, m_clock.tick()) / kPeriodMs;
    // The mark moves by whole periods, so the rest is kept: after 2.5 periods two are counted and
    // the half goes into the next step.
    m_mark += periods * kPeriodMs;
    m_countdown = periods >= static_cast<std::uint32_t>(m_countdown) ? 0 : m_countdown - static_cast<int>(periods);
}

void DialogueTable::step() {
    // Counting comes before running, so a row sent in this step starts with its full count.
    // Counted per step, a timeout of 3 runs out in the third step after the send.
    countDown();
    run();
}

void DialogueTable::takeAnswers() {
    // Keeps awaitAnswer() from acting on a time-out. The countdown is not advanced either, but an
    // answer can still lead on to the next row and send its command.
    m_taking = true;
    run();
    m_taking = false;
}

void DialogueTable::run() {
    // A row entered at once runs in this step too; a table that chains every row at once
    // still ends the step after one round (or its limit).
    const std::size_t limit = m_stepLimit != 0 ? m_stepLimit : m_rows.size();
    std::size_t hops = 0;
    while (running()) {
        const DialogueRow& row = m_rows[m_at];
        // Noted beforehand because enterRow() sets m_waiting. `row` refers into m_rows, so a row's
        // action must not replace the table.
        const bool entering = !m_waiting;
        const DialogueNext next = entering ? enterRow(row) : awaitAnswer(row);
        if (!next || *next == kStay) {
            // Loops once more to read in the step that sent; m_waiting is then set, so a missing
            // answer ends the step.
            if (entering && m_waiting && row.readsAtOnce) continue;
            return;
        }
        go(*next);
        // With three rows and no limit set, a fourth change of row ends the step and the row
        // reached waits for the next one.
        if (++hops > limit || !running() || !m_rows[m_at].atOnce) return;
    }
}

void DialogueTable::send(const DialogueRow& row) {
    m_sentAt = m_clock.tick();
    // Holding off a time-out applies to one send; a repeat or a new row starts without it.
    m_timeoutHeld = false;
    (void)m_line.send(row.command());
}

DialogueNext DialogueTable::enterRow(const DialogueRow& row) {
    // A row without a command does not set m_waiting, so its check is asked again in later steps
    // until it names another row.
    if (!row.command) return row.check ? row.check() : std::nullopt;
    if (row.enter) {
        // `enter` can lead elsewhere before anything is sent. If it returns kStay, the row is
        // entered again in the next step.
        if (DialogueNext instead = row.enter()) return instead;
    }
    send(row);
    m_countdown = row.timeout;
    m_waiting = true;
    return std::nullopt;
}

DialogueNext DialogueTable::awaitAnswer(const DialogueRow& row) {
    bool answered = false;
    std::string next;
    // Reading comes before the time-out test, so that an answer already waiting is seen and
    // onAnswer can still hold the time-out off. With readOn, the last matching line decides.
    m_line.read(row.readMs, [&](const std::string& line) {
        if (!row.expect || !row.expect(line)) {
            if (row.onOther) row.onOther(line);
            return true;
        }
        DialogueNext chosen = row.onAnswer ? row.onAnswer(line) : std::nullopt;
        next = chosen ? *chosen : row.next;
        // An answer that keeps the row waiting does not hold off its time-out.
        answered = next != kStay;
        return row.readOn;
    });
    // The comparison is strict: with 300 ms the row still waits at 300 and is out at 301. Rows
    // without timeoutMs use the countdown.
    const bool out = row.timeoutMs != 0 ? platform::ticksSince(m_sentAt, m_clock.tick()) > row.timeoutMs
                                        : m_countdown == 0;
    // A time-out outweighs an answer read in the same step unless lateAnswerCounts is set, though
    // onAnswer has already run by then.
    if (out && !m_taking && !m_timeoutHeld && !(answered && row.lateAnswerCounts)) return timedOut(row);
    if (answered) return next;
    return row.afterSilence;
}

DialogueNext DialogueTable::timedOut(const DialogueRow& row) {
    // With 2 retries the command goes out three times in total before onTimeout is asked.
    if (m_repeats < row.retries) {
        ++m_repeats;
        send(row);
        // A negative retryTimeout means the same count as for the first send; rows with timeoutMs
        // are measured from the new send instead.
        m_countdown = row.retryTimeout < 0 ? row.timeout : row.retryTimeout;
        return std::nullopt;
    }
    const DialogueNext chosen = row.onTimeout ? row.onTimeout() : std::nullopt;
    return chosen ? chosen : row.afterTimeout;
}
