/*
 * Asks an instrument, one table row at a time, for its variant, family flags, F0 brightness,
 * parameter set names and serial number, and then begins again from the rest. The constructor
 * builds the rows: each ties a question to the answers it accepts, to a handler and to the row
 * that follows an answer or a silence. The order matters, because the unit type given to the link
 * combines the family flags with the variant asked for just before.
 */
#include "devices/labanalyser/AnalyserIdentification.h"

#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/labanalyser/AnalyserCommands.h"

// The rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace mndcmd;
using identify::askParameter;
using identify::beginning;
using identify::kRest;

namespace {

// An answer to the parameter whose numbers read.
std::function<bool(const std::string&)> readableAnswer(unsigned parameter, bool floating = false) {
    // The handlers behind this filter use the parsed value without a check, so both must parse
    // alike: the brightness row and brightness() each pass true for `floating`.
    return [parameter, floating](const std::string& line) {
        return startsWith(line, parameterAnswerPrefix(parameter)) && parseParameterAnswer(line, floating).has_value();
    };
}

}  // namespace

// The rows refer to the link and to this object, so the link must outlive it. They find each other
// by name: a renamed row also changes in `next`, `afterTimeout` and the handlers' return values.
AnalyserIdentification::AnalyserIdentification(DeviceLink& link, TickSource tick, std::function<void(unsigned)> identified)
    : InstrumentIdentification(link, tick), m_identified(std::move(identified)) {
    // The hello is sent again at once when the step after it read no answer.
    DialogueRow hello = identify::hello(0, 20, 50, "variant");
    hello.enter = searching();
    setRows({
        rest([&link] { return !link.portName().empty(); }, identify::kHello),
        hello,
        {.name = "variant",
         .enter = [this] {
             // Until a pass has found the type, an unanswered question leaves 0; later passes keep
             // the last variant until a new answer replaces it.
             if (!m_deviceTypeKnown) m_deviceVariant = 0;
             return DialogueNext();
         },
         .command = askParameter(Capabilities2),
         .expect = readableAnswer(Capabilities2),
         .onAnswer = [this](const std::string& line) { return variant(line); },
         .timeout = 5,
         .next = "capabilities",
         .afterTimeout = "capabilities",
         .readOn = true},
        {.name = "capabilities",
         .enter = [this] {
             if (!m_deviceTypeKnown) m_deviceType = 0;
             return DialogueNext();
         },
         .command = askParameter(Capabilities),
         .expect = [](const std::string& line) {
             // The refusal counts as an answer, so that an instrument without this question is
             // reported as foreign at once and not after the time-out.
             return startsWith(line, UnknownCommand) || readableAnswer(Capabilities)(line);
         },
         .onAnswer = [this](const std::string& line) { return flags(line); },
         .timeout = 10,
         .readMs = 50,
         .afterTimeout = kRest,
         .lateAnswerCounts = false},
        // An analyser that does not answer in the first step after the question starts a new
        // pass; one whose answer has not come for a second goes on without the brightness.
        {.name = "brightness",
         .enter = [this] {
             // -1 stands for a brightness not read, so the value of an earlier pass does not pass
             // for a new one.
             m_f0Brightness = -1.0;
             return DialogueNext();
         },
         .command = askParameter(F0Brightness),
         .expect = readableAnswer(F0Brightness, true),
         .onAnswer = [this](const std::string& line) { return brightness(line); },
         .onTimeout = [this] {
             m_f0Brightness = -1.0;
             return DialogueNext();
         },
         .timeout = 10,
         .readMs = 50,
         .next = identify::kParameterSets,
         .afterTimeout = identify::kParameterSets,
         .afterSilence = kRest,
         .readOn = true,
         .lateAnswerCounts = false},
        identify::parameterSets(20, m_parameterSetNames, "serial"),
        // One step reads the serial number; a new pass follows either way.
        {.name = "serial",
         .command = askParameter(Serial),
         .expect = beginning(parameterAnswerPrefix(Serial)),
         .onAnswer = [this](const std::string& line) { return serial(line); },
         .timeout = 0,
         .readMs = 50,
         .next = kRest,
         .afterTimeout = kRest},
    });
}

DialogueNext AnalyserIdentification::variant(const std::string& line) {
    m_deviceVariant = static_cast<std::uint32_t>(parseParameterAnswer(line)->value);
    return std::nullopt;
}

DialogueNext AnalyserIdentification::flags(const std::string& line) {
    if (startsWith(line, UnknownCommand)) return foreign("jx");
    const auto value = static_cast<std::uint32_t>(parseParameterAnswer(line)->value);
    if (instrcmd::familyOf(value) != instrcmd::InstrumentFamily::LabAnalyser) return foreign(instrcmd::unitTypeOf(value));
    m_link.setUnitType(instrcmd::unitTypeOf(value, m_deviceVariant));
    m_deviceType = value;
    // Stays set for the life of the object, restart() included, and so ends the zeroing in the
    // `enter` handlers.
    m_deviceTypeKnown = true;
    return "brightness";
}

DialogueNext AnalyserIdentification::brightness(const std::string& line) {
    m_f0Brightness = parseParameterAnswer(line, true)->value;
    return std::nullopt;
}

// The row accepts the line by its prefix alone, so the number is checked here; without a readable
// one the callback is not called.
DialogueNext AnalyserIdentification::serial(const std::string& line) {
    if (const auto a = parseParameterAnswer(line)) m_identified(static_cast<unsigned>(a->value));
    return std::nullopt;
}
