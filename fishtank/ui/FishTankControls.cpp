// The fish-tank monitor's control maker (for "jx"), entered by the build's list of families
// (devices/families.list): the control with its dialogs, the live state for the views of the
// document it measures into, and its toolbar in the main window's panel; its calculator, its
// two document views and the Window menu's commands that open them. A document keeps the list
// of its monitor views as its attachment.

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
#include "services/UnitCatalogue.h"

namespace {

// The views of the document that show the monitor's state.
JXObserverList& monitorViewsOf(platform::Document& document) { return document.attachment<JXObserverList>(); }

// Window > "Fish Tank" or "Alarmdisplay": activates the document's open view of that kind or
// opens one.
void openMonitorView(platform::Document& document, int viewType, const DocumentFace& face) {
    for (JXObserverClientInterface* client : monitorViewsOf(document).clients()) {
        if (client->observerViewType() == viewType) {
            client->activateView();
            return;
        }
    }
    face.openView(viewType);
}

}  // namespace

void registerFishTankControls(DeviceControlMakers& makers) {
    makers.add("fishtank", [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        auto control = std::make_unique<JXControl>(c, makeJXControlWindow);
        JXPage& page = control->page();
        page.dialogs().setDialogs(makeJXDialogs(c.parent, *control));
        if (c.findOnlineDocument) {
            page.liveState().setObserverModel([find = c.findOnlineDocument]() -> JXObserverModelInterface* {
                platform::Document* document = find();
                return document ? &monitorViewsOf(*document) : nullptr;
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
        return new JXFishTankView(&monitorViewsOf(doc));
    });
    makers.addView(kAlarmDisplayViewType, [](platform::Document& doc) -> QWidget* {
        return new JXAlarmDisplayView(&monitorViewsOf(doc));
    });
    makers.addDocumentCommands([](platform::Document& doc, const DocumentFace& face) {
        // The unit type's Window menu entries: the fish-tank view, then the alarm view.
        const units::UnitType* unit = units::find("jx");
        const int viewTypes[] = {kFishTankViewType, kAlarmDisplayViewType};
        for (std::size_t i = 0; unit && i < std::size(viewTypes); ++i) {
            doc.onCommand(static_cast<platform::CommandId>(unit->windowCommands[i]),
                          [&doc, face, viewType = viewTypes[i]](platform::CommandId) {
                              openMonitorView(doc, viewType, face);
                          });
        }
    });
}
