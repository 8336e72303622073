// Time navigation: the loaded range moved (First, Back, Forward, Last) or narrowed to its
// last 6 hours, day or week, or the neighbouring measuring session loaded. The new range is
// stored as the data selection. Also the depth filter and the one-hour period, which change
// what the views show without touching the database, and the measurement commands, which go
// to the main frame.

#include <cmath>
#include <cstdio>

#include "DBCommon/Logger.h"
#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "services/AppControler.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"
#include "document/DocumentText.h"
#include "platform/MessageBox.h"
#include "views/DepthFilter.h"
#include "views/ViewDescriptor.h"
#include "views/WindowsManager.h"

// Turns navigation, depth filter and measurement commands into calls on the document's model, the
// windows manager or the main frame. The two register methods bind command ids to handlers; a time
// command works out a new range from the model's current selection, loads it and then refreshes
// the views, while the depth filter loads the unchanged range again with or without a filter. The
// handlers share m_model, and those that move the range do nothing while it is null. Times are
// doubles counted in days, so 0.25 is six hours.
void CZyntharDoc::moveRange(int command) {
    if (!m_model) return;
    const double from = m_model->getSelectFrom(), to = m_model->getSelectTo(), width = to - from;
    double a = from, b = to;
    switch (command) {
        // The three interval commands keep the end and set only the start, so they can also widen
        // a short range: with 100.0 to 100.5 loaded, Interval1Day gives 99.5 to 100.5.
        case Interval1Day: a = to - 1.0; break;
        case Interval6Hours: a = to - 0.25; break;
        case Interval1Week: a = to - 7.0; break;
        // Forward and Back shift by exactly the current width, so the old and new range share one
        // bound: 10.0 to 12.0 becomes 12.0 to 14.0 or 8.0 to 10.0.
        case Forward: a = to; b = to + width; break;
        case Back: a = from - width; b = from; break;
        // Last and First keep the width but pin one end to a measurement time: with a width of 2.0
        // and a newest time of 50.5, Last gives 48.5 to 50.5.
        case Last: b = m_model->getNewestMeasurementTime(""); a = b - width; break;
        case First: a = m_model->getOldestMeasurementTime(""); b = a + width; break;
        default: return;
    }
    m_model->load(m_model->getUnitType(), m_model->getUnitName(), a, b, true);
    updateAllViews(nullptr);
}

// The model finds the neighbouring session itself; this method only picks the direction and
// refreshes the views once the selection has changed.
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
    // One handler serves all seven ids: it hands the id on to moveRange, whose switch must have a
    // case for each id listed here, or the command does nothing.
    for (CommandId id : {First, Back, Forward, Last, Interval6Hours, Interval1Day, Interval1Week}) {
        onCommand(id, [this](CommandId c) { moveRange(static_cast<int>(c)); });
    }
    onCommand(PreviousMeasurement, [this](CommandId) { stepSession(false); });
    onCommand(NextMeasurement, [this](CommandId) { stepSession(true); });
    onCommand(AccF8, [this](CommandId) { OnAccF8(); });
    onUpdate(AccF8, [this](CommandState& s) { s.enable(isConfiguredUnitType()); });
    // Disabled while the active window shows a summary.
    auto notOnSummary = [](CommandState& s) {
        // Both the manager and the active view may be null; the command's state then stays as it
        // came.
        ZynWindowsManager* windows = ZynWindowsManager::peekInstance();
        QELViewInterface* view = windows ? windows->getActiveQELView() : nullptr;
        if (view && view->getViewType() == ViewKindSummary) s.enable(false);
    };
    // The range form takes in every id from First to NextMeasurement, so it depends on the numeric
    // order of the navigation ids. Interval1Hour gets its own entry.
    onUpdateRange(First, NextMeasurement, notOnSummary);
    onUpdate(Interval1Hour, notOnSummary);
}

// --- F8: the view assigned to the configured unit type, in fullscreen form ------------------

bool CZyntharDoc::isConfiguredUnitType() {
    // The model is tested first, so the comparison is skipped when there is none.
    return m_model && iniStore()->getParam("unittype").getAsString("") == m_model->getUnitTypeOfUnit("");
}

