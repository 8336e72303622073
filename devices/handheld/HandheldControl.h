#pragma once
// The device control of the handhelds, Wendrik ("wd") and Gowrin ("gw"): the panel owns the link (a serial line at 19200 baud, or the simulated
// handheld for the port "DEMO"), identifies the instrument step by step and reports the link
// to the main frame. Its page (CHandheldPage) reads the handheld, imports and measures; the
// panel maps the main frame's device operations and menus onto it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlCore.h"
#include "devices/handheld/HandheldCommands.h"
#include "services/Timer.h"

class CHandheldPage;
class CHandheldPageClientInterface;
class HandheldIdentification;
class QWidget;

class CHandheldControl : public DeviceControlCore {
public:

    // The panel's window: the widget the main frame shows and the client that answers the
    // page's dialogs (one object). The handheld's ui library makes it
    // (makeHandheldControlWindow); whoever builds the panel hands the maker in.
    struct Window {
        std::unique_ptr<CDeviceWindowInterface> window;
        CHandheldPageClientInterface* client = nullptr;
    };
    using WindowFactory = std::function<Window(QWidget* parent, CHandheldControl& panel)>;

    // The handheld of the context's unit type ("wd" or "gw"; another throws).
    CHandheldControl(const DeviceControlContext& context, const WindowFactory& makeWindow);
    ~CHandheldControl() override;
    CHandheldControl(const CHandheldControl&) = delete;
    CHandheldControl& operator=(const CHandheldControl&) = delete;

    const hhcmd::Family& family() const { return m_family; }

    // --- the core contract ------------------------------------------------------------------
    bool isBusy() override;
    bool isConnected(int connect) override;
    void stopMeasurement() override;
    void startMeasurement(int type) override;
    bool closeConnection() override;
    // The Wendrik: feature 1 when the option word of the identified handheld is negative.
    bool hasFeature(int feature) override;
    // "DEMO mode" while no handheld is connected, else the handheld's actions.
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // --- the device search --------------------------------------------------------------------
    std::string getComPort() override;
    void setComPort(const std::string& port) override;

    // --- for the window and the tests ----------------------------------------------------------
    CHandheldPage* page() const { return m_page.get(); }

private:
    CHandheldControl(const DeviceControlContext& context, const WindowFactory& makeWindow, const hhcmd::Family& family);
    bool isMeasuring() override;
    void endMeasurementForSearch() override;
    void onLineLost() override;
    void identified(std::uint32_t serial);

    const hhcmd::Family& m_family;
    HandheldIdentification* m_identification = nullptr;
    std::unique_ptr<CHandheldPage> m_page;
};
