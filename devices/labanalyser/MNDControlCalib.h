#pragma once
// The calibration page of the laboratory analyser control as a model without widgets: seven
// calibrations (temperature, transmission, chlorophyll-A, ultrafiltrated and distilled water
// offsets, algae classes, correction factors). Each but the temperature one reads the
// analyser's parameter memory into a parameter model, runs its dialog on the model over the
// page's own channel (between "500 1" and "500 0", except the correction factors) and, when
// the dialog applied its values, writes the parameter set back into the analyser.
//
// The page shares the one line with the measurement page: while it is shown and the
// measurement page is idle it asks to be the line's client and enables its calibrations only
// while it holds a connected line; otherwise it lets the measurement page go on with its
// sequence (a measurement started while the page is shown among it).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/DeviceSearch.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "services/Timer.h"

class CKVFDeviceImporter;
class CTransferWindowInterface;
class DeviceLink;
class KVFParameterModel;
class MNDMainPage;
class ResultRecorder;

class MNDControlCalib : public CZynSearchDeviceClientInterface, public CLegacyConnectionAdapterInterface {
public:
    enum Command : int {
        Temperature = 1798,
        Transmission = 1799,
        ChlorophyllA = 1855,
        Ultrafiltrated = 1800,
        Distilled = 1801,
        AlgaeClasses = 1802,
        CorrectionFactors = 1803,
        Close = 1875,
    };
    static constexpr int kCommands[] = {Temperature,  Transmission, ChlorophyllA,     Ultrafiltrated,
                                        Distilled,    AlgaeClasses, CorrectionFactors};
    static constexpr int kTimerMs = 100;

    // What a calibration dialog is opened with.
    struct DialogRequest {
        int command = 0;
        int dialogId = 0;
        int mode = 0;                // offset dialogs: 0 filtrated, 1 distilled; correction factors 1
        int measurementCount = 0;    // 1 for chlorophyll-A (one measurement, no f0 and fm phases), else the dialog's own
        CLegacyConnectionAdapterInterface* channel = nullptr;
        KVFParameterModel* model = nullptr;  // null for the temperature calibration
        KVFParameterModel* factory = nullptr;  // the correction factors' factory defaults
        CKVFDeviceImporter* importer = nullptr;
        std::string databasePath;    // the document the algae-class calibration stores into
        std::string unitType;
        TickSource tick = nullptr;   // the clock of the dialog's time-outs (null: the machine's)
    };

    // The dialogs the window can run, and what the page needs of its window.
    class Client {
    public:
        virtual ~Client() = default;
        // Whether this program has the dialog of the calibration.
        virtual bool hasDialog(int command) = 0;
        // Runs the dialog modally: 1 when it applied values to the model.
        virtual int runDialog(const DialogRequest& request) = 0;
        virtual void showMessage(const std::string& text) = 0;
        virtual void buttonsChanged() = 0;
        // The progress window of a parameter transfer (null: none).
        virtual std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool /*cancelable*/);
    };

    // What the page works with: the line it shares, the recorder (the document the algae-class
    // calibration stores into), the measurement page (its parameters, the mark of a written
    // parameter memory, its sequence's step) and the control's measurement and window.
    struct Parts {
        DeviceLink& link;
        ResultRecorder& recorder;
        std::function<MNDMainPage*()> measurementPage;  // null while there is none
        std::function<void()> keepMainWindowActive;
        std::function<void(int mode)> startMeasurement;
        std::function<void()> stopMeasurement;
    };

    explicit MNDControlCalib(Parts parts);
    ~MNDControlCalib() override;
    MNDControlCalib(const MNDControlCalib&) = delete;
    MNDControlCalib& operator=(const MNDControlCalib&) = delete;

    void setClient(Client* client) { m_client = client; }
    // The dialog of a calibration for a unit type.
    static int dialogId(int command, const std::string& unitType);

    // --- the page's life on the sheet ---
    void onSetActive();
    void onKillActive();
    // Every 100 ms: the line's client role while shown, the buttons, else the measurement
    // page's step.
    void onTimer(bool activePage);
    bool buttonsEnabled() const { return m_enabled; }
    bool isButtonEnabled(int command) const;
    // Whether the window has the dialog of the calibration.
    bool hasDialog(int command) const;

    // --- the calibrations ---
    // A calibration command (a button, the sheet's calibration menu); false when it did not run
    // (also while a measurement runs).
    bool calibrate(int command);
    // Reads the analyser's parameters into the model; 0 or an error code.
    int prepareCalibration();
    // Writes the model's parameter set into the analyser; 0 or an error code.
    int writeParametersToDevice();
    KVFParameterModel* model() const { return m_model.get(); }
    // The importer of the parameter transfers (made on first use; tests shorten its waits).
    CKVFDeviceImporter& importer();

    // --- the device operations the sheet asks every page ---
    void startMeasurement();
    void stopMeasurement();

    // --- CLegacyConnectionAdapterInterface: the dialogs' channel ---
    bool query(const std::string& command, const std::string& prefix, std::string& answer, std::uint32_t budgetMs,
               bool decimalComma) override;
    void readAnswer(std::string& line, bool decimalComma) override;
    void sendCommand(const std::string& command, int terminator) override;
    CConnectionInterface* getProtocol() override;
    // How long readAnswer waits for a line (10 ms; tests shorten it).
    void setAnswerWait(std::uint32_t ms) { m_answerWaitMs = ms; }
    // The clock the dialogs count their time-outs on (null: the machine's).
    void setDialogClock(TickSource tick) { m_dialogTick = tick; }

private:
    // The measurement page measures, or transfers parameters.
    bool measurementRuns() const;
    bool holdsLine();
    void enableButtons(bool enable);

    std::string unitType() const;

    Parts m_parts;
    Client* m_client = nullptr;
    std::unique_ptr<KVFParameterModel> m_model;
    std::unique_ptr<CKVFDeviceImporter> m_importer;
    bool m_enabled = false;
    bool m_applied = false;
    int m_stopping = -1;
    int m_starting = -1;
    std::uint32_t m_answerWaitMs = 10;
    TickSource m_dialogTick = nullptr;
};
