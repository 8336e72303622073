#pragma once
// Opening the parameter manager: the models on a database (the unit's sets, the templates of
// its type) at the program's access level, the pages the opener may offer, and the sheet run by
// the caller's runner.

#include <functional>
#include <string>

#include "parameters/ParameterManagerPages.h"

class CParameterManagerModel;
class ZynModelSessionInterface;

// A device control as the parameter manager sees it.
template <class Device>
class ParameterManagerDeviceAdapter : public ParameterManagerDeviceInterface {
public:
    explicit ParameterManagerDeviceAdapter(Device* device) : m_device(device) {}
    bool isConnected(int connect) override { return m_device && m_device->isConnected(connect); }
    // A device that lends no parameters lends none.
    CParameterManagerModel* getOnlineParameterManagerModel() override {
        auto* lender = m_device ? m_device->parametersRole() : nullptr;
        return lender ? lender->getOnlineParameterManagerModel() : nullptr;
    }
    bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) override {
        auto* lender = m_device ? m_device->parametersRole() : nullptr;
        return lender && lender->releaseOnlineParameterManagerModel(model);
    }

private:
    Device* m_device;
};

struct ParameterManagerOpening {
    int startPage = 0;          // 239 to 242, 0 for the first page
    std::string databasePath;   // empty: no database (the Online page only)
    std::string unitName;       // empty: no unit loaded
    double date = -1.0;         // the set shown first; -1 the newest
    ParameterManagerDeviceInterface* device = nullptr;
    CRecalcDataInterface* recalc = nullptr;
    ZynModelSessionInterface* sender = nullptr;  // named in the data-change events
};

// Runs the sheet: (start page, parameter model, device, recalculation, template model) -> 1 for OK.
using ParameterManagerRunner =
    std::function<int(int, CParameterManagerModelInterface*, ParameterManagerDeviceInterface*, CRecalcDataInterface*,
                      CParameterManagerModelInterface*)>;

// The date of the set current when the sheet ended with OK, -1 otherwise (also when the
// database cannot be opened, which is logged).
double openParameterManager(const ParameterManagerOpening& opening, const ParameterManagerRunner& run);
