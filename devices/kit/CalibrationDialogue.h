#pragma once
// A measuring calibration's dialogue with the instrument: named rows of a DialogueTable on the
// dialog's connection adapter, stepped by the dialog's 100 ms timer.
//
// The first row is sent when the run starts; every other row is sent in the step in which the
// answer of the row before it came, and its answer is read in that step too. The answer is the
// first line that begins with the answer prefix of the command sent (ignoring case); a row's
// time-out counts milliseconds from its send and runs out once more has passed. A send drops the
// lines pending before it: they belong to no command of the run.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/kit/DialogueTable.h"
#include "devices/kit/InstrumentCommands.h"
#include "services/Timer.h"

class CLegacyConnectionAdapterInterface;

namespace calib {

inline const std::string kHello = "hello";

// A row that sends the command (made when it is sent) and awaits its answer within `timeoutMs`;
// `next` follows.
DialogueRow commandRow(std::string name, std::function<instrcmd::Command()> command, std::uint32_t timeoutMs,
                       std::string next);
// Whether the line begins with the prefix, ignoring case.
bool beginsNoCase(const std::string& line, const std::string& prefix);

// The preparation every measuring calibration begins with, its rows named by what they await:
// "hello" (0.3 s), then "tuned", "confirmed" and "prepared" (the LEDs tuned, the tuning confirmed
// and the measurement prepared, 300 s each); `next` follows.
std::vector<DialogueRow> preparationRows(std::string next);
// The LED DAC values read after the preparation: "flags" (3 s) tells whether they are in the
// alternative parameter; "dacs" (3 s) reads them into `dac`; after flags that did not read
// ("dacsUnread") they count as 0. `next` follows.
std::vector<DialogueRow> ledDacRows(std::array<int, 8>& dac, std::string next);

// How a calibration's dialogue reads its line.
struct Reading {
    int dropLimit = 64;        // the most lines a send drops (0: all that are pending)
    bool dropAfterEnd = true;  // the lines waiting after the answer that ends the run are dropped
    int linesPerStep = 256;    // the most lines a step reads (0: all that come)
};

class CalibrationDialogue {
public:
    CalibrationDialogue(CLegacyConnectionAdapterInterface* adapter, TickSource tickSource, Reading reading = {});

    // The rows of a run, in the order of its step numbers; a time-out of any row calls
    // `timedOut` and ends the run.
    void setRows(std::vector<DialogueRow> rows, const std::function<void()>& timedOut);
    // Sends the first row; false without adapter (nothing sent).
    bool start();
    // A step of the timer; `decimalComma`: the adapter gives the answers with a decimal comma.
    void tick(bool decimalComma = false);
    // The answers waiting now, without a time-out running out.
    void takeAnswers();
    // The current command's time-out runs out no more (a row's action: its answer is coming).
    void holdOffTimeout() { m_table.holdOffTimeout(); }
    void stop() { m_table.stop(); }
    bool running() const { return m_table.running(); }
    // The number of the current row (1 for the first), 0 once the run ended.
    int step() const;

private:
    DialogueLine line();
    // Reads and drops the lines waiting now, up to `limit` (0: all).
    void drop(int limit);
    void newStep() { m_linesLeft = m_reading.linesPerStep; }

    CLegacyConnectionAdapterInterface* m_adapter;
    Reading m_reading;
    bool m_decimalComma = false;
    bool m_timedOut = false;
    int m_linesLeft = 0;
    DialogueTable m_table;
    std::vector<std::string> m_names;
};

}  // namespace calib
