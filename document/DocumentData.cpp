// The data selection of a document and its reaction to data-change events.

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "document/DocumentShell.h"
#include "document/SelectData.h"
#include "document/ZyntharDoc.h"
#include "model/DataEvent.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModel.h"
#include "services/NLSHelper.h"
#include "services/ZynParameterPool.h"
#include "views/DayTime.h"
#include "views/WindowsManager.h"

namespace {

std::string iniText(const char* key) { return iniStore()->getParamOr(key, Variant()).getAsString("null"); }

// A stored range bound, or none when the key is missing or not a number.
bool iniNumber(const char* key, double& value) {
    // On false, value keeps what the caller put in it, so a caller has to replace it before use.
    Variant v = iniStore()->getParamOr(key, Variant());
    if (v.isNull() || !v.isNumeric()) return false;
    value = v.getAsDouble(0.0);
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

// --- selection on open ---------------------------------------------------------------------

bool CZyntharDoc::loadSelectedData() {
    if (!m_model) return false;
    const std::string unitType = iniText("unittype");
    const std::string unitName = iniText("unitname");
    std::unique_ptr<DataTable> units = m_model->getDaObUnits("", true, "");
    if (!hasMainWindow()) return false;
    // The name is looked up before the isLoaded test, but its result counts only for a model that
    // has nothing loaded; an existing selection is kept.
    const int row = units->findRow("Name_Unit", Variant(unitName), 0);
    if (m_model->isLoaded()) return true;

    if (row == DataTable::notFound) {
        if (unitType == "null") return true;  // nothing configured
        m_model->setUnitType(unitType);
        // only holds the last matching row and is meaningful just when found is 1, the one case in
        // which it is read.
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
            const double from = dayOf(orNow(m_model->getNewestMeasurementTime(unit)));
            (void)m_model->load(unitType, unit, from, from + 1.0, true);
        }
        return true;
    }
    double from = 0.0, to = 0.0;
    // One missing bound is enough to drop both: a stored start without an end is overwritten too.
    // The fallback is the day of the newest measurement, so 45000.6 gives 45000 to 45001.
    if (!iniNumber("selectdatafrom", from) || !iniNumber("selectdatato", to)) {
        to = dayOf(orNow(m_model->getNewestMeasurementTime(unitName))) + 1.0;
        from = to - 1.0;
    }
    (void)m_model->load(unitType, unitName, from, to, true);
    return true;
}

// True only when this call itself ran loadSelectedData with success. False also comes back when
// data were loaded before, so it does not mean that the document is empty.
bool CZyntharDoc::ensureDataLoaded() { return m_model && !m_model->isLoaded() ? loadSelectedData() : false; }

// --- periods and the selection dialog -------------------------------------------------------

void CZyntharDoc::selectDataForUnit(int range, const std::string& unitName) {
    const char* fn = "CZyntharDoc::selectDataForUnit";
    if (!m_model) return;
    // The end is the midnight after the newest measurement, which keeps that day whole. For a
    // newest time of 45000.6 it is 45001, and LastWeek then starts at 44994.
    const double end = dayOf(orNow(m_model->getNewestMeasurementTime(unitName))) + 1.0;
    double start = 0.0;
    switch (range) {
        case AllData: {
            const double oldest = m_model->getOldestMeasurementTime(unitName);
            start = isNoMeasurement(oldest) ? 25569.0 : oldest;
            break;
        }
        case LastDay: start = end - 1.0; break;
        case LastWeek: start = end - 7.0; break;
        case LastMonth: start = alignToDayOfMonth(end - 32.0, end); break;
        case LastYear: start = alignToDayOfMonth(end - 366.0, end); break;
        default:
            ZYN_LOG(LoggerInterface::WARN, fn, "unbekannte/unerlaubte Range übergeben:" + std::to_string(range));
            return;
    }
    // The caller knows only the unit's name; its type, which load needs as well, comes from the
    // unit's row. An unknown name leaves the present selection as it is.
    std::unique_ptr<DataTable> units = m_model->getDaObUnits("", true, "");
    const int row = units->findRow("Name_Unit", Variant(unitName), 0);
    if (row == DataTable::notFound) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Angeforderte Unit konnte nicht in der Datenbank gefunden werden:" + unitName);
        return;
    }
    (void)m_model->load(units->getAsString(row, "Name_CO_Unit", std::string()), unitName, start, end, true);
}

// The period applies to the unit held in m_summaryUnit. It is cleared at the end, so a further
// call does nothing until a unit is set again.
void CZyntharDoc::OnSelectPeriod(int range) {
    if (m_summaryUnit.empty()) return;
    selectDataForUnit(range, m_summaryUnit);
    ZynWindowsManager::getInstance()->onDocumentActivated(this);
    m_summaryUnit.clear();
}

