// Time navigation: the loaded range moved (First, Back, Forward, Last) or narrowed to its
// last 6 hours, day or week, or the neighbouring measuring session loaded. The new range is
// stored as the data selection.

#include "DBCommon/Logger.h"
#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "services/AppControler.h"
#include "services/ZynParameterPool.h"
#include "views/ViewDescriptor.h"
#include "views/WindowsManager.h"

void CZyntharDoc::moveRange(int command) {
    if (!m_model) return;
    const double from = m_model->getSelectFrom(), to = m_model->getSelectTo(), width = to - from;
    double a = from, b = to;
    switch (command) {
        case Interval1Day: a = to - 1.0; break;
        case Interval6Hours: a = to - 0.25; break;
        case Interval1Week: a = to - 7.0; break;
        case Forward: a = to; b = to + width; break;
        case Back: a = from - width; b = from; break;
        case Last: b = m_model->getNewestMeasurementTime(""); a = b - width; break;
        case First: a = m_model->getOldestMeasurementTime(""); b = a + width; break;
        default: return;
    }
    m_model->load(m_model->getUnitType(), m_model->getUnitName(), a, b, true);
    updateAllViews(nullptr);
}

void CZyntharDoc::stepSession(bool next) {
    if (!m_model) return;
    if (next) {
        m_model->selectDataNextSession();
    } else {
        m_model->selectDataPrevSession();
    }
    updateAllViews(nullptr);
}

void CZyntharDoc::registerNavigationCommands() {
    using platform::CommandId;
    using platform::CommandState;
    for (CommandId id : {First, Back, Forward, Last, Interval6Hours, Interval1Day, Interval1Week}) {
        onCommand(id, [this](CommandId c) { moveRange(static_cast<int>(c)); });
    }
    onCommand(PreviousMeasurement, [this](CommandId) { stepSession(false); });
    onCommand(NextMeasurement, [this](CommandId) { stepSession(true); });
    onCommand(AccF8, [this](CommandId) { OnAccF8(); });
    onUpdate(AccF8, [this](CommandState& s) { s.enable(isConfiguredUnitType()); });
    // Disabled while the active window shows a summary.
    onUpdateRange(First, NextMeasurement, [](CommandState& s) {
        ZynWindowsManager* windows = ZynWindowsManager::peekInstance();
        QELViewInterface* view = windows ? windows->getActiveQELView() : nullptr;
        if (view && view->getViewType() == ViewKindSummary) s.enable(false);
    });
}

// --- F8: the view assigned to the configured unit type, in fullscreen form ------------------

bool CZyntharDoc::isConfiguredUnitType() {
    return m_model && iniStore()->getParam("unittype").getAsString("") == m_model->getUnitTypeOfUnit("");
}

void CZyntharDoc::OnAccF8() {
    const char* fn = "CZyntharDoc::OnAccF8";
    const std::string unitType = iniStore()->getParam("unittype").getAsString("");
    std::string name = iniStore()->getParam("viewDefShortcut_F8_" + unitType).getAsString("");
    if (!m_model) return;
    if (m_model->getUnitTypeOfUnit("") != unitType) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Zur Zeit wird ein anderer UnitTypes bearbeitet als:  " + unitType);
        return;
    }
    name = ZynViewDescriptor::getViewNameLocalised(unitType, "list", name);
    ZynViewDescriptor* descriptor = programViewDescriptor();
    std::unique_ptr<ViewDescription> description =
        descriptor ? descriptor->getViewDescription(unitType, "list", name) : nullptr;
    if (!description || description->getName() == "null") {
        ZYN_LOG(LoggerInterface::WARN, fn, "Der angeforderte View kann nicht ermittelt werden " + name);
        return;
    }
    description->setTextA("fullscreen");
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    windows->openViews(*description);
    windows->showActiveChild(-1);
}
