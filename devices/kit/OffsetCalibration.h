#pragma once
// The logic of the offset calibration (dialogs 341, 392, 396): the LED signal offsets measured in
// clean water (ultrafiltrated: water type 0, distilled: 1) and written into the parameter model,
// which the opener writes to the instrument after Apply. Older probes ("capabilities" bit 0x1
// clear) have the f offsets only; newer ones may measure f0 and fm offsets in phases of their
// own and correct the offsets by the transmission they measure.
//
// A 100 ms timer steps the run through the named rows of its dialogue (tick). A run
// that is stopped or cancelled writes nothing.

#include <array>
#include <cstdint>
#include <string>

#include "devices/kit/CalibrationDialogue.h"
#include "devices/kit/CalibrationSupport.h"

class KVFParameterModel;

class CKVFOffsetCalibrationModel {
public:
    static constexpr int kTimerMs = 100;
    static constexpr int kSlots = 16;
    // Result lines of one phase the signal table holds; further lines are not counted.
    static constexpr int kRows = 10;

    // The variant of a template: 392 two detectors without LED 1, 396 two detectors, else one.
    static int variantOf(int templateId) { return templateId == 392 ? 1 : templateId == 396 ? 2 : 0; }

    // `sensorPrompts`: the prompts speak of filling the sensor.
    CKVFOffsetCalibrationModel(CLegacyConnectionAdapterInterface* adapter, KVFParameterModel* model, int variant,
                               int waterType, bool sensorPrompts, TickSource tick = nullptr);

    // The openers with one measurement per phase and never f0 and fm phases pass (false, 1).
    void setMeasurementCount(bool phasesPossible, int count);
    // Reads the probe's kind, transmission coefficients and UV LED from the model.
    void init();

    // Asks for the water and starts; false when the user cancelled or nothing could be sent.
    bool start();
    void tick();
    // Ends the run ("000" to the probe); the values stay.
    void stop();
    // Writes the measured offsets into the model; true when it took them (the dialog's IDOK).
    bool apply();
    void toggleDac() { m_buttons.dacShown = !m_buttons.dacShown; }

    // --- what the dialog shows ----------------------------------------------------------------
    std::string title() const { return calib::measuringTitle(m_title, m_measuring); }
    int measurement() const { return m_measurement; }
    const std::string& typeText() const { return m_type; }
    bool typeShown() const { return !m_rawSignals; }
    double oldOffset(int slot) const { return m_oldOffset[slot]; }
    double newOffset(int slot) const { return m_newOffset[slot]; }
    double f0Offset(int slot) const { return m_f0Offset[slot]; }
    double fmOffset(int slot) const { return m_fmOffset[slot]; }
    int dac(int led) const { return m_dac[led]; }
    // "%.3lf" of the transmission ("" until one was measured or without transmission).
    const std::string& transmissionText() const { return m_transmissionText; }
    bool showsTransmission() const { return m_showTransmission; }
    bool uvLed() const { return m_uvLed; }
    bool slotShown(int slot) const;
    // The LEDs of the DAC row.
    bool dacShown(int led) const;
    const calib::RunButtons& buttons() const { return m_buttons; }
    bool isMeasuring() const { return m_measuring; }
    // The number of the run's step (the row of its dialogue), 0 while idle.
    int state() const { return m_dialogue.step(); }
    bool hasF0FmPhases() const { return m_f0fm; }
    bool isOlderProbe() const { return m_rawSignals; }

    // The parameter of a slot's offset ("" for a slot without one); prefix "", "f0" or "fm".
    std::string offsetParamName(int slot, const std::string& prefix) const;

private:
    // The run's rows, numbered as its steps: the preparation and the DAC values (1-7), the
    // transmission and the end (8-10), then the phases f0 (11-12), fm (13-16) and f (17-18).
    std::vector<DialogueRow> rows();
    std::vector<DialogueRow> phaseRows();
    enum class Phase { F0, Fm, F };
    // A phase's measurement: again until its lines are counted, then `end` decides.
    DialogueRow measuringRow(std::string name, Phase phase, long seconds, std::function<DialogueNext()> end);
    // The time-out bases of the phases from the model's measuring times.
    void takeTimeBases();
    void clearSums();
    void phaseLine(const std::string& line, Phase phase);
    DialogueNext fPhaseEnd();
    void evaluateTransmission(const std::string& line);
    DialogueNext endRun();
    void readOld(const std::string& prefix, bool onlyShownDetectors = false);
    double param(const std::string& name) const;

    CLegacyConnectionAdapterInterface* m_adapter;
    KVFParameterModel* m_model;
    calib::CalibrationDialogue m_dialogue;
    int m_variant;
    int m_waterType;
    bool m_sensorPrompts;
    bool m_phasesPossible = true;
    int m_perPhase = kRows;

    bool m_rawSignals = false;
    bool m_f0fm = true;
    bool m_uvLed = false;
    bool m_showTransmission = false;
    std::array<double, 8> m_transOffset{};
    std::array<double, 8> m_transGradient{};
    double m_transCoeff = 0.0;

    bool m_measuring = false;
    int m_measurement = 0;
    std::string m_type;
    std::string m_title;
    std::string m_transmissionText;
    calib::RunButtons m_buttons;
    std::array<double, kSlots> m_oldOffset{};
    std::array<double, kSlots> m_newOffset{};
    std::array<double, kSlots> m_f0Offset{};
    std::array<double, kSlots> m_fmOffset{};
    std::array<int, 8> m_dac{};

    // The run: lines evaluated in the phase, the sums, the time-out bases in seconds.
    int m_pos = 0;
    std::array<double, kSlots> m_sum{};
    long m_baseTrans = 0, m_baseF0 = 0, m_baseF = 0, m_baseFm = 0;
};
