// The fish-tank monitor's views of a document and the period "1 Hour".

#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "views/WindowsManager.h"

void CZyntharDoc::registerFishTankCommands() {
    using platform::CommandId;
    using platform::CommandState;
    onCommand(FishTankView, [this](CommandId) { openMonitorView(5); });
    onCommand(AlarmDisplayView, [this](CommandId) { openMonitorView(6); });
    onCommand(Interval1Hour, [this](CommandId) { OnInterval1Hour(); });
    // Disabled while the active window shows a summary.
    onUpdate(Interval1Hour, [](CommandState& s) {
        ZynWindowsManager* windows = ZynWindowsManager::peekInstance();
        QELViewInterface* view = windows ? windows->getActiveQELView() : nullptr;
        s.enable(!(view && view->getViewType() == ViewKindSummary));
    });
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

void CZyntharDoc::OnInterval1Hour() {
    if (!m_model) return;
    const double to = m_model->getSelectTo();
    m_model->load(m_model->getUnitType(), m_model->getUnitName(), to - 1.0 / 24.0, to, true);
    updateAllViews(nullptr);
}
