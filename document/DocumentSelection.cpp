// The data selection of a document and the time navigation: the loaded range moved (First,
// Back, Forward, Last) or narrowed to its last 6 hours, day or week, or the neighbouring
// measuring session loaded; the new range is stored as the data selection. Also the depth
// filter and the one-hour period, which change what the views show without touching the
// database.

#include "document/DocumentSelection.h"

#include <cmath>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "document/DocumentCommands.h"
#include "document/DocumentHost.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/SelectData.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "services/TypedNumber.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"
#include "views/DayTime.h"
#include "views/DepthFilter.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"
#include "views/WindowsManager.h"

using namespace doccmd;

using platform::CommandId;
using platform::CommandState;

namespace {

// Decides which unit and time range the document shows and loads them through the host's model,
// which is fetched at each call and not stored. On open the range comes from the ini settings or
// else from the newest measurement; later it comes from a period command, the selection dialog or
// a step relative to the current range. Times are doubles counted in days. m_summaryUnit names the
// unit a period command applies to, m_depthFilter owns the filter and m_activeFilter points to it
// while it is on.
std::string iniText(const char* key) { return iniStore()->getParamOr(key, Variant()).getAsString("null"); }

// A stored range bound, or none when the key is missing or not a number.
bool iniNumber(const char* key, double& value) {
    // The null Variant as fallback makes a missing key recognisable. On false `value` keeps what
    // the caller put in.
    Variant v = iniStore()->getParamOr(key, Variant());
    if (v.isNull() || !v.isNumeric()) return false;
    value = v.getAsDouble(0.0);
    return true;
}

}  // namespace

DocumentSelection::DocumentSelection(DocumentHost& host) : m_host(host) {}

// Defaulted here, where views/DepthFilter.h is included, so that the filter owned by m_depthFilter
// is a complete type when it is deleted.
DocumentSelection::~DocumentSelection() = default;

// Enters the handlers into the host's command target. They capture this, so the selection must
// exist as long as the target can call them.
void DocumentSelection::registerCommands() {
    platform::CommandTarget& commands = m_host.commands();
    commands.onCommand(SelectData, [this](CommandId) { OnSelectData(); });
    commands.onUpdate(SelectData, [](CommandState&) {});
    // The offset from SelectAllData serves as the period number, so these ids must run in the same
    // order as the values from AllData to LastYear that selectDataForUnit switches on.
    commands.onCommandRange(SelectAllData, SelectLastYear,
                            [this](CommandId id) { OnSelectPeriod(static_cast<int>(id - SelectAllData)); });
    // The id itself travels on to moveRange, so an id added here also needs a case there.
    for (CommandId id : {First, Back, Forward, Last, Interval6Hours, Interval1Day, Interval1Week}) {
        commands.onCommand(id, [this](CommandId c) { moveRange(static_cast<int>(c)); });
    }
    commands.onCommand(PreviousMeasurement, [this](CommandId) { stepSession(false); });
    commands.onCommand(NextMeasurement, [this](CommandId) { stepSession(true); });
    commands.onCommand(AccF8, [this](CommandId) { OnAccF8(); });
    commands.onUpdate(AccF8, [this](CommandState& s) { s.enable(isConfiguredUnitType()); });
    // Disabled while the active window shows a summary.
    auto notOnSummary = [](CommandState& s) {
        // With no manager or no active view nothing is disabled.
        ZynWindowsManager* windows = ZynWindowsManager::peekInstance();
        QELViewInterface* view = windows ? windows->getActiveQELView() : nullptr;
        if (view && view->getViewType() == ViewKindSummary) s.enable(false);
    };
    // Covers all ids between the two bounds, so a command numbered in between would be disabled on
    // a summary too.
    commands.onUpdateRange(First, NextMeasurement, notOnSummary);
    commands.onUpdate(Interval1Hour, notOnSummary);
    commands.onCommand(DepthFilterCommand, [this](CommandId) { OnDepthFilter(); });
    commands.onUpdate(DepthFilterCommand, [this](CommandState& s) {
        CZynModel* model = m_host.model();
        const units::UnitType* unit = model ? units::find(model->getUnitType()) : nullptr;
        s.enable(unit && unit->depthFilter);
        // The check mark shows what the next click does: when set, the command takes the filter
        // off.
        s.setCheck(m_activeFilter != nullptr);
    });
    commands.onCommand(Interval1Hour, [this](CommandId) { OnInterval1Hour(); });
}