void CZyntharDoc::OnSelectData() {
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!m_model || !hasMainWindow() || !dialogs) return;
    // The dialog's end day is included by adding 1.0 when loading: a choice of 45000 to 45002
    // loads up to 45003.
    CSelectData selection(m_model.get());
    if (!dialogs->runSelectData(selection)) return;
    (void)m_model->load(selection.typeText(), selection.unitText(), selection.from(), selection.to() + 1.0, true);
    ZynWindowsManager::getInstance()->onDocumentActivated(this);
}

// --- data-change events ---------------------------------------------------------------------

bool CZyntharDoc::isTransferRunning() {
    return isOnlineDocument() && !m_pathText.empty() && ZynDBSessionManager::getInstance()->isReserved(m_pathText);
}

void CZyntharDoc::reload(DataEvent* event) {
    if (!event) return;
    const bool online = isOnlineDocument();
    bool handled = false;
    if (event->hasFlags(DataEvent::DeviceData | DataEvent::TimeRange)) m_newDataPending = true;
    // The combination with ShowProgress has to be tested first, because the next condition asks
    // for a subset of its flags and would otherwise take these events as well.
    if (event->hasFlags(DataEvent::DeviceData | DataEvent::ShowProgress | DataEvent::TimeRange)) {
        handled = online && loadEventData(*event);
    } else if (event->hasFlags(DataEvent::DeviceData | DataEvent::TimeRange) && online) {
        handled = followLiveData(*event);
    }
    if (!handled && m_model) m_model->reload();
}

// The event is passed by value, so the unit name set on it below stays in this copy and the
// caller's event is unchanged.
bool CZyntharDoc::loadEventData(DataEvent event) {
    if (!m_model) return false;
    if (event.hasFlags(DataEvent::DeviceData) && !isOnlineDocument()) return false;
    double from = m_model->getSelectFrom(), to = m_model->getSelectTo();
    if (event.hasFlags(DataEvent::TimeRange)) {
        from = event.getBeginTime();
        to = event.getEndTime();
    } else if (event.getUnitName() != m_model->getUnitName()) {
        from = dayOf(localOleNow());
        to = from + 1.0;
    }
    std::string unitType = event.getUnitType();
    std::string unitName = event.getUnitName();
    const std::string currentType = m_model->getUnitTypeOfUnit("");
    // A Mendalor unit paired with a tox test shows its tox-test unit.
    const std::string modelType = m_model->getUnitType();
    if (iniText("unittype") == "vq" && (modelType.empty() || modelType == "vq") && unitType != "vq" &&
        startsWith(unitName, "MND-")) {
        // Only the three-letter prefix is exchanged and the rest, hyphen included, is kept:
        // "MND-7" becomes "VQ-7".
        event.setVQUnitName("VQ" + unitName.substr(3));
        unitType = "vq";
        unitName = event.getVQUnitName();
    } else if (unitType == "vq" && currentType == "vq" && startsWith(unitName, "MND")) {
        unitName = "VQ" + unitName.substr(3);
    } else if (unitType == "mnd" && currentType == "mnd" && startsWith(unitName, "VQ")) {
        unitName = "MND" + unitName.substr(2);
    }
    (void)m_model->load(unitType, unitName, from, to, false);
    if (event.hasFlags(DataEvent::ParameterSet)) {
        if (m_model->getNumMeasurements() != 0) {
            refreshAllViews();
        } else {
            // Without measurements the refresh is put off; followLiveData makes up for it at its
            // next call, whether or not that event matches.
            m_refreshPending = true;
        }
    }
    return true;
}

bool CZyntharDoc::followLiveData(DataEvent event) {
    bool result = false;
    const bool matches = m_autoUpdate && event.hasFlags(DataEvent::DeviceData | DataEvent::TimeRange) && m_model &&
                         event.getUnitType() == m_model->getUnitType() &&
                         event.getUnitName() == m_model->getUnitName();
    if (matches) {
        const double end = event.getEndTime();
        const double to = m_model->getSelectTo();
        // The window moves when it reaches into the future or ends before the new data. One that
        // lies in the past and already covers the event stays put; the result is then false and
        // reload falls back to the model's own reload.
        if (to > localOleNow() || to < end) {
            // A range without width (none selected yet) would show no row: it becomes a day.
            double width = to - m_model->getSelectFrom();
            if (width <= 0.0) width = 1.0;
            // The event's end is placed at three quarters of the window, leaving a quarter free
            // for what follows. With a width of 1 and an end of 45000.5 the window runs from
            // 44999.75 to 45000.75.
            const double start = end - 0.75 * width;
            // Only the rows of the event's range are read anew; the rest of the range stays.
            (void)m_model->loadFollowing(start, start + width, event.getBeginTime());
            result = true;
        }
    } else if (m_model && m_model->getSelectFrom() == 0.0 && m_model->getSelectTo() == 0.0) {
        (void)m_model->load(m_model->getUnitType(), m_model->getUnitName(), event.getBeginTime(), event.getEndTime(),
                            true);
        result = true;
    }
    if (m_refreshPending) {
        m_refreshPending = false;
        refreshAllViews();
    }
    return result;
}
