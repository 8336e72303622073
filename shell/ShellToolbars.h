#pragma once
// The main frame's panels that show the device: the measurement-mode panel with its two
// check boxes "Comment" (1827) and "Activity" (1853) set from the active device's options,
// and the connection-state panel whose one button shows the state of the device's line
// (33502 unconnected, 33503 connected, 33504 to 33509 searching, animated every 110 ms).

#include <functional>

#include "devices/frame/DeviceControlInterfaces.h"
#include "platform/Commands.h"

class QCheckBox;
class QTimer;
class QToolBar;

class CMModeToolbar : public CActiveDeviceObserverInterface, public CMeasurmentOptionProviderInterface {
public:
    // Lays the check boxes over the placeholder 33369 of `bar`; a click runs its command.
    CMModeToolbar(QToolBar& bar, std::function<void(platform::CommandId)> run);
    ~CMModeToolbar() override;
    CMModeToolbar(const CMModeToolbar&) = delete;
    CMModeToolbar& operator=(const CMModeToolbar&) = delete;

    // Leaves the previous service's observers and joins the new one's (null: none).
    void setActiveDeviceInterface(CActiveDeviceInterface* service);
    // Both boxes from the options "commentonmstart" and "activity" of the active device;
    // without one they keep their state.
    void activeDeviceChanged() override;
    // The boxes are not reported through this interface.
    bool getFirstOption() override { return false; }
    bool getSecondOption() override { return false; }

    QCheckBox* comment() const { return m_comment; }
    QCheckBox* activity() const { return m_activity; }

private:
    CActiveDeviceInterface* m_service = nullptr;
    QCheckBox* m_comment = nullptr;
    QCheckBox* m_activity = nullptr;
};

// The connection state shown by the panel's button, as commands 33502 to 33511.
class CConnectionStateCycle {
public:
    static constexpr platform::CommandId Unconnected = 33502;
    static constexpr platform::CommandId Connected = 33503;
    static constexpr platform::CommandId SearchFirst = 33504;
    static constexpr platform::CommandId SearchLast = 33509;

    platform::CommandId state() const { return m_state; }
    // A state code of the device (0 unconnected, 1 searching, 2 connected); true when the
    // shown state changed.
    bool onConnectionState(int code);
    // One 110 ms step of the search animation; true when the shown state changed.
    bool tick();

private:
    platform::CommandId m_state = Unconnected;
};

// The panel: only its first button shows, with the text of the state.
class CDeviceSearchToolbar {
public:
    explicit CDeviceSearchToolbar(QToolBar& bar);
    void onConnectionState(int code);
    const CConnectionStateCycle& cycle() const { return m_cycle; }

private:
    void show();

    QToolBar& m_bar;
    CConnectionStateCycle m_cycle;
    QTimer* m_timer;
};