// --- selection on open ---------------------------------------------------------------------

bool DocumentSelection::loadSelectedData() {
    // True does not promise loaded data: it is also returned when no unit is configured or several
    // could be meant. Only a missing model or main window gives false.
    CZynModel* model = m_host.model();
    if (!model) return false;
    const std::string unitType = iniText("unittype");
    const std::string unitName = iniText("unitname");
    std::unique_ptr<DataTable> units = model->getDaObUnits("", true, "");
    if (!m_host.hasMainWindow()) return false;
    const int row = units->findRow("Name_Unit", Variant(unitName), 0);
    // Data loaded earlier is kept; the ini settings do not replace it.
    if (model->isLoaded()) return true;

    if (row == DataTable::notFound) {
        // "null" is the fallback of iniText, so a missing setting and a stored "null" are treated
        // alike.
        if (unitType == "null") return true;  // nothing configured
        // Set before a unit is known, so the model has the type even when no unit is loaded below.
        model->setUnitType(unitType);
        // `only` keeps the last matching row and is used only when `found` is 1. With units of the
        // types X, Y and X and X configured, `found` is 2 and nothing is loaded.
        int found = 0, only = -1;
        for (int r = 0; r < units->getRowCount(); ++r) {
            if (units->getAsString(r, "Name_CO_Unit", std::string()) == unitType) {
                ++found;
                only = r;
            }
        }
        // With none or several units of the type the user chooses in the summary view.
        if (found == 1) {
            const std::string unit = units->getAsString(only, "Name_Unit", std::string());
            // The newest day is loaded in full: if dayOf gives 100.0, the range is 100.0 to 101.0.
            const double from = dayOf(orNow(model->getNewestMeasurementTime(unit)));
            (void)model->load(unitType, unit, from, from + 1.0, true);
        }
        return true;
    }
    double from = 0.0, to = 0.0;
    // The bounds count only as a pair: if either is missing or not numeric, both are replaced by
    // the newest day, even when the first was read well.
    if (!iniNumber("selectdatafrom", from) || !iniNumber("selectdatato", to)) {
        to = dayOf(orNow(model->getNewestMeasurementTime(unitName))) + 1.0;
        from = to - 1.0;
    }
    (void)model->load(unitType, unitName, from, to, true);
    return true;
}

bool DocumentSelection::ensureDataLoaded() {
    CZynModel* model = m_host.model();
    // False also when data is already loaded, so true tells the caller that loadSelectedData ran
    // in this call and did not refuse.
    return model && !model->isLoaded() ? loadSelectedData() : false;
}

// --- periods and the selection dialog -------------------------------------------------------

void DocumentSelection::selectDataForUnit(int range, const std::string& unitName) {
    // Turns a period number into a start time, looks up the unit's type in the table of units and
    // loads the range. An unknown period or unit is logged and leaves the present data alone.
    const char* fn = "CZyntharDoc::selectDataForUnit";
    CZynModel* model = m_host.model();
    if (!model) return;
    // The end lies one day after the day of the newest measurement, so that day is included in
    // full. Periods count back from there and not from today: with an end of 101.0, LastWeek
    // starts at 94.0.
    const double end = dayOf(orNow(model->getNewestMeasurementTime(unitName))) + 1.0;
    double start = 0.0;
    switch (range) {
        case AllData: {
            const double oldest = model->getOldestMeasurementTime(unitName);
            // The time returned for a unit without measurements is only a marker and must not be
            // used as a start, so a fixed one takes its place.
            start = isNoMeasurement(oldest) ? 25569.0 : oldest;
            break;
        }
        case LastDay: start = end - 1.0; break;
        case LastWeek: start = end - 7.0; break;
        // Months and years vary in length, so a fixed number of days would not do.
        // alignToDayOfMonth gets a start 32 or 366 days back, at least as far as the longest month
        // or year, together with the end to align to.
        case LastMonth: start = alignToDayOfMonth(end - 32.0, end); break;
        case LastYear: start = alignToDayOfMonth(end - 366.0, end); break;
        default:
            ZYN_LOG(LoggerInterface::WARN, fn, "unbekannte/unerlaubte Range übergeben:" + std::to_string(range));
            return;
    }
    std::unique_ptr<DataTable> units = model->getDaObUnits("", true, "");
    // The caller gives only the name, but load also needs the type, which comes from this row.
    const int row = units->findRow("Name_Unit", Variant(unitName), 0);
    if (row == DataTable::notFound) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Angeforderte Unit konnte nicht in der Datenbank gefunden werden:" + unitName);
        return;
    }
    (void)model->load(units->getAsString(row, "Name_CO_Unit", std::string()), unitName, start, end, true);
}

