/*
 * Answers the monitor's command lines from a simulation. The factory builds a chain of command
 * processors: fixed answers, computed ones, and the light-barrier processor, which owns the fish,
 * row words, cell counts and timer. A "710 0" request moves the fish and returns the rows; "710 1"
 * returns the elapsed time and the counts, then begins a new period. The fish advance per "710 0"
 * request and not by time, so the polling rate sets their speed.
 */
#include "fishtank/JXDemo.h"

#include <cmath>
#include <cstdio>

#include "comm/DemoProcessors.h"

namespace {

// "134 9" gives the serial number; every other parameter the error answer.
class GetParamProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    GetParamProcessor() : CKVDemoConnectionSimpleCommandWithPlaceholderProcessor("134", "$\r") {}
    // The template is the bare placeholder, so this text is the whole answer up to the \r and can
    // carry either code, 135 or 801.
    std::string getPlaceholderValue(const TokenList& tokens) override {
        if (tokens.size() >= 2 && tokens[1] == "9") return "135 9 100";
        return "801 Error: unknown Code";
    }
};

class InputsProcessor : public CKVDemoConnectionSimpleCommandWithPlaceholderProcessor {
public:
    InputsProcessor()
        : CKVDemoConnectionSimpleCommandWithPlaceholderProcessor("724", "725 $\r"),
          m_flow(std::make_unique<CKVDemoConnectionRandomRangeCommandProcessor>("", "$", "flow", 378, 380, 1)),
          m_temp(std::make_unique<CKVDemoConnectionRandomRangeCommandProcessor>("", "$", "temp", 302, 304, 1)) {}
    std::string getPlaceholderValue(const TokenList&) override {
        // The answer is positional: flow is the 36th and temp the 37th of the 43 numbers after
        // 725, so adding or dropping a 0 shifts both.
        return "-1 0 0 0  0 0 0 0 0 0 0 0  0  0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0  1 0  0 0 0 0 " + std::string(" ") +
               ask(*m_flow, "flow") + " " + ask(*m_temp, "temp") + " 0 0 0 0 0 0";
    }

private:
    static std::string ask(CKVDemoConnectionRandomRangeCommandProcessor& source, const char* selector) {
        AnswerQueue answers;
        if (!source.process(TokenList{"", selector}, answers) || answers.empty()) return "0";
        return answers.front();
    }
    std::unique_ptr<CKVDemoConnectionRandomRangeCommandProcessor> m_flow;
    std::unique_ptr<CKVDemoConnectionRandomRangeCommandProcessor> m_temp;
};

}  // namespace

double jxDemoRandom() {
    static std::uint32_t z = 119, w = 170;
    // Two multiply-with-carry halves; 36969 * 65535 + 65535 still fits 32 bits. The fixed start
    // values repeat the same sequence in each run, and callers share the state. The first call
    // gives z = 4399311, w = 3060000 and a result of about 0.129.
    z = 36969u * (z & 0xFFFFu) + (z >> 16);
    w = 18000u * (w & 0xFFFFu) + (w >> 16);
    return static_cast<double>(static_cast<std::uint32_t>((z << 16) + w)) / 4294967295.0;
}

JXDemoConnectionLBCommandProcessor::JXDemoConnectionLBCommandProcessor(TickSource tick)
    : CKVDemoConnectionSimpleCommandWithPlaceholderProcessor("710", "711 $\r"),
      m_timer(std::make_unique<CWin32Timer>(tick)) {
    // A set bit means no fish there. The start cells are not cleared, and the first "710 0" merely
    // picks targets, so its answer is eight words FFFF.
    m_rows.fill(0xFFFF);
    const double start[10][2] = {{4, 4},   {3, 3},   {3, 4}, {4.1, 4}, {3.1, 3},
                                 {3.1, 4}, {4.2, 4}, {3.2, 3}, {3.2, 4}, {4.3, 4}};
    for (const auto& p : start) {
        JXSimulatedFish f;
        f.x = f.targetX = p[0];
        f.y = f.targetY = p[1];
        m_fish.push_back(f);
    }
    m_timer->start();
}

