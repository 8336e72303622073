#pragma once
// The logic of the dialog "Calibration of Fingerprints" without widgets: the user picks an
// algae class and the known concentration of a cuvette of it; a run drives the analyser over
// the caller's channel ("000", LED tuning, measuring time, one or ten F measurements, the
// transmission), subtracts the offsets, divides the averaged signals by the concentration and
// corrects them for the transmission. Every result line is stored as a measurement of the
// current document with a comment naming class and concentration. Apply writes the new
// factors of the class into the parameter model; the caller then writes the model's set into
// the analyser. The window calls `onTimer` every 100 ms while a run may be waiting.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/kit/CalibrationDialogue.h"
#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/InstrumentCommands.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class CLegacyConnectionAdapterInterface;
class CKVFDeviceImporter;
class KVFParameterModel;

class MNDFingerCalib : public ZynModelSessionInterface {
public:
    enum Result { Applied = 1, NotApplied = 2 };
    static constexpr unsigned kTimerMs = 100;

    // What the model needs of its window.
    class Client {
    public:
        virtual ~Client() = default;
        virtual void showMessage(const std::string& text) = 0;
        // OK (true) or Cancel.
        virtual bool confirm(const std::string& text) = 0;
        // The shown values and the layout changed.
        virtual void changed() = 0;
    };

    // With variant -1 the variant follows the dialog id (393: 1, 397: 2, else 0).
    MNDFingerCalib(int dialogId, int variant = -1, TickSource tick = nullptr);
    ~MNDFingerCalib() override;
    MNDFingerCalib(const MNDFingerCalib&) = delete;
    MNDFingerCalib& operator=(const MNDFingerCalib&) = delete;

    // The dialog's start: false when it has to end with NotApplied at once (no model, or the
    // model is not a sensor device's).
    bool init(CLegacyConnectionAdapterInterface* channel, KVFParameterModel* model, CKVFDeviceImporter* importer,
              Client* client);

    void setClient(Client* client) { m_client = client; }

    // --- ZynModelSessionInterface ---
    std::string getSessionName() override { return m_sessionName; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- what the window shows ---
    int variant() const { return m_variant; }
    int classCount() const { return m_variant == 0 ? 8 : 12; }
    int factorCount() const { return m_variant == 0 ? 8 : 16; }
    const std::vector<std::string>& classNames() const { return m_classNames; }
    // Whether factor index i (LED i mod 8, detector i div 8) has a column.
    bool isShown(int index) const;
    bool hasUvLed() const { return m_hasUvLed; }
    // The label of LED l: its wavelength, "UV LED" for 370 nm or none.
    std::string ledLabel(int led) const;
    int selectedClass() const { return m_selectedClass; }
    std::string unitText() const { return m_shownUnit; }
    bool filtratedWaterEnabled() const { return m_substanceType != 1; }
    int offsetType() const { return m_offsetType; }
    double knownConcentration() const { return m_knownConcentration.value; }
    int measurementIndex() const { return m_measurementIndex; }
    const double* oldFactors() const { return m_oldFactors; }
    const double* newFactors() const { return m_newFactors; }
    std::string meanTransmissionText() const { return m_meanTransmission; }
    // The number of the run's step (the row of its dialogue), 0 while idle.
    int step() const { return m_dialogue ? m_dialogue->step() : 0; }
    bool inProgress() const { return m_inProgress; }
    bool applyEnabled() const { return m_applyEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    bool startShown() const { return m_startShown; }
    std::string title(const std::string& base) const;

    // The database of the current document: the result lines are stored there ("" none).
    void setDatabasePath(std::string path) { m_databasePath = std::move(path); }

    // --- what the user does ---
    void selectClass(int index);
    void setKnownConcentration(double value) { m_knownConcentration.setValue(value); }
    // The known concentration as typed; Start refuses a text that is no number with a message
    // naming the field by its caption.
    void setKnownConcentrationText(const std::string& text) { m_knownConcentration.setText(text); }
    void setConcentrationCaption(const std::string& caption) { m_knownConcentration.caption = caption; }
    void setOffsetType(int type) { m_offsetType = type; }
    void start();
    void stop();
    // 100 ms: the answers waited for and the time-out.
    void onTimer();
    // The hidden button "SerNotify": the answers waiting now, without the time-out.
    void onSerNotify();
    // Writes the new factors of the class into the model; Applied when it took them.
    Result apply();

private:
    double param(const std::string& name) const;
    std::string fingerprintName(int index, int cls) const;
    std::string offsetName(int index) const;
    // The run's rows, numbered as its steps: the preparation (1-4), the measuring time (5), the
    // measurements (6), the capabilities (7) and the transmission (8-9).
    std::vector<DialogueRow> rows();
    // A line of the measurements: a result adds to the factors; 551 and 553 are accepted.
    void resultLine(const std::string& line);
    DialogueNext measurementEnd(const std::string& line);
    DialogueNext transmissionDecision(const std::string& line);
    DialogueNext transmissionResult(const std::string& line);
    // A step of the timer (or the answers waiting now); the window hears of what changed.
    void runStep(bool timer);
    void storeMeasurement(const std::string& line);
    void finish();
    // The run ended with its values: Start, Cancel and Apply come back.
    DialogueNext done();
    void changed();

    TickSource m_tick;
    CLegacyConnectionAdapterInterface* m_channel = nullptr;
    // On the channel given to `init`.
    std::unique_ptr<calib::CalibrationDialogue> m_dialogue;
    KVFParameterModel* m_model = nullptr;
    CKVFDeviceImporter* m_importer = nullptr;
    Client* m_client = nullptr;

    int m_variant = 0;
    bool m_decimalComma = false;
    std::vector<std::string> m_classNames;
    int m_measurementIndex = 0;
    calib::TypedNumber m_knownConcentration;
    int m_offsetType = 0;
    double m_oldFactors[16] = {};
    double m_newFactors[16] = {};
    int m_selectedClass = -1;
    int m_substanceType = 0;
    std::string m_shownUnit = "\xC2\xB5g/l";
    bool m_hasUvLed = false;
    bool m_inProgress = false;
    bool m_changed = false;
    bool m_applyEnabled = false;
    bool m_cancelEnabled = true;
    bool m_startShown = true;
    std::string m_meanTransmission;
    std::string m_sessionName;
    std::vector<int> m_turbidityClasses;
    std::vector<int> m_700nmLeds;
    std::array<std::string, 8> m_ledLabels{};

    // The run.
    int m_repetitions = 1;
    long m_measureSeconds = 0;
    long m_transSeconds = 0;
    int m_repetition = 0;
    double m_sums[16] = {};
    std::string m_databasePath;
    // The transmission per LED, kept between runs for the program.
    static double s_transmission[8];
};
