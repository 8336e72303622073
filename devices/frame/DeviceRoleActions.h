#pragma once
// Roles a part of the control answers: one action run on it (reading the device's memory,
// editing its parameters, setting its air pressure), or its parameters lent to the parameter
// manager. The control makes them over its page and owns them.

#include <functional>
#include <utility>

#include "devices/frame/DeviceControlInterfaces.h"

// A role of one action, run by the function it is made with.
template <class Role>
class ActionRole : public Role {
public:
    explicit ActionRole(std::function<void()> run) : m_run(std::move(run)) {}

protected:
    void run() { m_run(); }

private:
    std::function<void()> m_run;
};

class DataImportAction final : public ActionRole<DeviceDataImportRole> {
public:
    using ActionRole::ActionRole;
    void importDeviceData() override { run(); }
};

class ParameterEditAction final : public ActionRole<DeviceParameterEditRole> {
public:
    using ActionRole::ActionRole;
    void editDeviceParameters() override { run(); }
};

class AirPressureAction final : public ActionRole<DeviceAirPressureRole> {
public:
    using ActionRole::ActionRole;
    void setAirPressure() override { run(); }
};

// The parameters a part of the control lends (and takes back) itself.
class LentParameters final : public DeviceParametersRole {
public:
    using Lend = std::function<CParameterManagerModel*()>;
    using TakeBack = std::function<bool(CParameterManagerModel*)>;
    LentParameters(Lend lend, TakeBack takeBack) : m_lend(std::move(lend)), m_takeBack(std::move(takeBack)) {}
    CParameterManagerModel* getOnlineParameterManagerModel() override { return m_lend(); }
    bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) override { return m_takeBack(model); }

private:
    Lend m_lend;
    TakeBack m_takeBack;
};
