// The table of a dialogue on a scripted line and a test clock: an answer and the row after it,
// lines that are not the answer, a late answer, a time-out with its repetition, one counted in
// milliseconds, an instrument that does not know the command, rows entered at once and rows that
// read at once, the rows a step goes on to, silence, the clock of steps, a row named that the table does not hold, answers
// taken without a time-out and a time-out held off; tables refused because they cannot run, and
// rows patched by name.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/kit/DialogueTable.h"

// The rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

std::uint32_t g_now = 0;
std::uint32_t testTick() { return g_now; }

// What the trace of a run records, step by step: " 3>000" the line sent in step 3, " 4=001" the
// answer taken, " 4~x" another line read, " 9!hello" the time-out of a row, and at the end
// " @row" (or " @" once ended) with "+" when its command went out.
std::string g_trace;
int g_step = 0;

void note(const std::string& what) { g_trace += " " + std::to_string(g_step) + what; }

// An instrument's answer: the lines that can be read `after` steps after the command was sent.
struct Answer {
    std::string command;
    int after;
    std::vector<std::string> lines;
};

struct ScriptedLine {
    std::vector<Answer> script;
    std::vector<std::pair<int, std::string>> due;  // lines with the step from which they are read

    DialogueLine line() {
        return {[this](const std::string& sent) {
                    note(">" + sent);
                    for (const Answer& a : script)
                        if (a.command == sent)
                            for (const std::string& l : a.lines) due.emplace_back(g_step + a.after, l);
                    return true;
                },
                [this](std::uint32_t, const std::function<bool(const std::string&)>& take) {
                    while (!due.empty() && due.front().first <= g_step) {
                        const std::string l = due.front().second;
                        due.erase(due.begin());
                        if (!take(l)) return;
                    }
                }};
    }
};

DialogueRow traced(DialogueRow row) {
    auto answer = row.onAnswer;
    row.onAnswer = [answer](const std::string& l) -> DialogueNext {
        note("=" + l);
        return answer ? answer(l) : std::nullopt;
    };
    row.onOther = [](const std::string& l) { note("~" + l); };
    auto timeout = row.onTimeout;
    const std::string name = row.name;
    row.onTimeout = [timeout, name]() -> DialogueNext {
        note("!" + name);
        return timeout ? timeout() : std::nullopt;
    };
    return row;
}

std::function<std::string()> line(const char* text) {
    return [text] { return std::string(text); };
}
std::function<bool(const std::string&)> beginsWith(const char* prefix) {
    return [prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; };
}

DialogueRow hello(int timeout, const char* next) {
    return {.name = "hello", .command = line("000"), .expect = beginsWith("001"), .timeout = timeout,
            .next = next, .afterTimeout = "rest"};
}
DialogueRow serial() {
    return {.name = "serial", .command = line("134 9"), .expect = beginsWith("135 9 "), .next = DialogueTable::kEnd,
            .afterTimeout = "rest"};
}
// Waits; the trace shows it was reached.
DialogueRow rest() {
    return {.name = "rest", .check = [] { return DialogueNext(); }};
}

struct Case {
    const char* name;
    std::vector<DialogueRow> rows;
    std::vector<Answer> instrument;
    int steps;
    std::uint32_t msPerStep;  // 0: the clock counts steps
    const char* trace;
    std::size_t stepLimit = 0;
};

std::string run(const Case& c) {
    g_now = 1000;
    g_trace.clear();
    g_step = 0;
    ScriptedLine scripted{c.instrument, {}};
    DialogueTable table(scripted.line(), DialogueClock{&testTick, c.msPerStep == 0});
    std::vector<DialogueRow> rows;
    for (const DialogueRow& r : c.rows) rows.push_back(traced(r));
    if (!table.setRows(std::move(rows))) return "refused";
    table.setStepLimit(c.stepLimit);
    table.start(c.rows.front().name);
    for (g_step = 1; g_step <= c.steps; ++g_step) {
        g_now += c.msPerStep;
        table.step();
    }
    return g_trace + " @" + table.row() + (table.waiting() ? "+" : "");
}

}  // namespace

