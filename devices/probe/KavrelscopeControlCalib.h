#pragma once
// The calibration page of the probe panel (dialog 353) as a model without widgets: seven buttons
// open the calibration dialogs of the probe. For the dialogs that change parameters the page
// reads the probe's parameter memory into its parameter model first and writes it back after
// the dialog ended with OK. Towards the dialogs it is the connection adapter: their command
// lines go through the panel's link while the page holds it (it is the link's client only while
// it is the panel's visible page).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/DeviceSearch.h"
#include "devices/kit/FingerCalibration.h"
#include "devices/kit/LegacyConnectionAdapter.h"

class CKVFDeviceImporter;
class CTransferWindowInterface;
class DeviceLink;
class KVFParameterModel;
class ResultRecorder;

// What the page needs of its window: the dialogs and a progress window.
class CKavrelscopeCalibPageClientInterface {
public:
    virtual ~CKavrelscopeCalibPageClientInterface() = default;
    virtual void runSensorCalibration(CLegacyConnectionAdapterInterface& adapter) = 0;
    virtual void runTemperatureCalibration(CLegacyConnectionAdapterInterface& adapter) = 0;
    virtual void runTransmissionCalibration(CLegacyConnectionAdapterInterface& adapter) = 0;
    // True when the dialog ended with Apply (the model holds the new offsets).
    virtual bool runOffsetCalibration(CLegacyConnectionAdapterInterface& adapter, KVFParameterModel& model,
                                      int templateId, int waterType) = 0;
    // 1 after Apply.
    virtual int runFingerprintCalibration(CLegacyConnectionAdapterInterface& adapter, KVFParameterModel& model,
                                          int templateId, KVFFingerCalibModel::StoreLine store) = 0;
    // 1 once a fingerprint was applied.
    virtual int runCorrectionCalibration(KVFParameterModel& model, KVFParameterModel* factory, int templateId) = 0;
    // The progress window of a parameter transfer (null: none).
    virtual std::unique_ptr<CTransferWindowInterface> openCalibrationTransferWindow(bool cancelable) = 0;
    // The panel is the active window but hidden: the main window becomes the active one.
    virtual void keepMainWindowActive() {}
};

class CKavrelscopeControlCalib : public CZynSearchDeviceClientInterface, public CLegacyConnectionAdapterInterface {
public:
    enum Id : int {
        Sensors = 1790,
        SampleTemperature = 1798,
        Transmission = 1799,
        OffsetUltrafiltrated = 1800,
        OffsetDistilled = 1801,
        AlgaeClasses = 1802,
        CorrectionFactors = 1803,
        ClosePanel = 1132,
    };
    static constexpr int kButtons[] = {Sensors, SampleTemperature, Transmission, OffsetUltrafiltrated,
                                       OffsetDistilled, AlgaeClasses, CorrectionFactors};
    static bool isCalibration(int id);

    CKavrelscopeControlCalib(DeviceLink& link, ResultRecorder& recorder, std::function<bool(int)> postToMainWindow);
    ~CKavrelscopeControlCalib() override;
    CKavrelscopeControlCalib(const CKavrelscopeControlCalib&) = delete;
    CKavrelscopeControlCalib& operator=(const CKavrelscopeControlCalib&) = delete;

    // Not owned; without a client no dialog opens.
    void setClient(CKavrelscopeCalibPageClientInterface* client) { m_client = client; }
    // The database of the program's active document ("" without one): the fingerprint
    // calibration stores its result lines there. By default the one the main window shows.
    using ActiveDocumentPath = std::function<std::string()>;
    void setActiveDocumentPath(ActiveDocumentPath lookup) { m_activeDocumentPath = std::move(lookup); }
    // The page became the panel's visible page (it takes the link), or another one did.
    void onActivated();
    void onDeactivated();
    bool isActive() const { return m_active; }
    // The 100 ms timer: the buttons follow the link.
    void onTimer();
    // Whether the seven calibration buttons are enabled (the page holds a connected link).
    bool buttonsEnabled() const { return m_buttonsEnabled; }
    // Runs the handler of a button; false for an id the page does not handle.
    bool onCommand(int id);

    // Reads the probe's parameters into the page's model: 0 or the code of the failure.
    int prepareCalibration();
    // Writes the model back to the probe: 0 or the code of the failure.
    int writeParametersToDevice();
    KVFParameterModel* parameterModel() const { return m_paramModel.get(); }
    // The importer of the page's parameter transfers (made on first use).
    CKVFDeviceImporter& importer();

    // --- CLegacyConnectionAdapterInterface -------------------------------------------------------
    bool query(const std::string& command, const std::string& prefix, std::string& answer, std::uint32_t budgetMs,
               bool decimalComma) override;
    void readAnswer(std::string& line, bool decimalComma) override;
    void sendCommand(const std::string& command, int terminator) override;
    CConnectionInterface* getProtocol() override;

private:
    bool allowed();
    void enableButtons(bool enable);
    std::string unitType() const;
    // The dialogs that change parameters: the check, the read, the dialog, the write-back.
    void runWithParameters(const std::function<bool(KVFParameterModel&)>& dialog);
    // One result line of the fingerprint calibration as a measurement of the active document.
    void storeCalibrationLine(const std::string& line, const std::string& comment);

    DeviceLink& m_link;
    ResultRecorder& m_recorder;
    std::function<bool(int)> m_postToMainWindow;
    CKavrelscopeCalibPageClientInterface* m_client = nullptr;
    ActiveDocumentPath m_activeDocumentPath;
    bool m_active = false;
    bool m_buttonsEnabled = false;
    bool m_firstEnable = true;

    std::unique_ptr<KVFParameterModel> m_paramModel;
    std::unique_ptr<CKVFDeviceImporter> m_importer;
};
