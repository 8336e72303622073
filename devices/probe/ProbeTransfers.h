#pragma once
// The probe page's transfer commands: the air pressure, the parameters (read, edited, lent to
// the parameter manager), parameter dumps, stored data and their deletion, each inside a
// transfer scope of the page (database reserved, the step machine held).

#include <memory>

class CKavrelscopeControlMain;
class CParameterManagerModel;
class KVFParameterModel;

class ProbeTransfers {
public:
    explicit ProbeTransfers(CKavrelscopeControlMain& page);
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

    CKavrelscopeControlMain& m_page;
    bool m_paramUtilityOpen = false;
    std::unique_ptr<KVFParameterModel> m_onlineParameters;
    std::unique_ptr<CParameterManagerModel> m_onlineModel;
};