TEST(DialogueTable, RunsItsRowsOnAScriptedLine) {
    auto lateHello = hello(3, "serial");
    lateHello.lateAnswerCounts = false;
    auto patientHello = hello(2, "serial");
    patientHello.retries = 1;
    patientHello.retryTimeout = 4;
    auto family = DialogueRow{.name = "family",
                              .command = line("134 476"),
                              .expect = [](const std::string& l) { return l.rfind("801", 0) == 0 || l.rfind("135 476 ", 0) == 0; },
                              .onAnswer = [](const std::string& l) -> DialogueNext {
                                  if (l.rfind("801", 0) == 0) return "rest";
                                  return std::nullopt;
                              },
                              .next = "serial",
                              .afterTimeout = "rest"};
    auto chainedSerial = serial();
    chainedSerial.atOnce = true;
    auto once = hello(10, "serial");
    once.afterSilence = "rest";
    // Waits one step for the line, then names the hello.
    auto waitForLine = DialogueRow{.name = "rest", .check = [steps = 0]() mutable -> DialogueNext {
                                       if (++steps < 2) return std::nullopt;
                                       return "hello";
                                   }};
    auto quickHello = hello(10, "serial");
    quickHello.readsAtOnce = true;
    auto quickSerial = serial();
    quickSerial.atOnce = quickSerial.readsAtOnce = true;
    auto again = hello(10, "hello");
    again.atOnce = again.readsAtOnce = true;
    again.afterTimeout = "hello";
    auto inMilliseconds = hello(0, "serial");
    inMilliseconds.timeoutMs = 200;
    auto turnAside = DialogueRow{.name = "hello", .enter = [] { return DialogueNext("rest"); }, .command = line("000"),
                                 .afterTimeout = "rest"};
    auto astray = hello(10, "serial");
    astray.onAnswer = [](const std::string&) { return DialogueNext("nowhere"); };
    const std::vector<Case> cases = {
        {"an answer: its row follows at the next step, other lines are passed on",
         {hello(10, "serial"), serial(), rest()},
         {{"000", 1, {"noise", "001"}}, {"134 9", 2, {"135 9 1207"}}},
         8, 100, " 1>000 2~noise 2=001 3>134 9 5=135 9 1207 @"},
        {"an answer read in the step in which the time-out runs out counts",
         {hello(3, "serial"), serial(), rest()},
         {{"000", 3, {"001"}}},
         4, 100, " 1>000 4=001 @serial"},
        {"a late answer that does not count: the time-out follows",
         {lateHello, serial(), rest()},
         {{"000", 3, {"001"}}},
         4, 100, " 1>000 4=001 4!hello @rest"},
        {"silence: the command again with its own time-out, then the row after the time-out",
         {patientHello, serial(), rest()},
         {},
         8, 100, " 1>000 3>000 7!hello @rest"},
        {"the time-out counts whole periods of 100 ms from the table's mark",
         {hello(2, "serial"), serial(), rest()},
         {},
         5, 60, " 1>000 4!hello @rest"},
        {"an instrument that does not know the command: the answer's action goes elsewhere",
         {family, serial(), rest()},
         {{"134 476", 1, {"801 134 476"}}},
         3, 100, " 1>134 476 2=801 134 476 @rest"},
        {"a row entered at once sends in the step of the answer",
         {hello(10, "serial"), chainedSerial, rest()},
         {{"000", 1, {"001"}}},
         2, 100, " 1>000 2=001 2>134 9 @serial+"},
        {"a row that reads at once takes its answer in the step of its send",
         {quickHello, quickSerial, rest()},
         {{"000", 0, {"001"}}, {"134 9", 0, {"135 9 1207"}}},
         1, 100, " 1>000 1=001 1>134 9 1=135 9 1207 @"},
        {"a step goes on to one round of the table's rows",
         {again},
         {{"000", 0, {"001"}}},
         1, 100, " 1>000 1=001 1>000 1=001 @hello"},
        {"or to the table's limit",
         {again},
         {{"000", 0, {"001"}}},
         1, 100, " 1>000 1=001 1>000 1=001 1>000 1=001 1>000 1=001 @hello", 3},
        {"a step without the answer goes where silence leads",
         {once, serial(), rest()},
         {{"000", 2, {"001"}}},
         3, 100, " 1>000 @rest"},
        {"a time-out in milliseconds runs out once more has passed since the send",
         {inMilliseconds, serial(), rest()},
         {},
         5, 100, " 1>000 4!hello @rest"},
        {"the clock of steps: one period per step, whatever the time",
         {hello(2, "serial"), serial(), rest()},
         {},
         3, 0, " 1>000 3!hello @rest"},
        {"a check decides at each step; the row it names comes at the next",
         {waitForLine, hello(10, "rest")},
         {},
         3, 100, " 3>000 @hello+"},
        {"an enter action names another row instead of the send",
         {turnAside, rest()},
         {},
         2, 100, " @rest"},
        {"a row the table does not hold, named by an action, ends the dialogue",
         {astray, serial(), rest()},
         {{"000", 1, {"001"}}},
         3, 100, " 1>000 2=001 @"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c), c.trace) << c.name;
}

