#pragma once
// An instrument dialogue stepped through a table of named rows, one step per poll, with no wait
// of its own beyond the read budget of one step.
//
// A row sends its command when it is entered, then reads the answer lines of each following
// step within its read budget. The first line it expects is its answer: the row's action takes
// it and the row that follows the answer comes next. Other lines go to the row's `onOther`.
// When the time-out runs out without the answer, the command is sent again while repetitions
// are left, each with its own time-out, and then the row that follows the time-out comes next.
// A row without a command sends and reads nothing: its check decides at each step where to go.
//
// Time-outs count periods of 100 ms: on a tick source, from a mark set when the table is made
// that moves on in whole periods (a time-out of 10 runs out between 0.9 s and 1 s after the
// send), or one period per step for a caller that steps the table from its own 100 ms timer.
// A time-out of 0 runs out at the first step that reads: an answer must come within that
// step's read budget. A row may count its time-out in milliseconds from the send instead.
//
// A row that follows comes at the next step, unless it is entered at once: then its command (or
// check) runs in the same step, and a row that reads at once reads its answers in that step too. Identifications and calibrations of the kvf instruments run on
// it; the rows name the instrument's commands through the codecs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/Timer.h"

class DeviceLink;

// Where a row goes: the name of a row, `DialogueTable::kStay` or `DialogueTable::kEnd`. An action
// that returns nothing leaves the choice to the row's own field.
using DialogueNext = std::optional<std::string>;

struct DialogueRow {
    std::string name;

    // --- a row without a command -------------------------------------------------------------------
    // Runs at each step; the row it names follows (nothing or kStay: the row stays).
    std::function<DialogueNext()> check;

    // --- a row with a command ------------------------------------------------------------------------
    // Runs when the row is entered, before the first send (not before a repetition); a row it
    // names follows instead of the send.
    std::function<DialogueNext()> enter;
    // The line sent on entering and on each repetition.
    std::function<std::string()> command;
    // Whether a line read is the answer; null: no line is.
    std::function<bool(const std::string& line)> expect;
    // Takes the answer; the row it names follows instead of `next`.
    std::function<DialogueNext(const std::string& line)> onAnswer;
    // Takes each line read that is not the answer.
    std::function<void(const std::string& line)> onOther;
    // Runs when the time-out ran out with no repetition left; the row it names follows instead
    // of `afterTimeout` (which a command row must name all the same).
    std::function<DialogueNext()> onTimeout;

    int timeout = 10;        // periods of 100 ms from the send
    int retries = 0;         // repetitions of the command after a time-out
    int retryTimeout = -1;   // the time-out of a repetition (-1: `timeout`)
    std::uint32_t timeoutMs = 0;  // instead of `timeout` when set: runs out once more than these
                                  // milliseconds passed since the send, on the tick source
    std::uint32_t readMs = 10;  // the read budget of a step
    std::string next;          // after the answer (kStay: the row waits on)
    std::string afterTimeout;  // after the time-out and its repetitions
    std::string afterSilence;  // after a step without the answer before the time-out (kStay: waits on)
    bool readOn = false;        // the step reads its whole budget after the answer (each answer taken)
    bool lateAnswerCounts = true;  // an answer read in the step in which the time-out runs out
                                   // counts; false: the time-out follows all the same
    bool atOnce = false;        // entered in the step that chose it
    bool readsAtOnce = false;   // reads its answers in the step of its send too
};

// The line a table talks on: sends a line (false when it could not), and reads answer lines
// for up to the budget, each handed to `take` until it returns false.
struct DialogueLine {
    std::function<bool(const std::string& line)> send;
    std::function<void(std::uint32_t budgetMs, const std::function<bool(const std::string& line)>& take)> read;
};
// The device link as a dialogue line.
DialogueLine dialogueLineOf(DeviceLink& link);

// Rows changed by name before they go to a table: each name must be a row's.
class DialogueRowPatch {
public:
    explicit DialogueRowPatch(std::vector<DialogueRow>& rows) : m_rows(rows) {}
    // The row of that name; for a name no row has, a spare row that goes nowhere (logged), and
    // the patch is incomplete.
    DialogueRow& operator()(const std::string& name);
    bool complete() const { return m_complete; }

private:
    std::vector<DialogueRow>& m_rows;
    DialogueRow m_spare;
    bool m_complete = true;
};

// How the time-outs count: periods of 100 ms on the tick source (null: the platform's tick
// counter), or one period per step.
struct DialogueClock {
    TickSource tick = nullptr;
    bool perStep = false;
};

class DialogueTable {
public:
    inline static const std::string kStay;           // the row stays
    inline static const std::string kEnd = "(end)";  // the dialogue ends: steps do nothing
    static constexpr std::uint32_t kPeriodMs = 100;

    DialogueTable(DialogueLine line, DialogueClock clock);
    DialogueTable(const DialogueTable&) = delete;
    DialogueTable& operator=(const DialogueTable&) = delete;

    // The rows; the dialogue stays ended until `start`. A table it cannot run is refused (false,
    // logged, no rows kept): a row without a name, named "(end)" or named twice, a row with
    // neither command nor check, a command row whose time-out names no row to follow
    // (`afterTimeout`), or a `next`, `afterTimeout` or `afterSilence` that names no row.
    [[nodiscard]] bool setRows(std::vector<DialogueRow> rows);
    // The most rows a step goes on to (0: one round of the table).
    void setStepLimit(std::size_t rows) { m_stepLimit = rows; }
    // The next step enters the row (kEnd or an unknown name: the dialogue ends, the latter logged).
    void start(const std::string& row);
    void stop() { m_at = npos; }
    // One step: the periods gone are counted, then the current row sends, reads or checks.
    void step();
    // A step that only takes the answers waiting now: no period is counted, no time-out runs out.
    void takeAnswers();
    // The current wait runs out no more, until the next send (a row's action: the answer is coming).
    void holdOffTimeout() { m_timeoutHeld = true; }

    bool running() const { return m_at != npos; }
    // The current row's name ("" once ended), whether its command went out and the answer is
    // awaited, and how often it was repeated.
    const std::string& row() const;
    bool waiting() const { return running() && m_waiting; }
    int repeats() const { return m_repeats; }
    // Periods left of the current wait; the rows' actions may set it (a pause before a new pass).
    int countdown() const { return m_countdown; }
    void setCountdown(int periods) { m_countdown = periods; }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void countDown();
    void run();
    void go(const std::string& row);
    // The step of a row not yet sent (its check, or its enter and send), and of a row that
    // waits for its answer; the row that follows, nothing when the row stays.
    DialogueNext enterRow(const DialogueRow& row);
    DialogueNext awaitAnswer(const DialogueRow& row);
    DialogueNext timedOut(const DialogueRow& row);
    void send(const DialogueRow& row);

    DialogueLine m_line;
    DialogueClock m_clock;
    std::uint32_t m_mark = 0;
    std::uint32_t m_sentAt = 0;
    std::size_t m_stepLimit = 0;
    bool m_timeoutHeld = false;
    bool m_taking = false;
    std::vector<DialogueRow> m_rows;
    std::size_t m_at = npos;
    bool m_waiting = false;
    int m_repeats = 0;
    int m_countdown = 0;
};
