// The fish-tank monitor's control maker (for "jx"), entered by the build's list of families
// (devices/families.list): the control with its dialogs, the live state for the views of the
// document it measures into, and its toolbar in the main window's panel; its calculator and
// its two document views.

#include <QPointer>
#include <QToolBar>

#include "devices/frame/DeviceControlMakers.h"
#include "fishtank/JXControl.h"
#include "fishtank/JXResultCalculator.h"
#include "fishtank/ui/JXControlWindow.h"
#include "fishtank/ui/JXDialogs.h"
#include "fishtank/ui/JXToolbar.h"
#include "fishtank/ui/JXViews.h"
#include "platform/Document.h"

void registerFishTankControls(DeviceControlMakers& makers) {
    makers.add("fishtank", [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        auto control = std::make_unique<JXControl>(c, makeJXControlWindow);
        JXPage& page = control->page();
        page.dialogs().setDialogs(makeJXDialogs(c.parent, *control));
        if (c.findOnlineDocument) {
            page.liveState().setObserverModel([find = c.findOnlineDocument]() -> JXObserverModelInterface* {
                return dynamic_cast<JXObserverModelInterface*>(find());
            });
        }
        // The monitor toolbar takes over the placeholders of the panel once.
        QPointer<QToolBar> bar = c.panel ? c.panel() : nullptr;
        if (bar && !JXToolbar::of(bar)) (new JXToolbar(*bar))->setActiveDeviceInterface(c.activeDevice);
        if (bar) {
            page.liveState().setProgressDisplay([bar]() -> FortschrittsanzeigeInterface* {
                JXToolbar* toolbar = JXToolbar::of(bar);
                return toolbar ? toolbar->getProgressDisplay() : nullptr;
            });
        }
        return control;
    });
    makers.addCalculators(registerFishTankCalculators);
    makers.addView(kFishTankViewType, [](platform::Document& doc) -> QWidget* {
        return new JXFishTankView(dynamic_cast<JXObserverModelInterface*>(&doc));
    });
    makers.addView(kAlarmDisplayViewType, [](platform::Document& doc) -> QWidget* {
        return new JXAlarmDisplayView(dynamic_cast<JXObserverModelInterface*>(&doc));
    });
}
