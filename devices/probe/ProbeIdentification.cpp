/*
 * Identifies the instrument through a table of dialogue rows, each with a command, a test for its
 * answer and the row to follow. The path runs from the hello over the variant and the capabilities
 * to the firmware level, then to the parameter-set list if the level supports it, and ends at the
 * serial number. Rows refer to each other by name, so a renamed row must be changed wherever it is
 * a target, including the return values of the handlers. The unit type that capabilities() stores
 * in the link steers the later handlers.
 */
#include "devices/probe/ProbeIdentification.h"

#include "devices/frame/DeviceLink.h"
#include "devices/probe/ProbeCommands.h"

// The rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace probecmd;
using identify::askParameter;
using identify::kRest;

namespace {

std::function<bool(const std::string&)> answerTo(int parameter) {
    return identify::beginning(readParameter(parameter).answerPrefix);
}

}  // namespace

// The rows capture `this`, so the object has to stay at its address while they are in use. The
// variant is asked before the capabilities because capabilities() needs m_param704 to work out the
// unit type; an answer or a timeout there leads on alike.
ProbeIdentification::ProbeIdentification(DeviceLink& link, TickSource tick, std::function<void(unsigned)> identified)
    : InstrumentIdentification(link, tick), m_identified(std::move(identified)) {
    DialogueRow hello = identify::hello(10, 20, 10, "variant");
    hello.enter = searching();
    // An answer in the step in which the wait runs out is too late.
    hello.lateAnswerCounts = false;
    setRows({
        rest([&link] { return !link.connectionText().empty() && !link.portName().empty(); }, identify::kHello),
        hello,
        {.name = "variant",
         .command = askParameter(Capabilities2),
         // A probe without the parameter answers at once with the bare code.
         .expect = [](const std::string& line) {
             return isAnswerTo(line, readParameter(Capabilities2)) || isBareAnswer(line, readParameter(Capabilities2));
         },
         .onAnswer = [this](const std::string& line) {
             if (const auto v = parameterAnswer(line, Capabilities2)) m_param704 = *v;
             return DialogueNext();
         },
         .timeout = 5,
         .next = "capabilities",
         .afterTimeout = "capabilities",
         .readOn = true},
        {.name = "capabilities",
         .command = askParameter(Capabilities),
         .expect = [](const std::string& line) { return isUnknownCommand(line) || parameterAnswer(line, Capabilities); },
         .onAnswer = [this](const std::string& line) { return capabilities(line); },
         .timeout = 10,
         .readMs = 20,
         .afterTimeout = kRest},
        {.name = "firmware",
         .command = askParameter(FirmwareLevel),
         .expect = answerTo(FirmwareLevel),
         .onAnswer = [this](const std::string& line) { return firmwareLevel(line); },
         .timeout = 10,
         .afterTimeout = kRest,
         .lateAnswerCounts = false},
        identify::parameterSets(20, m_parameterSetNames, "serial", &fromDeviceText),
        {.name = "serial",
         .command = askParameter(Serial),
         .expect = answerTo(Serial),
         .onAnswer = [this](const std::string& line) { return serial(line); },
         .timeout = 10,
         .afterTimeout = kRest},
    });
}

// The row's test lets through only an unknown-command answer or one that reads, so the value can
// be taken without a check after the first line. If that test is loosened, a check is needed here.
// The family is compared before the link gets its unit type, so a foreign instrument does not set
// it here.
DialogueNext ProbeIdentification::capabilities(const std::string& line) {
    if (isUnknownCommand(line)) return foreign("jx");
    const std::uint32_t caps = *parameterAnswer(line, Capabilities);
    if (instrcmd::familyOf(caps) != instrcmd::InstrumentFamily::Probe) return foreign(instrcmd::unitTypeOf(caps));
    m_link.setUnitType(instrcmd::unitTypeOf(caps, m_param704));
    return "firmware";
}

DialogueNext ProbeIdentification::firmwareLevel(const std::string& line) {
    // Cleared first, so that the early return below does not keep the result of an instrument
    // identified before.
    m_deleteFilesSupported = false;
    const std::string& type = m_link.unitType();
    const auto level = parameterAnswer(line, FirmwareLevel);
    if (!level || (type != "kv" && type != "hdr")) return "serial";
    // Level 261 supports neither feature, 263 only the deletion and goes straight to the serial
    // number, 265 both.
    m_deleteFilesSupported = supportsKvfFileDelete(*level);
    return supportsParameterSetList(*level) ? identify::kParameterSets : "serial";
}

DialogueNext ProbeIdentification::serial(const std::string& line) {
    // Identified, the unit is connected and the row waits no more; a serial number that does not
    // read leaves it waiting.
    if (const auto v = parameterAnswer(line, Serial); v && !m_link.unitType().empty()) m_identified(*v);
    return DialogueTable::kStay;
}