// The update handlers keep a reference to the object that documentShellHooks() returns, so it must
// outlive them. In return they look the hooks up at each update, and a hook set after registration
// still takes effect.
void CZyntharDoc::registerMeasurementCommands() {
    using platform::CommandId;
    using platform::CommandState;
    const DocumentShellHooks& hooks = documentShellHooks();
    for (CommandId id : {StartMeasurement, StartMeasurement2}) {
        onCommand(id, [this](CommandId) { OnStartMeasurement(); });
        onUpdate(id, [this, &hooks](CommandState& s) {
            // An unset hook must not be called, so its presence is tested before its answer;
            // without it the command is disabled.
            s.enable(hasMainWindow() && hooks.canStartMeasurement && hooks.canStartMeasurement());
        });
    }
    for (CommandId id : {StopMeasurement, StopMeasurement2}) {
        onCommand(id, [this](CommandId) { OnStopMeasurement(); });
        onUpdate(id, [this, &hooks](CommandState& s) {
            s.enable(hasMainWindow() && hooks.canStopMeasurement && hooks.canStopMeasurement());
        });
    }
    onCommand(DepthFilterCommand, [this](CommandId) { OnDepthFilter(); });
    onUpdate(DepthFilterCommand, [this](CommandState& s) {
        // A type that the catalogue does not know gives null and disables the command, just as a
        // missing model does.
        const units::UnitType* unit = m_model ? units::find(m_model->getUnitType()) : nullptr;
        s.enable(unit && unit->depthFilter);
        s.setCheck(isDepthFilterActive());
    });
    onCommand(Interval1Hour, [this](CommandId) { OnInterval1Hour(); });
    // The fish-tank toolbar's alternative stop buttons.
    onCommandRange(FishTankStopFirst, FishTankStopLast, [this](CommandId) { OnStopMeasurement(); });
    onUpdateRange(FishTankStopFirst, FishTankStopLast, [](CommandState& s) { s.enable(true); });
}

// Works as a switch: an active filter is taken off, otherwise the user is asked for values and the
// filter goes on if they pass both checks. The model gets a plain pointer while m_depthFilter
// keeps ownership, so the object has to live as long as the model uses it.
void CZyntharDoc::OnDepthFilter() {
    auto reload = [this] {
        if (m_model) {
            (void)m_model->load(m_model->getUnitType(), m_model->getUnitName(), m_model->getSelectFrom(),
                                m_model->getSelectTo(), false);
        }
    };
    if (m_activeFilter) {
        // The model must lose the filter before the reload, or the range would be loaded filtered
        // once more.
        if (m_model) m_model->setDataFilter(nullptr);
        reload();
        m_activeFilter = nullptr;
        return;
    }
    // Created on first use and kept when switched off, so the dialog opens with the values last
    // accepted. It edits a copy, which leaves the filter untouched on cancel or refusal.
    if (!m_depthFilter) m_depthFilter = std::make_unique<DepthFilter>(0.0, 1.0, 0.1);
    DepthFilterParameters values = m_depthFilter->getParameters();
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs || !dialogs->askDepthFilter(values)) return;
    if (values.spacing < 0.0) {
        platform::showMessage(doctext::text(33686), platform::MessageIcon::Error);
        return;
    }
    // The size of the tolerance counts, not its sign: with a spacing of 1.0, both 0.5 and -0.5
    // pass, while 0.6 is refused and the limit shown as 0.50.
    if (std::fabs(values.tolerance) > values.spacing / 2.0) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.2f", values.spacing / 2.0);
        std::string text = doctext::text(33687);
        const std::size_t at = text.find("%.2lf");
        // The five characters of the placeholder are replaced as plain text, not through a format
        // call, so a message without the placeholder is shown unchanged.
        if (at != std::string::npos) text.replace(at, 5, limit);
        platform::showMessage(text, platform::MessageIcon::Error);
        return;
    }
    m_depthFilter->setParameters(values);
    m_activeFilter = m_depthFilter.get();
    if (m_model) {
        m_model->setDataFilter(m_activeFilter);
        reload();
    }
}

void CZyntharDoc::OnInterval1Hour() {
    if (!m_model) return;
    const double end = m_model->getSelectTo();
    (void)m_model->load(m_model->getUnitType(), m_model->getUnitName(), end - 1.0 / 24.0, end, true);
    updateAllViews(nullptr);
}

void CZyntharDoc::OnStartMeasurement() {
    if (!hasMainWindow()) return;
    // The start is only posted as a command to the host; the window test comes first because
    // host() is used here without a null test.
    ZynWindowsManager::getInstance()->host()->postCommand(33334);
}

void CZyntharDoc::OnStopMeasurement() {
    if (!hasMainWindow()) return;
    if (const auto& stop = documentShellHooks().sendStopMeasurement) stop();
}

void CZyntharDoc::OnAccF8() {
    const char* fn = "CZyntharDoc::OnAccF8";
    const std::string unitType = iniStore()->getParam("unittype").getAsString("");
    // The key ends in the unit type, so each type can have its own F8 view: for a type "X" it is
    // viewDefShortcut_F8_X.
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
    // A description named "null" counts as not found, the same as a missing one.
    if (!description || description->getName() == "null") {
        ZYN_LOG(LoggerInterface::WARN, fn, "Der angeforderte View kann nicht ermittelt werden " + name);
        return;
    }
    // Has to be set before openViews, which gets the description.
    description->setTextA("fullscreen");
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    windows->openViews(*description);
    windows->showActiveChild(-1);
}
