#include "devices/online/OnlineIdentification.h"

#include "DBCommon/Logger.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/online/OnlineCommands.h"
#include "platform/Tick.h"

// The rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace onlinecmd;

using identify::askParameter;
using identify::kRest;

namespace {
constexpr std::uint32_t kPingBudgetMs = 50;
constexpr std::uint32_t kReadBudgetMs = 10;
// The wait for a ping's answer (and for the one repeat) in polls.
constexpr int kPingWait = 20;

DialogueRow question(std::string name, unsigned parameter, int timeout, std::uint32_t readMs, std::string next) {
    return {.name = std::move(name),
            .command = askParameter(static_cast<int>(parameter)),
            .timeout = timeout,
            .readMs = readMs,
            .next = next,
            .afterTimeout = next,
            .atOnce = true};
}

}  // namespace

OnlineIdentification::OnlineIdentification(DeviceLink& link, TickSource tick, std::function<void()> identified)
    : InstrumentIdentification(link, tick), m_tick(tick ? tick : &platform::tickCount), m_identified(std::move(identified)) {
    // No answer by the poll after the ping: asked once more at once, then waited for.
    DialogueRow ping = identify::hello(0, kPingWait, kPingBudgetMs, "variant");
    ping.onAnswer = [this](const std::string&) {
        m_link.restartIdentification();
        return DialogueNext();
    };
    DialogueRow variant = question("variant", onlinecmd::Variant, 5, kReadBudgetMs, identify::kParameterSets);
    variant.enter = [this] {
        if (!m_identity.featuresKnown) m_identity.variant = 0;
        return DialogueNext();
    };
    variant.expect = [](const std::string& line) { return parameterAnswer(line, onlinecmd::Variant).has_value(); };
    variant.onAnswer = [this](const std::string& line) {
        m_identity.variant = static_cast<std::uint32_t>(*parameterAnswer(line, onlinecmd::Variant));
        return DialogueNext();
    };
    DialogueRow sets = identify::parameterSets(20, m_identity.parameterSetNames, "set name", &lineText);
    sets.atOnce = true;
    DialogueRow setName = question("set name", ActiveSetName, 5, kReadBudgetMs, "capabilities");
    setName.enter = [this] {
        m_identity.activeSetName.clear();
        return DialogueNext();
    };
    setName.expect = [](const std::string& line) { return isUnknownCommand(line) || parameterText(line, ActiveSetName); };
    setName.onAnswer = [this](const std::string& line) {
        if (const auto text = parameterText(line, ActiveSetName)) m_identity.activeSetName = *text;
        return DialogueNext();
    };
    DialogueRow family = question("capabilities", onlinecmd::Features, 20, kPingBudgetMs, kRest);
    family.enter = [this] {
        if (!m_identity.featuresKnown) m_identity.features = 0;
        m_link.restartIdentification();
        return DialogueNext();
    };
    family.expect = [this](const std::string& line) {
        // A probe's flags are no answer here.
        const auto v = parameterAnswer(line, onlinecmd::Features);
        return isUnknownCommand(line) || (v && !unitTypeOf(static_cast<std::uint32_t>(*v), m_identity.variant).empty());
    };
    family.onAnswer = [this](const std::string& line) { return features(line); };
    DialogueRow brightness = question("brightness", F0Brightness, 20, kPingBudgetMs, "serial");
    brightness.expect = [](const std::string& line) { return parameterNumber(line, F0Brightness).has_value(); };
    brightness.onAnswer = [this](const std::string& line) {
        m_identity.f0Brightness = *parameterNumber(line, F0Brightness);
        return DialogueNext();
    };
    DialogueRow serial = question("serial", Serial, 20, kPingBudgetMs, kRest);
    serial.expect = [](const std::string& line) {
        const auto v = parameterAnswer(line, Serial);
        return v && *v >= 0;
    };
    serial.onAnswer = [this](const std::string& line) { return named(line); };
    setRows({rest([&link] { return !link.connectionText().empty() && !link.portName().empty(); }, identify::kHello),
             ping, variant, sets, setName, family, brightness, serial});
}

DialogueNext OnlineIdentification::features(const std::string& line) {
    if (isUnknownCommand(line)) return foreign("jx");
    const auto features = static_cast<std::uint32_t>(*parameterAnswer(line, onlinecmd::Features));
    const std::string type = unitTypeOf(features, m_identity.variant);
    if (type != "yxo" && type != "wz" && type != "brund") return foreign(type);
    m_link.setUnitType(type);
    m_identity.features = features;
    m_identity.featuresKnown = true;
    m_identity.f0Brightness = -1.0;
    return "brightness";
}

DialogueNext OnlineIdentification::named(const std::string& line) {
    m_link.setUnitName(unitName(m_identity.variant, static_cast<std::uint32_t>(*parameterAnswer(line, Serial))));
    m_link.setState(CConnectionState::Connected);
    m_identifyingAgain = false;
    m_ping = PingDue;
    m_lastAnswer = m_tick();
    if (m_identified) m_identified();
    return std::nullopt;
}

void OnlineIdentification::connectedStep() {
    if (m_identifyingAgain) {
        m_table.step();
        // Once the family is asked the link searches, and its polls step the table.
        if (!m_link.isConnected()) m_identifyingAgain = false;
        return;
    }
    const std::uint32_t now = m_tick();
    bool answered = false;
    if (m_ping != PingDue) {
        m_link.readLines(kPingBudgetMs, [&](std::string& line, std::uint32_t&) {
            if (!line.starts_with(kPong)) {
                if (m_otherLines) m_otherLines(line);
                return true;
            }
            answered = true;
            return false;
        });
    }
    if (answered) {
        const bool repeated = m_ping == PingRepeated;
        m_ping = PingDue;
        m_lastAnswer = now;
        if (repeated) {
            // The repeat was needed: the unit is identified again from its variant on, in the
            // next poll, and stays connected until its family is asked.
            m_identifyingAgain = true;
            m_table.start("variant");
            return;
        }
    }
    if (platform::ticksSince(m_lastAnswer, now) > kSilenceMs) {
        ZYN_LOG(LoggerInterface::WARN, "OnlineIdentification::connectedStep", "the device does not answer any more");
        m_ping = PingDue;
        restart();
        m_link.restartIdentification();
        return;
    }
    switch (m_ping) {
        case PingDue:
            // An answer read in this poll: the next ping goes out in the next one.
            if (!answered && m_link.send(kPing)) m_ping = PingSent;
            break;
        case PingSent:
            // No answer by the poll after the ping (dropped on the line): asked once more at
            // once; then only the silence since the last answer counts.
            (void)m_link.send(kPing);
            m_ping = PingRepeated;
            break;
        case PingRepeated: break;
    }
}

void OnlineIdentification::hold() {
    // A new identification in hand gives way: the unit stays as it was named.
    if (m_identifyingAgain) {
        m_identifyingAgain = false;
        restart();
    }
    m_ping = PingDue;
    m_lastAnswer = m_tick();
}