void JXDemoConnectionLBCommandProcessor::moveFish() {
    for (JXSimulatedFish& f : m_fish) {
        const int oldHalf = static_cast<int>(2 * f.x);
        const int oldRow = static_cast<int>(f.y);
        if (f.stepsLeft != 0) {
            f.x += f.stepX;
            f.y += f.stepY;
            --f.stepsLeft;
        }
        const int newHalf = static_cast<int>(2 * f.x);
        const int newRow = static_cast<int>(f.y);
        if (f.stepsLeft == 0) {
            const double r1 = jxDemoRandom(), r2 = jxDemoRandom(), r3 = jxDemoRandom();
            // Kept inside the grid: a generator value of 1 would reach column 8.
            f.targetX = std::min(8.0 * r1, 7.99);
            f.targetY = f.targetY + 2.0 - 4.0 * r2;
            if (f.targetY >= 8.0) f.targetY = 7.9;
            if (f.targetY < 0.0) f.targetY = 0.0;
            const double factor = 3.0 * r3;
            // The + 50 keeps the divisor below above zero even when the target equals the
            // position. Distances 3 and 1 with factor 1.5 give 6 + 50 = 56 steps, so stepX is 3 /
            // 56.
            f.stepsLeft = static_cast<std::int32_t>((std::fabs(f.targetX - f.x) + std::fabs(f.targetY - f.y)) * factor) + 50;
            f.stepX = (f.targetX - f.x) / f.stepsLeft;
            f.stepY = (f.targetY - f.y) / f.stepsLeft;
        }
        if (newHalf == oldHalf && newRow == oldRow) continue;
        if (oldRow < 0 || oldRow > 7 || newRow < 0 || newRow > 7 || oldHalf < 0 || oldHalf > 15 || newHalf < 0 ||
            newHalf > 15) {
            continue;
        }
        const int c = oldHalf / 2;
        // Counts the cell that was left, with columns mirrored: row 4, half 9 gives c = 4 and
        // index 4 * 8 + 7 - 4 = 35. A change of half within one cell counts too.
        ++m_counts[static_cast<std::size_t>(oldRow * 8 + 7 - c)];
        // Rows 0 and 7 resolve half cells, the inner rows whole ones: half 9 sets 0x0200 in row 0
        // but 0x0300 in row 3. Setting comes before the clearing below, or a fish still in its
        // cell would vanish from the row.
        if (oldRow == 0 || oldRow == 7) {
            m_rows[oldRow] = static_cast<std::uint16_t>(m_rows[oldRow] | (1u << oldHalf));
        } else {
            m_rows[oldRow] = static_cast<std::uint16_t>(m_rows[oldRow] | (3u << (2 * c)));
        }
        const int c2 = newHalf / 2;
        if (newRow == 0 || newRow == 7) {
            m_rows[newRow] = static_cast<std::uint16_t>(m_rows[newRow] & ~(1u << newHalf));
        } else {
            m_rows[newRow] = static_cast<std::uint16_t>(m_rows[newRow] & ~(3u << (2 * c2)));
        }
    }
}

std::string JXDemoConnectionLBCommandProcessor::getPlaceholderValue(const TokenList& tokens) {
    if (tokens.size() < 2 || (tokens[1] != "0" && tokens[1] != "1")) return {};
    if (tokens[1] == "0") {
        moveFish();
        char text[64];
        std::snprintf(text, sizeof text, "0 %04X%04X%04X%04X%04X%04X%04X%04X", m_rows[0], m_rows[1], m_rows[2],
                      m_rows[3], m_rows[4], m_rows[5], m_rows[6], m_rows[7]);
        return text;
    }
    const std::uint32_t elapsed = m_timer ? m_timer->stop() : 600u;
    std::string value = "1 " + std::to_string(elapsed);
    // Taken by reference because reporting a count also resets it; the timer restarts below so
    // that time and counts cover the same period.
    for (std::uint32_t& c : m_counts) {
        value += " " + std::to_string(c);
        c = 0;
    }
    if (m_timer) m_timer->start();
    return value;
}

std::unique_ptr<CConnectionInterface> JXDemoConnectionFactory::create(TickSource tick) {
    auto connection = std::make_unique<CKVDemoConnection>(nullptr);
    CDemoConnectionCommandProcessorInterface* head =
        connection->setCommandProcessor(new CKVDemoConnectionSimpleCommandProcessor("000", "001\r"));
    CDemoConnectionCommandProcessorInterface* tail = head;
    tail = tail->setNext(new GetParamProcessor());
    tail = tail->setNext(new CKVDemoConnectionSimpleCommandProcessor("702", "703 \r"));
    tail = tail->setNext(new CKVDemoConnectionSimpleCommandProcessor("720", "721 \r"));
    tail = tail->setNext(new JXDemoConnectionLBCommandProcessor(tick));
    tail = tail->setNext(new InputsProcessor());
    // The empty command is the catch-all for codes no earlier processor took, so new processors go
    // in before it.
    tail->setNext(new CKVDemoConnectionSimpleCommandProcessor("", "801 Error: unknown Code\r"));
    return connection;
}