// The picked unit is used up by the command, so a second period command without a new pick does
// nothing. It is cleared last because selectDataForUnit holds a reference to the string.
void DocumentSelection::OnSelectPeriod(int range) {
    if (m_summaryUnit.empty()) return;
    selectDataForUnit(range, m_summaryUnit);
    ZynWindowsManager::getInstance()->onDocumentActivated(&m_host.viewsDocument());
    m_summaryUnit.clear();
}

void DocumentSelection::OnSelectData() {
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    CZynModel* model = m_host.model();
    if (!model || !m_host.hasMainWindow() || !dialogs) return;
    CSelectData selection(model);
    // A cancelled dialog changes nothing. The chosen last day counts in full, so the load adds one
    // day to it: 10.0 to 12.0 in the dialog is loaded as 10.0 to 13.0.
    if (!dialogs->runSelectData(selection)) return;
    (void)model->load(selection.typeText(), selection.unitText(), selection.from(), selection.to() + 1.0, true);
    ZynWindowsManager::getInstance()->onDocumentActivated(&m_host.viewsDocument());
}

// --- navigation -------------------------------------------------------------------------------

void DocumentSelection::moveRange(int command) {
    CZynModel* model = m_host.model();
    if (!model) return;
    // The width is taken from the selected range, not from the data in it, so paging keeps its
    // step even across stretches with few measurements.
    const double from = model->getSelectFrom(), to = model->getSelectTo(), width = to - from;
    double a = from, b = to;
    switch (command) {
        // The intervals are measured back from the selected end: with 20.0 to 30.0 selected,
        // Interval6Hours gives 29.75 to 30.0 and Interval1Week 23.0 to 30.0.
        case Interval1Day: a = to - 1.0; break;
        case Interval6Hours: a = to - 0.25; break;
        case Interval1Week: a = to - 7.0; break;
        // Going Forward and then Back returns to the same range: 20.0 to 23.0 becomes 23.0 to 26.0
        // and then 20.0 to 23.0 again.
        case Forward: a = to; b = to + width; break;
        case Back: a = from - width; b = from; break;
        // Here the range is anchored at a measurement, not at a day bound: with a width of 3.0 and
        // an oldest time of 5.25, First gives 5.25 to 8.25.
        case Last: b = model->getNewestMeasurementTime(""); a = b - width; break;
        case First: a = model->getOldestMeasurementTime(""); b = a + width; break;
        // An id without a case leaves before the load, so neither data nor views change.
        default: return;
    }
    model->load(model->getUnitType(), model->getUnitName(), a, b, true);
    m_host.viewsDocument().updateAllViews(nullptr);
}

// Which session comes next is left to the model, which works from its own state; the views are
// told afterwards.
void DocumentSelection::stepSession(bool next) {
    CZynModel* model = m_host.model();
    if (!model) return;
    if (next) {
        model->selectDataNextSession();
    } else {
        model->selectDataPrevSession();
    }
    m_host.viewsDocument().updateAllViews(nullptr);
}

void DocumentSelection::OnInterval1Hour() {
    CZynModel* model = m_host.model();
    if (!model) return;
    // Only the end is carried over, so repeating the command gives the same hour again.
    const double end = model->getSelectTo();
    (void)model->load(model->getUnitType(), model->getUnitName(), end - 1.0 / 24.0, end, true);
    m_host.viewsDocument().updateAllViews(nullptr);
}

