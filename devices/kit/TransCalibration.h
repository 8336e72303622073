#pragma once
// The logic of the transmission calibrations.
//
// KVFTransCalibModel (dialog 354, the probe): the transmission channel's raw value gives the
// transmission (raw - offset) x gradient with the offset in parameter 19 and the gradient in
// parameter 21. With the detector window covered a continuous measurement gives the new offset;
// in ultrafiltrated water it gives the new gradient 100 / (raw - offset). Each Apply writes one
// of them to the probe at once and says what the probe holds; a gradient from a value (nearly)
// at the offset or below it is refused. The last ten transmissions are listed. A measurement whose
// lines stop for max(p39 x 100, p42 x 1000) + p28 x 1600 ms (the probe's parameters 39, 42 and
// 28) has ended: the dialog says so and stops waiting. Its first line, which the probe sends once
// its measurement has started, may take a minute.
//
// CSensorTransCalibModel (dialogs 214 and 221, the laboratory and online analysers): ten
// transmission measurements in ultrafiltrated water give a gradient per LED,
// 100 / (mean - "transoffset_led" + L); Apply writes them into the parameter model. A run in
// which an LED in use gives no sound gradient (its mean (nearly) at its offset or below it) is
// refused: Apply stays disabled and the message names the LED.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "devices/kit/CalibrationDialogue.h"
#include "devices/kit/CalibrationSupport.h"

class KVFParameterModel;

class KVFTransCalibModel {
public:
    static constexpr int kTimerMs = 100;
    static constexpr int kHistory = 10;
    // How long the probe may take to send the first line of its continuous measurement (the
    // simulated probe starts after 8 s), when its parameters allow less.
    static constexpr std::uint32_t kStartSilenceMs = 60000;
    enum Mode { Idle = 0, Offset = 1, Gradient = 2 };

    explicit KVFTransCalibModel(CLegacyConnectionAdapterInterface* adapter, TickSource tickSource = nullptr);

    // Reads the coefficients in use (parameters 19 and 21).
    void init();
    // Asks the user and starts the continuous measurement of the offset or the gradient; false
    // when not started (cancelled, or the probe did not answer: message shown).
    bool startOffset() { return start(Offset); }
    bool startGradient() { return start(Gradient); }
    void tick();
    // Writes the new offset or gradient to the probe; false when it did not answer.
    bool applyOffset() { return apply(Offset); }
    bool applyGradient() { return apply(Gradient); }

    int mode() const { return m_mode; }
    double transOffset() const { return m_transOffset; }
    double transGradient() const { return m_transGradient; }
    double newOffset() const { return m_newOffset; }
    double newGradient() const { return m_newGradient; }
    // Edits 1148 (new offset), 1149 (offset in use), 1151 (new gradient), 1152 (gradient in use).
    const std::string& newOffsetText() const { return m_newOffsetText; }
    const std::string& offsetText() const { return m_offsetText; }
    const std::string& newGradientText() const { return m_newGradientText; }
    const std::string& gradientText() const { return m_gradientText; }
    // The last ten transmissions, oldest first, one per line (edit 1348).
    std::string historyText() const;
    // Apply needs a value measured since Start, the gradient one that makes a sound line
    // (calib::twoPointLine from 0 % at the offset to 100 % at the value).
    bool applyOffsetEnabled() const;
    bool applyGradientEnabled() const;
    // Why the gradient is refused, or what the last Apply wrote (line 1647).
    const std::string& message() const { return m_message; }
    // How long a running measurement may stay silent between its lines (from the parameters
    // read at its start).
    std::uint32_t silenceTimeoutMs() const { return m_silenceMs; }

    // The raw value of the transmission channel in a result line ("555 C..." fields or the older
    // ";" form with twelve numbers); nothing for a line that does not parse.
    static std::optional<double> transmissionChannel(const std::string& line);

private:
    bool start(Mode mode);
    bool apply(Mode which);
    void showValue(double raw);
    bool query(const instrcmd::Command& command, std::string& answer, std::uint32_t ms);
    // Sends the continuous measurement; the silence counts from now.
    void measure();

