#pragma once
// The device controls by unit type: one registration table from which the main frame
// creates the control of the configured unit type. A unit type without a control in the
// table gets none, and the factory says so in the log.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/Timer.h"

class CActiveDeviceInterface;
class CZynMFCOnlineDeviceInterface;
class CZynOnlineDeviceObserverInterface;
class QWidget;

// What every control is constructed with: the main frame as parent window, its device
// observer and its active-device service, and the clock the control runs on (the real one
// when null).
struct DeviceControlContext {
    QWidget* parent = nullptr;
    CZynOnlineDeviceObserverInterface* observer = nullptr;
    CActiveDeviceInterface* activeDevice = nullptr;
    TickSource tick = nullptr;
    // The ports the probe's device search tries (the machine's serial ports when empty).
    std::function<std::vector<std::string>(bool rescan)> ports;
    // The probe page's timer period (0: its own).
    int timerMs = 0;
    // Posts a command to the main window; false when there is none.
    std::function<bool(int command)> postToMainWindow;
};

class CDeviceControlFactory {
public:
    using Creator = std::function<std::unique_ptr<CZynMFCOnlineDeviceInterface>(const DeviceControlContext&)>;

    // The program's table: "kv" and "hdr" the probe control, "mnd" and "nqu" the analyser control.
    CDeviceControlFactory();

    // The codes of every device unit: "kv", "hdr", "mnd", "nqu", "wd", "gw", "yxo", "wz",
    // "brund", "jx", "vq".
    static const std::vector<std::string>& unitCodes();
    static bool isUnitCode(const std::string& code);

    // Enters (or replaces) the control of these unit codes.
    void registerControl(const std::vector<std::string>& codes, Creator creator);
    bool hasControl(const std::string& code) const;
    // The new control, or null: for a unit type without a control (logged), for any other
    // code ("null" included), or when the control could not be made (logged).
    std::unique_ptr<CZynMFCOnlineDeviceInterface> create(const std::string& code,
                                                         const DeviceControlContext& context) const;

private:
    std::map<std::string, Creator> m_creators;
};
