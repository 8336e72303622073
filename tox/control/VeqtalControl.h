#pragma once
// The device control of the tox test (unit type "vq"): the main frame's contract over the
// control model and its modeless dialog. The control owns the model (and with it the session:
// planner, process, samples); its window, made by the maker the tox test's ui library hands
// in, drives the model on its 100 ms timer. It has no device search: the process owns the
// analyser's line. "DEMO mode" in the device menu connects the simulated analyser.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlContext.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/DeviceWindowInterface.h"
#include "tox/control/VeqtalerCtrModel.h"

class DeviceSettingInterface;

class VeqtalControl : public CZynMFCOnlineDeviceInterface {
public:
    static constexpr int kDemoMode = 33478;
    static constexpr int kShowControl = 33368;
    static constexpr std::uint32_t kTextCloseDuringSession = 33780;

    // What the window uses of the program around it; empty members do nothing.
    struct Services {
        std::function<std::string(double)> protocolHeader;  // the protocol's header line for a result time
        std::function<std::string(double)> protocolData;    // the data line of a result time
        std::function<void(int)> postToMainWindow;          // a command posted to the main window
        std::function<bool(int)> sendToMainWindow;          // a command sent at once; false when unhandled
        DeviceSettingInterface* mndSettings = nullptr;      // "mnd.xml"; null: the process-wide one
        DeviceSettingInterface* vqSettings = nullptr;       // "vq.xml"; null: the user data folder's
    };
    using WindowFactory = std::function<std::unique_ptr<CDeviceWindowInterface>(QWidget* parent, VeqtalControl& control)>;

    // The window's parent is the context's.
    VeqtalControl(const DeviceControlContext& context, const WindowFactory& makeWindow,
                  std::unique_ptr<CVeqtalerCtrModel> model, Services services);
    ~VeqtalControl() override;
    VeqtalControl(const VeqtalControl&) = delete;
    VeqtalControl& operator=(const VeqtalControl&) = delete;

    CVeqtalerCtrModel& model() { return *m_model; }
    Services& services() { return m_services; }
    // The analyser's port of "mnd.xml" ("COM"), "" when there is none.
    std::string configuredPort();
    DeviceSettingInterface* vqSettings();

    // --- the core contract ---------------------------------------------------------------------
    // The process owns the analyser's line and keeps it for the session: the main frame sees
    // the control connected, and closing leaves the dialog as the user left it.
    bool isConnected(int) override { return true; }
    // A session under way ends with its document: the user is asked first.
    bool agreesToCloseDocument() override;
    bool hasFeature(int which) override { return which == 1 && m_model->isDeviceFlag5Set(); }
    QWidget* getWindow() override { return m_window ? m_window->widget() : nullptr; }
    // "Show Veqtal Control" (command 0 while the window shows), and "DEMO mode" while no
    // analyser is connected and the process is idle.
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // The process's parameters lent to the parameter manager.
    DeviceParametersRole* parametersRole() override { return m_parameters.get(); }

private:
    Services m_services;
    std::unique_ptr<CVeqtalerCtrModel> m_model;
    std::unique_ptr<CDeviceWindowInterface> m_window;
    std::unique_ptr<DeviceParametersRole> m_parameters;
};
