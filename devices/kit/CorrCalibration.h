#pragma once
// The logic of the correction-factor calibration (dialogs 185, 394, 398): the fingerprint of one
// class is divided by a correction factor, or put back to the factory default the instrument
// holds; each Apply writes the class's fingerprint into the parameter model, which the opener
// writes to the instrument once the dialog returns 1.
//
// Modes: 0 one detector (8 LED slots, 8 classes); 1 two detectors, 7 LED rows (16 slots, 12
// classes); 2 two detectors, 8 LED rows.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "devices/kit/KvfDeviceLink.h"

class CConnectionInterface;
class FortschrittsanzeigeInterface;
class KVFParameterModel;

// The instrument's factory parameters (its default-value block) read over the connection into a
// model of the unit type, with the waits of the caller's own importer; null when they could not
// be read.
std::unique_ptr<KVFParameterModel> readFactoryParameters(CConnectionInterface* connection,
                                                        const std::string& unitType,
                                                        FortschrittsanzeigeInterface* progress,
                                                        const KvfDeviceLink::Timeouts& timeouts = {});

class KVFCorrCalibModel {
public:
    static constexpr int kSlots = 16;
    static constexpr int kClasses = 12;

    // The mode of a dialog template (394: 1, 398: 2, else 0).
    static int modeOf(int templateId) { return templateId == 394 ? 1 : templateId == 398 ? 2 : 0; }

    // Neither model is owned; without `model` nothing is shown or changed, without `factory` the
    // factory defaults read 0.
    KVFCorrCalibModel(KVFParameterModel* model, KVFParameterModel* factory, int mode, bool factoryApplyAllowed);

    int mode() const { return m_mode; }
    int slotCount() const { return m_mode == 0 ? 8 : 16; }
    int classCount() const { return m_mode == 0 ? 8 : 12; }
    const std::vector<std::string>& classNames() const { return m_classNames; }

    // The LED slots of the rows shown, top down (row k uses the controls of row k).
    std::vector<int> shownSlots() const;
    // Whether the UV LED row (slot 5) is there; its label and edit are enabled then.
    bool uvRow() const { return m_ledRowsExtra == 6; }
    // The wavelength label of an LED slot ("" without a model).
    std::string ledLabel(int slot) const;

    // The factor typed so far applies to the class chosen.
    void selectClass(int index);
    int selectedClass() const { return m_class; }
    // The typed factor (while it is no number the new fingerprint shows factor 1; a factor of 0
    // gives 0).
    void setFactorText(const std::string& text);
    // Button 1: the new fingerprint becomes the current one and is written to the model (an
    // empty factor counts as 1). False while the typed factor is no number: refused, nothing
    // applied.
    [[nodiscard]] bool apply();
    // Button 3: the factory default becomes the current and the new fingerprint.
    void applyFactoryDefault();
    bool applyEnabled() const { return m_class >= 0; }
    bool factoryApplyEnabled() const { return m_factoryApplyAllowed && m_class >= 0; }
    // Once something was applied the dialog's result is 1.
    bool applied() const { return m_applied; }

    // Values of the selected class at an LED slot (0 with no class selected).
    double current(int slot) const;
    double newFingerprint(int slot) const;
    double factory(int slot) const;

    // The parameter name of a slot and class.
    std::string fingerprintName(int slot, int cls) const;

private:
    void writeFingerprint();

    KVFParameterModel* m_model;
    int m_mode;
    bool m_factoryApplyAllowed;
    int m_class = -1;
    int m_ledRowsExtra = 5;
    std::string m_factorText;
    double m_factor = 1.0;
    bool m_applied = false;
    std::array<std::array<double, kClasses>, kSlots> m_current{};
    std::array<std::array<double, kClasses>, kSlots> m_factory{};
    std::array<double, kSlots> m_new{};
    std::array<std::string, 8> m_wavelengths{};
    std::vector<std::string> m_classNames;
};
