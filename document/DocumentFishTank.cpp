// The fish-tank monitor's views of a document.

#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "views/WindowsManager.h"

// Opens the two monitor views at most once per document: each command goes to openMonitorView,
// which activates the first observer of the wanted view type and has the windows manager create a
// view only if there is none.
void CZyntharDoc::registerFishTankCommands() {
    using platform::CommandId;
    using platform::CommandState;
    onCommand(FishTankView, [this](CommandId) { openMonitorView(5); });
    onCommand(AlarmDisplayView, [this](CommandId) { openMonitorView(6); });
}

void CZyntharDoc::openMonitorView(int viewType) {
    for (JXObserverClientInterface* client : m_jxObservers.clients()) {
        if (client->observerViewType() == viewType) {
            client->activateView();
            return;
        }
    }
    ZynWindowsManager::getInstance()->createNewView(viewType == 5 ? "fishtank" : "alarmdisplay", "", this);
}
