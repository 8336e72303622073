#pragma once
// The logic of the probe-clock dialog: every 100 ms tick polls the probe's date and time and
// the PC's; Synchronize sets the probe's clock to the PC time (up to three attempts, checked
// by reading the date back).

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/kit/InstrumentCommands.h"

class CLegacyConnectionAdapterInterface;

class CSetDeviceTimeModel {
public:
    using Clock = std::function<std::tm()>;
    static constexpr int kTimerMs = 100;

    // A null adapter sends nothing. `now` gives the local time (the PC clock by default).
    explicit CSetDeviceTimeModel(CLegacyConnectionAdapterInterface* adapter, Clock now = {});

    void tick();
    // True when the probe took the PC's date.
    bool synchronize();

    const std::string& getDeviceTimeText() const { return m_deviceTimeText; }
    const std::string& getPcTimeText() const { return m_pcTimeText; }
    int getPollState() const { return m_pollState; }

    static std::string format(const std::tm& t);

private:
    // The first of the next ten lines that `read` takes (the date or time it carries).
    using Answer = std::optional<std::vector<unsigned>> (*)(std::string_view);
    std::optional<std::vector<unsigned>> readAnswer(Answer read);
    bool query(const instrcmd::Command& command, std::string& answer);

    CLegacyConnectionAdapterInterface* m_adapter;
    Clock m_now;
    std::string m_deviceTimeText = "???";
    std::string m_pcTimeText;
    std::tm m_deviceTime{};
    int m_pollState = 0;
    int m_waitTicks = 0;
};
