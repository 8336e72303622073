#pragma once
// The probe page's transfer commands: the air pressure, the parameters (read, edited, lent to
// the parameter manager), parameter dumps, stored data and their deletion, each inside a
// transfer scope of the page (database reserved, the step machine held).

#include <memory>
#include <string>

#include "devices/probe/ProbePageState.h"

class CKavrelscopeMainPageClientInterface;
class CKVFDeviceImporter;
class CLegacyConnectionAdapterInterface;
class CParameterManagerModel;
class CTransferWindowInterface;
class DataEvent;
class DeviceLink;
class KVFParameterModel;
class ProbeImportModels;
class ProbeMeasurementRun;
class ProbeSettings;
class ResultRecorder;
struct ProbeStatus;

// What the transfers ask of their page.
class ProbeTransferHost : public ProbePageState {
public:
    // Opens the chosen port and identifies the probe.
    virtual void connectDevice() = 0;
    // The probe answers its hello.
    virtual bool ping() = 0;
    // The cycle is held for a transfer, or starts again.
    virtual void setTransferState(bool on) = 0;
    virtual void attachImportModel() = 0;
    // The parameter set just stored; false when a setting of the measurement was missing.
    virtual bool updateFromDeviceParams(const DataEvent& event) = 0;
    // The page's window (null: nothing is shown, every dialog is cancelled).
    virtual CKavrelscopeMainPageClientInterface* client() const = 0;

protected:
    ~ProbeTransferHost() = default;
};

// What the transfers work with besides their page.
struct ProbeTransferParts {
    ProbeTransferHost& page;
    // The page as the connection the air-pressure dialog talks through.
    CLegacyConnectionAdapterInterface& adapter;
    DeviceLink& link;
    ResultRecorder& recorder;
    CKVFDeviceImporter& importer;
    ProbeImportModels& models;
    ProbeMeasurementRun& run;
    const ProbeSettings& settings;
    const ProbeStatus& status;
};

// Shows the error of a store that was published with a failure (nothing for 0).
void showPublishError(int code);

class ProbeTransfers {
public:
    explicit ProbeTransfers(ProbeTransferParts parts);
    ~ProbeTransfers();
    ProbeTransfers(const ProbeTransfers&) = delete;
    ProbeTransfers& operator=(const ProbeTransfers&) = delete;

    void airpressure();
    // 0, or the code of the failure (ImportError::DatabaseBusy: the database was held).
    int importDeviceParameters();
    void readParams();
    void editParams();
    CParameterManagerModel* openOnlineParameters();
    bool releaseOnlineParameters(CParameterManagerModel* model);
    void paramUtility();
    void paraDumpReceive();
    void paraDumpSend();
    void readParamsAndData();
    void deleteData();

private:
    class Scope;
    void closeParamUtility();
    bool connected() const;
    std::string layoutText() const;
    std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility = false);

    ProbeTransferParts m_parts;
    bool m_paramUtilityOpen = false;
    std::unique_ptr<KVFParameterModel> m_onlineParameters;
    std::unique_ptr<CParameterManagerModel> m_onlineModel;
};
