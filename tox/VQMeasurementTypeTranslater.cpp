/*
 * Turns a measurement type name into display text by looking it up in a catalogue table. The
 * constructor loads that table once, and getText then searches its Name column and picks the text
 * column by the selector. Lookup problems are logged and answered with the name passed in, so
 * callers get something to show.
 */
#include "tox/VQMeasurementTypeTranslater.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "model/ZynDBHandler.h"
#include "services/ZynLanguageFormatter.h"

namespace {
constexpr std::uint32_t kIncShort = 33395;  // "Inc. "
constexpr std::uint32_t kIncLong = 33396;   // "Incubation "
}  // namespace

VQMeasurementTypeTranslater::VQMeasurementTypeTranslater() {
    const char* fn = "VQMeasurementTypeTranslater::VQMeasurementTypeTranslater";
    SQLiteDBConnection* connection = ZynDBHandler::getInstance()->getDefaultConnection();
    if (!connection) ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine Default-Connection geöffnet werden");
    auto table = SQLiteDBFacade::getInstance()->getDataTable("CoMeasTypeVEQTALList");
    if (!table->load(connection) || table->getRowCount() == 0) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnten keine Measstypenbezeichner geladen werden.");
    }
    // Kept even when the load failed or gave no rows, so getText has a table object to search in
    // either case.
    m_catalogue = std::move(table);
}

VQMeasurementTypeTranslater::~VQMeasurementTypeTranslater() = default;

std::string VQMeasurementTypeTranslater::getText(const std::string& name, char selector) {
    const char* fn = "VQMeasurementTypeTranslater::getText";
    std::string key = name;
    std::string prefix;
    if (name.starts_with("i_")) {
        // For "i_std_init1" the key becomes "std_init1"; with 'k' the result is the word of
        // kIncShort followed by that row's Name_short. Selectors other than 'k' take the long
        // word, 'd' included.
        key = name.substr(2);
        prefix = ZynLanguageFormatter::getInstance()->getString(selector == 'k' ? kIncShort : kIncLong);
    }
    const int row = m_catalogue->findRow("Name", Variant(key), 0);
    if (row == DataTable::notFound) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Der Messtypbezeichner konnte nicht in der DB gefunden werden: " + name);
        // Returns the name as passed, not the stripped key, so an incubation name keeps its "i_".
        return name;
    }
    switch (selector) {
        case 'k': return prefix + m_catalogue->getAsString(row, "Name_short");
        case 'l': return prefix + m_catalogue->getAsString(row, "Name_long");
        case 'd': return prefix + m_catalogue->getAsString(row, "Name_stepdesc");
        default:
            ZYN_LOG(LoggerInterface::WARN, fn, std::string("Unerlaubter Namensspezifizierer: ") + selector);
            return name;
    }
}
