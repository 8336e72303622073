/*
 * Builds the dialogue rows that the instrument families share and runs a family's table of them on
 * one device link. Each row carries its command, its answer test and the name of the row that
 * follows, so control moves through the table by name, starting at the rest and coming back to it.
 * The rows hold callbacks that refer to this object, its link and the caller's name list, so these
 * must outlive the table.
 */
#include "devices/kit/InstrumentIdentification.h"

#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentCommands.h"

// The rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace identify {

// The text is fixed when the row is built; each call returns a copy of it, so a repetition sends
// the same line.
std::function<std::string()> sending(std::string line) {
    return [line = std::move(line)] { return line; };
}

std::function<bool(const std::string&)> beginning(std::string prefix) {
    return [prefix = std::move(prefix)](const std::string& line) { return line.starts_with(prefix); };
}

std::function<std::string()> askParameter(int number) { return sending(instrcmd::readParameter(number).line); }

// With `first` 5 and `again` 10, a silent line is given up after 15 periods, 1.5 s.
DialogueRow hello(int first, int again, std::uint32_t readMs, std::string next, std::string afterTimeout) {
    return {.name = kHello,
            .command = sending(instrcmd::hello().line),
            .expect = beginning(instrcmd::hello().answerPrefix),
            .timeout = first,
            .retries = 1,
            .retryTimeout = again,
            .readMs = readMs,
            .next = std::move(next),
            .afterTimeout = std::move(afterTimeout)};
}

// `names` is held by reference and filled while the row runs, so read it only from the row `next`
// on.
DialogueRow parameterSets(int timeout, std::vector<std::string>& names, std::string next,
                          std::string (*decode)(std::string_view)) {
    return {.name = kParameterSets,
            .enter =
                [&names] {
                    // Emptied on entry, so a later pass does not append to the names of an earlier
                    // one.
                    names.clear();
                    return DialogueNext();
                },
            .command = sending(instrcmd::listParameterSets().line),
            .expect = [](const std::string& line) { return instrcmd::endsParameterSetList(line); },
            .onOther =
                [&names, decode](const std::string& line) {
                    // Lines that are no entry are passed over; without `decode` the name stays in
                    // the instrument's own encoding.
                    if (auto name = instrcmd::parameterSetEntry(line)) names.push_back(decode ? decode(*name) : *name);
                },
            .timeout = timeout,
            .next = next,
            .afterTimeout = next};
}

}  // namespace identify

InstrumentIdentification::InstrumentIdentification(DeviceLink& link, TickSource tick)
    : m_link(link), m_table(dialogueLineOf(link), DialogueClock{tick}) {}

void InstrumentIdentification::setRows(std::vector<DialogueRow> rows) {
    // A table refused (logged) identifies nothing.
    if (m_table.setRows(std::move(rows))) m_table.start(identify::kRest);
}

DialogueRow InstrumentIdentification::rest(std::function<bool()> lineOpen, std::string next) {
    return {.name = identify::kRest,
            .check = [this, lineOpen = std::move(lineOpen), next = std::move(next)]() -> DialogueNext {
                const int state = m_link.state();
                if (state < CConnectionState::Connected && lineOpen()) return next;
                // The countdown is the pause set by `foreign`: 30 periods of 100 ms, 3 s. `state`
                // was read before the restart, so a pass can begin at the next check at the
                // earliest.
                if (state == CConnectionState::UnknownDevice && m_table.countdown() == 0) m_link.restartIdentification();
                return std::nullopt;
            }};
}

std::function<DialogueNext()> InstrumentIdentification::searching() {
    return [this] {
        m_link.restartIdentification();
        return DialogueNext();
    };
}

DialogueNext InstrumentIdentification::foreign(const std::string& unitType, bool storeType) {
    // Without `storeType` the link keeps its unit type, but the report below still names the
    // foreign one.
    if (storeType) m_link.setUnitType(unitType);
    m_link.setState(CConnectionState::UnknownDevice);
    m_link.report(CConnectionState::Unconnected, unitType, m_link.portName());
    m_table.setCountdown(kForeignPause);
    return identify::kRest;
}
