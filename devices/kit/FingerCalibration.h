#pragma once
// The logic of the fingerprint calibration (dialogs 359 and 393): with the probe in a sample of
// known concentration of one class it measures once (ten times for a class of kind 1), stores
// every result line as a measurement of the active database, and derives the class's new
// fingerprint from the offset- and transmission-corrected signals divided by the concentration.
// Apply writes the factors into the parameter model, which the opener writes to the probe.
//
// readSysClassList and ledWavelengths serve the laboratory analyser's fingerprint dialog too.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/kit/CalibrationDialogue.h"
#include "devices/kit/CalibrationSupport.h"

class CZynDeviceImportInterface;
class KVFParameterModel;

class KVFFingerCalibModel {
public:
    static constexpr int kTimerMs = 100;
    static constexpr int kSlots = 16;
    static constexpr int kRows = 10;

    // Stores one result line as a measurement (the dialog's import road); null: nothing stored.
    using StoreLine = std::function<void(const std::string& line, const std::string& comment)>;

    // The classes of kind 2 ("isys" + i is 2 for i = 0..19).
    static std::vector<int> readSysClassList(KVFParameterModel* model);
    // The wavelength label of LED 0..7 ("" for none or 370) and the LEDs at 700 nm.
    static std::array<std::string, 8> ledWavelengths(KVFParameterModel* model, std::vector<int>& led700);

    // `twoDetectors`: template 393 (16 factor slots, 12 classes).
    KVFFingerCalibModel(CLegacyConnectionAdapterInterface* adapter, KVFParameterModel* model, bool twoDetectors,
                        StoreLine store, TickSource tick = nullptr);

    void init();
    int classCount() const { return m_twoDetectors ? 12 : 8; }
    const std::vector<std::string>& classNames() const { return m_classNames; }
    void selectClass(int index);
    int selectedClass() const { return m_class; }
    // The known concentration as typed (a text that is no number keeps the last number); Start
    // refuses such a text with a message naming the field by its caption.
    void setConcentrationText(const std::string& text) { m_concentration.setText(text); }
    void setConcentrationCaption(const std::string& caption) { m_concentration.caption = caption; }
    double concentration() const { return m_concentration.value; }
    void setOffsetType(int type) { m_offsetType = type; }
    int offsetType() const { return m_offsetType; }
    // "Filtrated water" can be chosen (not for a class of kind 1).
    bool filtratedWaterEnabled() const { return m_sys != 1; }
    // The unit shown beside the concentration ("µg/l", "r.u.", "FTU", "").
    const std::string& unit() const { return m_unit; }

    // Checks class and concentration, asks for the sample and starts; false when not started.
    bool start();
    void tick();
    void stop();
    // Writes the class's new factors into the model; true when it took them (IDOK).
    bool apply();

    // --- what the dialog shows ----------------------------------------------------------------
    std::string title() const { return calib::measuringTitle(m_title, m_measuring); }
    void setTitle(const std::string& title) { m_title = title; }
    int measurement() const { return m_measurement; }
    double oldFactor(int slot) const { return m_oldFactor[slot]; }
    double newFactor(int slot) const { return m_newFactor[slot]; }
    bool slotShown(int slot) const;
    bool uvLed() const { return m_uvLed; }
    const std::string& transmissionText() const { return m_transmissionText; }
    const std::array<std::string, 8>& ledLabels() const { return m_ledLabels; }
    const calib::RunButtons& buttons() const { return m_buttons; }
    bool isMeasuring() const { return m_measuring; }
    // The number of the run's step (the row of its dialogue), 0 while idle.
    int state() const { return m_dialogue.step(); }
    int repetitions() const { return m_repetitions; }

    std::string factorName(int slot, int cls) const;
    std::string offsetName(int slot) const;

private:
    // The run's rows: the preparation, the measuring time (corrected signals only), the results.
    std::vector<DialogueRow> rows();
    DialogueNext measurementEnd();
    void resultLine(const std::string& line);
    void finish();
    instrcmd::Command measureCommand() const;
    void evaluate(const std::string& line);
    double param(const std::string& name) const;

    CLegacyConnectionAdapterInterface* m_adapter;
    KVFParameterModel* m_model;
    bool m_twoDetectors;
    StoreLine m_store;
    calib::CalibrationDialogue m_dialogue;

    std::vector<std::string> m_classNames;
    int m_class = -1;
    int m_sys = 0;
    calib::TypedNumber m_concentration;
    int m_offsetType = 0;
    std::string m_unitDefault = "\xC2\xB5g/l";
    std::string m_unit = m_unitDefault;
    bool m_uvLed = false;
    bool m_rawSignals = true;
    bool m_showTransmission = false;
    double m_transOffset = 0.0, m_transGradient = 1.0, m_transCoeff = 0.0;
    std::vector<int> m_sysClasses;
    std::vector<int> m_led700;
    std::array<std::string, 8> m_ledLabels{};

    bool m_measuring = false;
    int m_measurement = 0;
    std::string m_title;
    std::string m_transmissionText;
    calib::RunButtons m_buttons;
    std::array<double, kSlots> m_oldFactor{};
    std::array<double, kSlots> m_newFactor{};
    std::array<double, kSlots> m_offset{};

    int m_repetitions = 1;
    long m_duration = 0;
    int m_pos = 0;
    std::array<double, kSlots> m_sum{};
};
