#pragma once
// What every device control is constructed with: the unit type it is made for, the main
// window's parts it may use and the clock it runs on. The shell fills it for the configured
// unit type; tests fill what their control needs (an empty member: the control goes without).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/LineClock.h"
#include "services/Timer.h"

class CActiveDeviceInterface;
class CConnectionInterface;
class COnlineDocumentInterface;
class CZynModelInterface;
class CZynOnlineDeviceObserverInterface;
class QToolBar;
class QWidget;
namespace platform {
class Document;
}

struct DeviceControlContext {
    // A code of the unit catalogue ("kv", "nqu", ...): the control serves that unit type.
    std::string unitType{};
    // The main window: the parent of the control's window and dialogs.
    QWidget* parent = nullptr;
    CZynOnlineDeviceObserverInterface* observer = nullptr;
    CActiveDeviceInterface* activeDevice = nullptr;
    // The clock the control runs on (the real one when null).
    TickSource tick = nullptr;
    // The clock the link counts its answer time-outs on (the machine's when empty).
    LineClock lineClock{};
    // The connection for a connection text in place of the family's own (tests: a scripted line).
    std::function<std::unique_ptr<CConnectionInterface>(const std::string& text)> connection{};
    // The ports the device search tries (the machine's serial ports when empty).
    std::function<std::vector<std::string>(bool rescan)> ports{};
    // The period of the probe page's timer (0: its own); tests shorten it.
    int timerMs = 0;
    // Posts a command to the main window, or sends it at once; false when there is none or it
    // was not handled.
    std::function<bool(int command)> postToMainWindow{};
    std::function<bool(int command)> sendToMainWindow{};
    // The document that follows the device, made for the control (null: none).
    std::function<std::unique_ptr<COnlineDocumentInterface>()> onlineDocument{};
    // The open document the device measures into, and its model (null: none open).
    std::function<platform::Document*()> findOnlineDocument{};
    std::function<CZynModelInterface*()> onlineModel{};
    // The main window's measurement panel of the unit type ("ToolBar_<panel>"), or null.
    std::function<QToolBar*()> panel{};
};
