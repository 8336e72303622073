/*
 * Manages a calculator's database connection and runs the session side of a calculation. reload()
 * checks the event, lets the family's calcMeasurement() fill m_results, loads the matching result
 * row, has writeValues() copy the results into it and saves it. The current type name is shared
 * state: log names, the handled mark and the result keys are built from it, so it is set before
 * the calculation starts.
 */
#include "tox/VQCalculator.h"

#include <cmath>
#include <limits>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "model/DataEvent.h"
#include "model/ZynModel.h"
#include "services/ImportTransferFlag.h"

namespace {

constexpr int kCancelledCode = 200008;
constexpr int kNotWrittenCode = 200012;

void log(std::uint32_t module, const std::string& function, const std::string& text) {
    ZYN_LOG(module, function, text);
}

}  // namespace

std::string vqIdentification(const std::string& vqUnit, double vqTime, const std::string& mndUnit, double mndTime) {
    return vqUnit + "; VQ-Datum=" + Variant(vqTime).getAsString("null") + "; MND-Gerät" + mndUnit +
           "; MND-Datum=" + Variant(mndTime).getAsString("null");
}

Variant vqNumber(double value) { return std::isnan(value) ? Variant() : Variant(value); }

// --- VQCalculator ---------------------------------------------------------------------------------

VQCalculator::VQCalculator() = default;

VQCalculator::~VQCalculator() = default;

// The connection pointer is obtained from the private model, so it is cleared before that model is
// destroyed and does not outlive it when the new connect fails. An empty path just disconnects and
// gives false.
bool VQCalculator::setDatabasePath(const std::string& path) {
    if (path == m_databasePath && m_connection) return true;
    m_databasePath = path;
    m_connection = nullptr;
    m_model.reset();
    if (path.empty()) return false;
    m_model = std::make_unique<CZynModel>();
    const bool connected = m_model->connect(path);
    m_connection = connected ? m_model->getConnection() : nullptr;
    return connected;
}

// For 80 and 100 the reference is 100, giving 20 / 100 * 100 = 20 percent; swapping the arguments
// gives the same. Signs count in the distance: -4 and 2 differ by 6, which is 150 percent of 4.
double VQCalculator::calcRelativeDifference(double a, double b) {
    const double d = std::fabs(b) > std::fabs(a) ? b : a;
    if (d == 0.0) return std::numeric_limits<double>::quiet_NaN();  // both are zero
    return std::fabs(a - b) / std::fabs(d) * 100.0;
}

// --- the session frame ----------------------------------------------------------------------------

VQFamilyCalculator::VQFamilyCalculator(std::string prefix, std::string className, bool logsEmptyResults)
    : m_prefix(std::move(prefix)), m_frameFunction(className + "::reload"), m_logsEmptyResults(logsEmptyResults) {
    // "VQCalculator_std_init1" leaves "std_init1" as the starting type. The class name must be at
    // least as long as "VQCalculator_", otherwise substr() throws.
    m_measurementType = className.substr(std::string("VQCalculator_").size());
}

bool VQFamilyCalculator::take(const std::string& key, Variant& value, DataEvent& event) {
    if (m_results.contains(key)) {
        value = m_results.get(key, true);
        return true;
    }
    // The same mark is tested by isHandledBy() in reload(), which keeps this type from working on
    // the event again.
    event.addHandledBy("VQ_" + m_measurementType + "_Calculator");
    log(LoggerInterface::DBG, reloadFunction(), "Ergebnissewert '" + key + "' wurde nicht ermittlet.");
    return false;
}

void VQFamilyCalculator::reload(DataEvent* event) {
    if (!event || event->getUnitType() != "vq") return;
    const std::string type = event->getMeasurementType();
    if (type.compare(0, m_prefix.size(), m_prefix) != 0 || type.size() < m_prefix.size()) return;
    // Taken over before any further check, because calcFunction(), reloadFunction() and the result
    // keys follow the current type.
    m_measurementType = type;
    const std::string handledBy = "VQ_" + type + "_Calculator";
    DataEvent& e = *event;
    auto stop = [&](std::uint32_t module, const std::string& text) {
        log(module, m_frameFunction, text);
        e.addHandledBy(handledBy);
    };

    // A cleared flag counts as a cancellation by the user. It is tested before the handled mark,
    // so an event that was already handled still receives the error code.
    if (!ImportTransferFlag::isSet()) {
        stop(LoggerInterface::STD, "Berechnung vom Benutzer abgebrochen.");
        e.reportError(kCancelledCode);
        return;
    }
    if (e.isHandledBy(handledBy)) return;
    if (!e.hasFlags(DataEvent::DeviceData)) {
        log(LoggerInterface::DBG, m_frameFunction, "'DET_ONLINE'-Event erwartet");
        return;
    }
    // The event describes two measurements here: its own unit and begin time belong to the MND
    // side, the tied unit and the end time to the VQ side. Swapping them would look up the wrong
    // rows.
    const std::string mndUnit = e.getUnitName();
    const std::string vqUnit = e.getTiedUnitName();
    const double mndTime = e.getBeginTime();
    const double vqTime = e.getEndTime();
    if (mndUnit.empty()) return stop(LoggerInterface::DBG, "Unitname MND nicht angegebeb");
    if (vqUnit.empty()) return stop(LoggerInterface::DBG, "Unitname VQ nicht angegebeb");
    // A time of 0.0 stands for "not given", for both measurements.
    if (mndTime == 0.0) return stop(LoggerInterface::DBG, "DateTime MND nicht angegebeb");
    if (vqTime == 0.0) return stop(LoggerInterface::DBG, "DateTime VQ nicht angegebeb");
    if (!setDatabasePath(e.getDBPath())) return stop(LoggerInterface::DBG, "Datenbankpfad nicht angegebeb");
    if (!calcMeasurement(vqUnit, vqTime, mndUnit, mndTime)) {
        return stop(LoggerInterface::DBG, "Fehler beim ausführen der Berechnung");
    }
    if (m_results.size() == 0) {
        if (m_logsEmptyResults) log(LoggerInterface::DBG, m_frameFunction, "Es konnten keine Ergebnisse ermittlet werden.");
        e.addHandledBy(handledBy);
        return;
    }

    const std::string ident = vqIdentification(vqUnit, vqTime, mndUnit, mndTime);
    auto table = SQLiteDBFacade::getInstance()->getDataTable("ResultVEQTALList", {Variant(vqUnit), Variant(vqTime)});
    if (!table->load(m_connection) || table->getRowCount() != 1) {
        log(LoggerInterface::WARN, reloadFunction(),
            "beim laden des Datenobjektes 'ResultVEQTALList' ist ein Fehler aufgetreten: VQ-Gerät=" + ident);
        return;
    }
    // The values are set in the loaded table only; leaving here on a missing key skips the save,
    // so a partly filled row does not reach the database.
    if (!writeValues(*table, e)) return;

    // A save that fails is reported: the results are not in the database.
    bool saved = false;
    std::string why;
    try {
        // A failure can come back as false or as an exception; both end with the reason in `why`
        // and take the same error path below.
        saved = table->save(m_connection);
        if (!saved) why = m_connection ? m_connection->getLastError() : std::string();
    } catch (const std::exception& ex) {
        why = ex.what();
    }
    if (!saved) {
        log(LoggerInterface::WARN, reloadFunction(),
            "Ergebnisse konnten nicht in 'ResultVEQTALList' gespeichert werden: " + why + " VQ-Gerät=" + ident);
        e.reportError(kNotWrittenCode);
        e.addHandledBy(handledBy);
    }
}