// --- the depth filter --------------------------------------------------------------------------

void DocumentSelection::OnDepthFilter() {
    // Loads the selected range once more, because a filter set or removed in the model should show
    // in data that is already loaded. The last argument is false here, while the methods that
    // choose a range pass true.
    auto reload = [this] {
        if (CZynModel* model = m_host.model()) {
            (void)model->load(model->getUnitType(), model->getUnitName(), model->getSelectFrom(), model->getSelectTo(),
                              false);
        }
    };
    if (m_activeFilter) {
        // Taken off the model before the reload, so that the range comes back unfiltered; the
        // object itself stays in m_depthFilter for the next time.
        if (CZynModel* model = m_host.model()) model->setDataFilter(nullptr);
        reload();
        m_activeFilter = nullptr;
        return;
    }
    if (!m_depthFilter) m_depthFilter = std::make_unique<DepthFilter>(0.0, 1.0, 0.1);
    // The dialog changes this copy. Only values that pass both checks below reach the filter, so
    // cancel or a refusal keeps the earlier ones.
    DepthFilterParameters values = m_depthFilter->getParameters();
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    if (!dialogs || !dialogs->askDepthFilter(values)) return;
    if (values.spacing < 0.0) {
        platform::showMessage(doctext::text(33686), platform::MessageIcon::Error);
        return;
    }
    // At most half the spacing is allowed in either direction: with a spacing of 0.2, a tolerance
    // of 0.1 passes and 0.15 is refused with a limit of two decimals. A spacing of 0 leaves only a
    // tolerance of 0.
    if (std::fabs(values.tolerance) > values.spacing / 2.0) {
        // The limit with the decimal sign of the program's language.
        const std::string limit = typednum::shownNumber(values.spacing / 2.0, 2);
        std::string text = doctext::text(33687);
        const std::size_t at = text.find("%.2lf");
        // Replaces the five characters of "%.2lf" by hand, since the limit is already text and
        // could not go through that number format.
        if (at != std::string::npos) text.replace(at, 5, limit);
        platform::showMessage(text, platform::MessageIcon::Error);
        return;
    }
    // The values go in before the model gets the filter, so the reload already works with them.
    m_depthFilter->setParameters(values);
    m_activeFilter = m_depthFilter.get();
    if (CZynModel* model = m_host.model()) {
        model->setDataFilter(m_activeFilter);
        reload();
    }
}

// --- F8: the view assigned to the configured unit type, in fullscreen form ------------------

bool DocumentSelection::isConfiguredUnitType() {
    CZynModel* model = m_host.model();
    return model && iniStore()->getParam("unittype").getAsString("") == model->getUnitTypeOfUnit("");
}

// Opens the view that the ini settings assign to the configured unit type. The checks run from
// cheap to costly, and each one that fails ends the command before a window is opened.
void DocumentSelection::OnAccF8() {
    const char* fn = "CZyntharDoc::OnAccF8";
    const std::string unitType = iniStore()->getParam("unittype").getAsString("");
    std::string name = iniStore()->getParam("viewDefShortcut_F8_" + unitType).getAsString("");
    CZynModel* model = m_host.model();
    if (!model) return;
    if (model->getUnitTypeOfUnit("") != unitType) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Zur Zeit wird ein anderer UnitTypes bearbeitet als:  " + unitType);
        return;
    }
    // The stored name is translated first because the descriptor is then searched with the result;
    // the log entry below shows the translated name too.
    name = ZynViewDescriptor::getViewNameLocalised(unitType, "list", name);
    ZynViewDescriptor* descriptor = programViewDescriptor();
    std::unique_ptr<ViewDescription> description =
        descriptor ? descriptor->getViewDescription(unitType, "list", name) : nullptr;
    // Covers three cases: no descriptor, no description, and a placeholder description named
    // "null".
    if (!description || description->getName() == "null") {
        ZYN_LOG(LoggerInterface::WARN, fn, "Der angeforderte View kann nicht ermittelt werden " + name);
        return;
    }
    // Changes only this description object, which the method owns, and must come before openViews
    // reads it.
    description->setTextA("fullscreen");
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    windows->openViews(*description);
    windows->showActiveChild(-1);
}
