#pragma once
// A probe behind a dialog's connection adapter: each command is answered with the lines the
// test's function gives, read back in order.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "devices/kit/LegacyConnectionAdapter.h"

// A probe behind the adapter: answers a command with the lines the test gives.
class ScriptedAdapter : public CLegacyConnectionAdapterInterface {
public:
    std::function<std::vector<std::string>(const std::string&)> respond;
    std::vector<std::string> sent;
    std::deque<std::string> pending;

    bool query(const std::string& command, const std::string& prefix, std::string& answer, std::uint32_t,
               bool) override {
        sendCommand(command, 13);
        while (!pending.empty()) {
            std::string line = pending.front();
            pending.pop_front();
            if (line.rfind(prefix, 0) == 0) {
                answer = line;
                return true;
            }
        }
        return false;
    }
    void readAnswer(std::string& line, bool) override {
        if (pending.empty()) return;
        line = pending.front();
        pending.pop_front();
    }
    void sendCommand(const std::string& command, int) override {
        sent.push_back(command);
        if (respond)
            for (const std::string& l : respond(command)) pending.push_back(l);
    }
    CConnectionInterface* getProtocol() override { return nullptr; }
};

// The answers of the preparation every measuring calibration goes through ("000" to the DAC
// values and parameter 39).
inline std::vector<std::string> calibrationPreparation(const std::string& c) {
    if (c == "000") return {"001"};
    if (c == "128") return {"129"};
    if (c == "138 1") return {"139"};
    if (c == "148") return {"149 1"};
    if (c == "134 4") return {"135 4 0"};
    if (c == "134 13") return {"135 13 0 0 180 143 172 146 170 174"};
    if (c.rfind("134 39", 0) == 0) return {"135 39 10"};
    return {};
}