TEST(DialogueTable, TakesTheWaitingAnswersWithoutTimeOutAndAHeldTimeOutRunsOutNoMore) {
    g_now = 1000;
    g_trace.clear();
    g_step = 0;
    ScriptedLine scripted{{{"000", 1, {"001"}}, {"134 9", 2, {"interim"}}}, {}};
    DialogueTable table(scripted.line(), DialogueClock{&testTick});
    auto first = hello(0, "serial");
    first.timeoutMs = 200;
    first.atOnce = true;
    auto second = serial();
    second.timeoutMs = 200;
    second.atOnce = true;
    DialogueTable* held = &table;
    std::vector<DialogueRow> rows{traced(first), traced(second), traced(rest())};
    rows[1].onOther = [held](const std::string& l) {
        note("~" + l);
        held->holdOffTimeout();
    };
    ASSERT_TRUE(table.setRows(std::move(rows)));
    table.start("hello");
    g_step = 1;
    table.step();
    // Long past the time-out, the waiting answer is taken and the next row sent; nothing runs out.
    g_step = 2;
    g_now += 5000;
    table.takeAnswers();
    g_step = 3;
    g_now += 5000;
    table.takeAnswers();
    EXPECT_EQ(g_trace, " 1>000 2=001 2>134 9");
    // A line that holds off the time-out: the row waits on past it, until the next send.
    g_step = 4;
    g_now += 5000;
    table.step();
    g_now += 5000;
    table.step();
    EXPECT_EQ(g_trace + " @" + table.row(), " 1>000 2=001 2>134 9 4~interim @serial");
}

TEST(DialogueTable, RefusesATableItCannotRun) {
    auto stuck = hello(10, "serial");
    stuck.afterTimeout = DialogueTable::kStay;
    auto stuckWithAction = stuck;  // an action cannot tell ahead where it goes
    stuckWithAction.onTimeout = [] { return DialogueNext(); };
    auto nowhere = hello(10, "nowhere");
    auto lostAfterTimeout = hello(10, "serial");
    lostAfterTimeout.afterTimeout = "nowhere";
    auto lostInSilence = hello(10, "serial");
    lostInSilence.afterSilence = "nowhere";
    auto unnamed = rest();
    unnamed.name = DialogueTable::kStay;
    auto namedEnd = rest();
    namedEnd.name = DialogueTable::kEnd;
    const DialogueRow idle{.name = "idle"};
    auto askAgain = hello(10, "ending");
    askAgain.afterTimeout = "hello";  // asked again: a way out all the same
    auto ending = hello(10, DialogueTable::kEnd.c_str());
    ending.name = "ending";
    ending.afterTimeout = DialogueTable::kEnd;
    ending.afterSilence = DialogueTable::kStay;
    const struct {
        const char* name;
        std::vector<DialogueRow> rows;
        bool accepted;
    } cases[] = {
        {"a command row whose time-out leads nowhere", {stuck, serial(), rest()}, false},
        {"also with an action on its time-out", {stuckWithAction, serial(), rest()}, false},
        {"a row named after its answer that the table lacks", {nowhere, serial(), rest()}, false},
        {"after its time-out", {lostAfterTimeout, serial(), rest()}, false},
        {"after a silent step", {lostInSilence, serial(), rest()}, false},
        {"a row without a name", {hello(10, "serial"), serial(), rest(), unnamed}, false},
        {"a row named as the end", {hello(10, "serial"), serial(), rest(), namedEnd}, false},
        {"a row named twice", {hello(10, "serial"), serial(), rest(), rest()}, false},
        {"a row with neither command nor check", {hello(10, "serial"), serial(), rest(), idle}, false},
        {"every name known, every time-out with a row after it", {hello(10, "serial"), serial(), rest()}, true},
        {"the end, staying and its own row count as known", {askAgain, ending}, true},
    };
    for (const auto& c : cases) {
        ScriptedLine scripted;
        DialogueTable table(scripted.line(), DialogueClock{&testTick});
        EXPECT_EQ(table.setRows(c.rows), c.accepted) << c.name;
        // A refused table keeps no rows: nothing starts.
        table.start(c.rows.front().name);
        EXPECT_EQ(table.running(), c.accepted) << c.name;
    }
}

TEST(DialogueTable, APatchByNameChangesItsRowAndTellsANameThatIsNoRow) {
    std::vector<DialogueRow> rows{hello(10, "serial"), serial(), rest()};
    DialogueRowPatch patch(rows);
    patch("serial").timeout = 3;
    EXPECT_TRUE(patch.complete());
    patch("serail").timeout = 7;  // misspelt
    EXPECT_FALSE(patch.complete());
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].timeout, 10);
    EXPECT_EQ(rows[1].timeout, 3);
}
