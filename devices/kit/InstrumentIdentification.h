#pragma once
// The identification of a kvf-family instrument on a device link, one step per poll while the
// unit is not connected: a table of named rows (DialogueTable.h) run on the link with time-outs
// in periods of 100 ms. A pass starts at the rest and ends with the serial number that names
// the unit, or back at the rest.
//
// The kit makes the rows every family shares: the rest between passes (and the pause of 3 s
// after an instrument of another family, whose link then searches again), the hello "000"
// answered "001" with its one repetition, a parameter asked by number, and the list of
// parameter sets. A family adds its own questions as rows of its table (the capabilities 704
// and 476 classified by `instrcmd::unitTypeOf`, the firmware level, the F0 brightness, the
// serial number) and takes their answers in its own callbacks; `foreign` reports an
// instrument of another family.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/frame/DeviceIdentification.h"
#include "devices/kit/DialogueTable.h"
#include "services/Timer.h"

class DeviceLink;

namespace identify {

inline const std::string kRest = "rest";
inline const std::string kHello = "hello";
inline const std::string kParameterSets = "sets";

// The command line sent by a row, and the row's test for an answer that begins with `prefix`.
std::function<std::string()> sending(std::string line);
std::function<bool(const std::string&)> beginning(std::string prefix);
// "134 n": a parameter asked by number.
std::function<std::string()> askParameter(int number);

// The hello ("hello"): "000", answered by a line that begins with "001"; without the answer
// within `first` periods it goes once more, waited for `again` periods; then `afterTimeout`.
DialogueRow hello(int first, int again, std::uint32_t readMs, std::string next, std::string afterTimeout = kRest);
// The list of parameter sets ("sets"): "312"; `names` is emptied and gets the names of the
// entries "315 name" (through `decode`, if given), "313" (or "801") ends it; after the time-out
// the names so far stand. `next` follows either way.
DialogueRow parameterSets(int timeout, std::vector<std::string>& names, std::string next,
                          std::string (*decode)(std::string_view) = nullptr);

}  // namespace identify

class InstrumentIdentification : public DeviceIdentification {
public:
    // A foreign instrument keeps the link an unknown device for these periods before the next pass.
    static constexpr int kForeignPause = 30;

    void step() override { m_table.step(); }
    // Back to the rest (a new or lost line).
    void restart() override { m_table.start(identify::kRest); }

protected:
    InstrumentIdentification(DeviceLink& link, TickSource tick);

    // The family's rows; the table starts at the rest.
    void setRows(std::vector<DialogueRow> rows);

    // The rest ("rest"): once the link is below connected and `lineOpen` holds, `next` follows.
    // An unknown device whose pause ran out searches again.
    DialogueRow rest(std::function<bool()> lineOpen, std::string next);
    // Entering a pass: the link searches.
    std::function<DialogueNext()> searching();
    // An instrument of another family: its unit type (stored on the link when `storeType`), the
    // link an unknown device reported with the type and the port, the pause; the rest follows.
    DialogueNext foreign(const std::string& unitType, bool storeType = true);

    DeviceLink& m_link;
    DialogueTable m_table;
};
