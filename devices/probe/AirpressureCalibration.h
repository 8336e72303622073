#pragma once
// The logic of the air-pressure dialog: while open the probe measures again and again and the
// pressure it reads (" C2 ", in bar) is shown in mbar in the field, until the user types there;
// Apply sends the field's value to the probe ("116 1 <bar>"), Cancel ends the probe's
// measurement. Parameter 39, set to 1 while the dialog is open, gets its old value back at the end.

#include <cstdint>
#include <optional>
#include <string>

#include "devices/kit/InstrumentCommands.h"

class CLegacyConnectionAdapterInterface;

class CKVFAirpressureModel {
public:
    static constexpr int kTimerMs = 500;

    // `decimalComma`: the program's language writes numbers with a decimal comma (the readings
    // are shown that way).
    CKVFAirpressureModel(CLegacyConnectionAdapterInterface* adapter, bool decimalComma);

    // Parameter 39 read and set to 1, one measurement started.
    void start();
    // The answers of one 500 ms tick: the shown value follows every " C2 " reading; a finished
    // measurement starts the next.
    void tick();
    // The user typed into the field, which now holds `text`: the probe's readings no longer
    // replace it. Emptied, the field takes the next reading again.
    void typed(const std::string& text);
    // What the field holds: the latest reading until the user types, then what was typed.
    const std::string& fieldText() const { return m_field; }
    // The user's text as the pressure in mbar: sent to the probe and kept. False for a text that
    // is no pressure the probe's command carries (typedPressure; the dialog refuses it with
    // refusal() and stays open): nothing is sent, the value stays.
    [[nodiscard]] bool apply(const std::string& text);
    // A typed pressure in mbar that the command carries: a number above 0 mbar that its bar with
    // six decimals still holds (more than 0.0005 mbar), with at most nine digits before the point
    // (less than 10^12 mbar; a double keeps 15 digits, six of them the decimals); else nothing.
    static std::optional<double> typedPressure(const std::string& text);
    // What the field, which `caption` names, refuses of the text ("" when it takes it).
    static std::string refusal(const std::string& text, const std::string& caption);
    static constexpr std::uint32_t kTextBelowCarried = 90080;
    static constexpr std::uint32_t kTextAboveCarried = 90081;
    void cancel();
    // Parameter 39 back to the value read at the start (up to three tries).
    void restore();

    double getAirpressure() const { return m_airpressure; }
    // What edit 1204 shows ("" before the first reading, "?" for an unreadable one).
    const std::string& getShownText() const { return m_shown; }

private:
    bool query(const instrcmd::Command& command, std::string& answer, std::uint32_t ms);
    // A reading as the field shows it: two decimals, the decimal sign of the program's language.
    std::string shown(double mbar) const;

    CLegacyConnectionAdapterInterface* m_adapter;
    bool m_decimalComma;
    double m_airpressure = 1000.0;
    std::string m_param39Answer;
    std::string m_shown;
    std::string m_field;
    bool m_typed = false;  // the user typed into the field (and did not empty it)
};
