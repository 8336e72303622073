/*
 * Finds out whether a handheld of the expected family is on the link and hands its serial number
 * to the callback. The constructor lays out the dialogue as rows: rest until a connection text is
 * set, then hello, type and serial, and back to rest. A row's expect decides which lines count as
 * its answer, and a question left unanswered restarts the link's search through searchAgain().
 */
#include "devices/handheld/HandheldIdentification.h"

#include "devices/frame/DeviceLink.h"

// The rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using identify::kRest;
using identify::sending;

HandheldIdentification::HandheldIdentification(DeviceLink& link, const hhcmd::Family& family, TickSource tick,
                                               std::function<void(std::uint32_t)> identified)
    : InstrumentIdentification(link, tick), m_family(family), m_identified(std::move(identified)) {
    auto noAnswer = [this] { return searchAgain(); };
    DialogueRow hello = identify::hello(16, 30, kAnswerWindowMs, "type");
    hello.enter = searching();
    // The whole line must match here, not just its beginning.
    hello.expect = [](const std::string& line) { return line == hhcmd::kHelloAnswer; };
    hello.onTimeout = noAnswer;
    hello.atOnce = true;
    setRows({
        rest([&link] { return !link.connectionText().empty(); }, identify::kHello),
        hello,
        {.name = "type",
         .command = sending(hhcmd::kDeviceTypeQuery),
         .expect = [](const std::string& line) { return !hhcmd::unitCodeOfDeviceType(line).empty(); },
         .onAnswer = [this](const std::string& line) { return deviceType(line); },
         .onTimeout = noAnswer,
         .timeout = 5,
         .readMs = kAnswerWindowMs,
         .afterTimeout = kRest,
         .atOnce = true},
        {.name = "serial",
         .command = sending(hhcmd::kSerialQuery),
         .expect = [](const std::string& line) { return hhcmd::parameterValue(line, 9).has_value(); },
         .onAnswer = [this](const std::string& line) { return serial(line); },
         .onTimeout = noAnswer,
         .timeout = 5,
         .readMs = kAnswerWindowMs,
         .next = kRest,
         .afterTimeout = kRest,
         .atOnce = true},
    });
}

// The row accepts the device type of any known family, so a foreign handheld is reported here
// instead of running into the timeout.
DialogueNext HandheldIdentification::deviceType(const std::string& line) {
    const std::string found = hhcmd::unitCodeOfDeviceType(line);
    // Another family: the main frame may switch the unit type.
    return found == m_family.unitCode ? DialogueNext("serial") : foreign(found, false);
}

DialogueNext HandheldIdentification::serial(const std::string& line) {
    // The row's expect has already found parameter 9 in this line, so the optional holds a value.
    m_identified(*hhcmd::parameterValue(line, 9));
    return std::nullopt;
}

DialogueNext HandheldIdentification::searchAgain() {
    m_link.restartIdentification();
    return kRest;
}
