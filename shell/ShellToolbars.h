#pragma once
// The main frame's panels that show the device: the measurement-mode panel with its two
// check boxes "Comment" (1827) and "Activity" (1853) set from the active device's options,
// the batch panel with as many option buttons as the device has variants and the check boxes
// "Transm." (33529) and "Cleaning" (33530), the analysers' panel with its status text and
// progress bar, and the connection-state panel whose one button shows the state of the
// device's line (33502 unconnected, 33503 connected, 33504 to 33509 searching, animated every
// 110 ms).

#include <QSize>
#include <array>
#include <functional>
#include <string>

#include "devices/frame/DeviceControlInterfaces.h"
#include "platform/Commands.h"
#include "services/Fortschrittsanzeige.h"

class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QTimer;
class QToolBar;

// Gives the bar's buttons their images at `imageSize` (texts as tool tips); the buttons
// without image keep their text.
void setToolBarImages(QToolBar& bar, QSize imageSize, const std::function<std::string(platform::CommandId)>& text);

// A panel that follows the active device: it joins the service's observers and leaves them
// when it goes.
class CActiveDevicePanel : public CActiveDeviceObserverInterface {
public:
    CActiveDevicePanel() = default;
    ~CActiveDevicePanel() override;
    CActiveDevicePanel(const CActiveDevicePanel&) = delete;
    CActiveDevicePanel& operator=(const CActiveDevicePanel&) = delete;

    // Leaves the previous service's observers and joins the new one's (null: none).
    void setActiveDeviceService(CActiveDeviceInterface* service);

protected:
    CZynMFCOnlineDeviceInterface* activeDevice() const;

private:
    CActiveDeviceInterface* m_service = nullptr;
};

class CMModeToolbar : public CActiveDevicePanel, public CMeasurmentOptionProviderInterface {
public:
    // Lays the check boxes over the placeholder 33369 of `bar`; a click runs its command.
    CMModeToolbar(QToolBar& bar, std::function<void(platform::CommandId)> run);

    // Both boxes from the options "commentonmstart" and "activity" of the active device;
    // without one they keep their state.
    void activeDeviceChanged() override;
    // The boxes are not reported through this interface.
    bool getFirstOption() override { return false; }
    bool getSecondOption() override { return false; }

    QCheckBox* comment() const { return m_comment; }
    QCheckBox* activity() const { return m_activity; }

private:
    QCheckBox* m_comment = nullptr;
    QCheckBox* m_activity = nullptr;
};

// The batch panel (online analysers): the option buttons 33517 to 33516 + the device's
// variant, and over the placeholder 33369 the two check boxes whose state the start asks.
class CBatchToolbar : public CActiveDevicePanel, public CMeasurmentOptionProviderInterface {
public:
    CBatchToolbar(QToolBar& bar, std::function<void(platform::CommandId)> run);

    // The option buttons follow the active device's variant.
    void activeDeviceChanged() override;
    // True while "Transm." (first) or "Cleaning" (second) is not checked.
    bool getFirstOption() override;
    bool getSecondOption() override;

    int optionButtonCount() const { return m_count; }
    QCheckBox* transmission() const { return m_transmission; }
    QCheckBox* cleaning() const { return m_cleaning; }

private:
    void showOptionButtons();

    QToolBar& m_bar;
    std::array<QAction*, 8> m_options{};
    int m_count = 1;
    QCheckBox* m_transmission = nullptr;
    QCheckBox* m_cleaning = nullptr;
};

// The analysers' panel: the placeholders 33358 and 33359 become a status text (65535) over a
// progress bar (33358), the progress display of long device runs.
class CMNDToolbar : public FortschrittsanzeigeInterface {
public:
    explicit CMNDToolbar(QToolBar& bar);

    void setRange(unsigned upper, int lower) override;
    void setPos(int pos) override;
    void setText(const std::string& text) override;
    void setStepText(int, unsigned, unsigned) override {}
    void setStep(int) override {}
    void setTitle(const std::string&) override {}
    void stepBy(int) override {}
    void resetPos() override {}
    void setBusy(bool) override {}

    QLabel* statusText() const { return m_text; }
    QProgressBar* progressBar() const { return m_progress; }

private:
    QLabel* m_text = nullptr;
    QProgressBar* m_progress = nullptr;
    std::string m_lastText;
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
