#pragma once
// What the online analyser's control, page and cycle ask of the control's window: its dialogs
// (tests, calibrations, comments, transfers, dumps) and its notices (hardware error, activity
// skipped, alerts), and that the state it shows changed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/ResultRecorder.h"  // CommentEntry

class CCleaningDeviceInterface;
class CLegacyConnectionAdapterInterface;
class CPumpDeviceInterface;
class CTransferWindowInterface;
class DBConnection;
class KVFParameterModel;

// A calibration dialog as the control opens it.
struct OnlineCalibration {
    int command = 0;
    int dialogId = 0;
    int mode = 0;                // offsets: 0 ultrafiltrated, 1 distilled; fingerprints 0, 3 or 4
    int measurementCount = 0;    // 1 for chlorophyll-A, else the dialog's own
    CLegacyConnectionAdapterInterface* adapter = nullptr;
    KVFParameterModel* model = nullptr;  // null for the sample temperature
    KVFParameterModel* factory = nullptr;  // the correction factors' factory defaults
    std::string unitType;
    std::string databasePath;    // the document the fingerprint calibration stores into
};

// What the control asks of its window.
class COnlineControlClientInterface {
public:
    virtual ~COnlineControlClientInterface() = default;
    virtual void runCleaningTest(CCleaningDeviceInterface* unit) = 0;
    virtual void runPumpTest(CPumpDeviceInterface* pump) = 0;
    // The hardware error window with the text (made on first use, then reused).
    virtual void showHardwareError(std::uint32_t textId) = 0;
    // The notice that activity is not measured in flow-through mode.
    virtual void showSkipActivity() = 0;
    virtual void stateChanged() = 0;
    // The comments of the measurement about to start; false when the user cancelled.
    virtual bool runCommentDialog(DBConnection* database, std::vector<CommentEntry>& fields) = 0;
    // Adds the text to the alert window (made on first use, then kept with every message).
    virtual void showAlert(const std::string& text) = 0;
    // Runs a calibration dialog modally: 1 when it applied values to the parameter model.
    virtual int runCalibration(const OnlineCalibration& calibration);
    // The progress window of a parameter transfer, on the parameters utility when asked and
    // open (null: none).
    virtual std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility);
    // Shows the parameters utility window, or closes it.
    virtual void showParamUtility(bool show);
    // The ".prm" file to write the dump to or to read it from; "" when the user cancelled.
    virtual std::string askDumpFile(bool forSaving);
};