    CLegacyConnectionAdapterInterface* m_adapter;
    TickSource m_tick;
    int m_mode = Idle;
    std::uint32_t m_silenceMs = 0;
    std::uint32_t m_lastLineAt = 0;
    bool m_lineCame = false;  // since the measurement was started
    double m_newOffset = 0.0;
    double m_newGradient = 1.0;
    double m_transOffset = 0.0;
    double m_transGradient = 0.0;
    std::array<double, kHistory> m_history{};
    int m_historyCount = 0;
    std::string m_newOffsetText, m_offsetText, m_newGradientText, m_gradientText;
    bool m_applyOffsetEnabled = true;
    bool m_applyGradientEnabled = true;
    bool m_offsetMeasured = false;
    bool m_gradientMeasured = false;
    calib::TwoPointLine m_gradientLine;
    std::string m_message;
};

class CSensorTransCalibModel {
public:
    static constexpr int kTimerMs = 100;
    static constexpr int kRuns = 10;

    // The dialog of a template: 214 six LEDs, 221 all eight.
    static bool allLeds(int templateId) { return templateId == 221; }

    // `sensorText`: the start question speaks of filling the sensor.
    CSensorTransCalibModel(CLegacyConnectionAdapterInterface* adapter, KVFParameterModel* model, bool sensorText,
                           TickSource tick = nullptr);

    void init();
    // The LEDs of the dialog: all eight (template 221), or LEDs 2 to 7; LED 5 only with a UV LED.
    void useAllLeds(bool all) { m_allLeds = all; }
    bool ledInUse(int led) const;
    // The LED's label: its wavelength, "UV LED" or "LED n".
    std::string ledCaption(int led) const;
    bool start();
    void tick();
    void stop();
    // Cancel is refused while measuring.
    bool canCancel() const { return !m_measuring; }
    // Writes the gradients into the model; true when it took them (IDOK). False while a gradient
    // is refused.
    bool apply();
    // The LED in use whose gradient of the last run is refused.
    bool gradientRefused(int led) const;
    // Why the run's gradients are refused, one line per LED ("" when none is).
    std::string refusalText() const;
    // What the parameter model holds after a write to the instrument:
    // "Transmission gradients written to the instrument: LED 3 1.0309, ...".
    static std::string writtenText(KVFParameterModel* model, int templateId);
    void toggleDac() { m_buttons.dacShown = !m_buttons.dacShown; }

    std::string title() const { return calib::measuringTitle(m_title, m_measuring); }
    void setTitle(const std::string& title) { m_title = title; }
    int measurement() const { return m_measurement; }
    double oldGradient(int led) const { return m_oldGradient[led]; }
    double newGradient(int led) const { return m_newGradient[led]; }
    int dac(int led) const { return m_dac[led]; }
    bool uvLed() const { return m_uvLed; }
    // The label of LED L ("wavelength_led" + L; "" when none).
    const std::string& ledLabel(int led) const { return m_labels[led]; }
    const calib::RunButtons& buttons() const { return m_buttons; }
    bool isMeasuring() const { return m_measuring; }
    // The number of the run's step (the row of its dialogue), 0 while idle.
    int state() const { return m_dialogue.step(); }

private:
    // The run's rows: the preparation, the DAC values, the measuring time and the measurements.
    std::vector<DialogueRow> rows();
    // A result line of the measurement adds to the means; the next measurement or the end follows.
    DialogueNext transmissionLine(const std::string& line);
    double param(const std::string& name) const;

    CLegacyConnectionAdapterInterface* m_adapter;
    KVFParameterModel* m_model;
    bool m_sensorText;
    calib::CalibrationDialogue m_dialogue;
    std::array<double, 8> m_oldGradient{};
    std::array<double, 8> m_newGradient{};
    std::array<calib::TwoPointLine, 8> m_lines{};
    bool m_allLeds = false;
    std::array<int, 8> m_dac{};
    std::array<std::string, 8> m_labels{};
    bool m_uvLed = false;
    bool m_measuring = false;
    int m_measurement = 0;
    std::string m_title;
    calib::RunButtons m_buttons;
    int m_pos = 0;
    std::array<double, 8> m_sum{};
    long m_duration = 0;
};
