// "Export (Database)": the loaded data of the document's unit copied into a new database file
// list by list, in one transaction. The new database is made and filled beside the target
// and moved over it only when the copy is complete, so a failure leaves an older file as it
// was and no half-written one. The open database itself (by identity, links included) and a
// file held by another writer are refused; an existing file that is no database of the
// program is never replaced. "Delete Data": the marked or all loaded measurements deleted with
// their raw data, results, comments and fit results, all or nothing; the other sessions of
// the file are told.

#include "document/DocumentArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "document/DBErrorText.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/DocumentCommands.h"
#include "document/DocumentDeviceSession.h"
#include "document/DocumentHost.h"
#include "document/DocumentSelection.h"
#include "model/ZynDBHandler.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynImportModel.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "services/UnitCatalogue.h"
#include "views/WindowsManager.h"

using namespace doccmd;

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t StrNewTitle = 57645;
constexpr std::uint32_t StrNewFilter = 57646;
constexpr std::uint32_t StrOverwrite = 40072;
constexpr std::uint32_t StrOpenFailed = 40075;
constexpr std::uint32_t StrUpdateFailed = 40081;
constexpr std::uint32_t StrBusy = 40082;
constexpr std::uint32_t StrExportDone = 40142;
constexpr std::uint32_t StrNotOurDatabase = 90562;
constexpr std::uint32_t StrDeleteMany = 33482;
constexpr std::uint32_t StrDeleteOne = 33483;
constexpr std::uint32_t StrDeleteFailed = 33484;
constexpr std::uint32_t StrDeleteFailedAnalyser = 33485;
constexpr const char* kFn = "CZyntharDoc::exportFromModelToModel";
constexpr const char* kCreateFailed = "Beim erzeugen des Datenbankschemas ist ein unbekannter Fehler aufgetreten: ";

// The lists of a unit type's measurements: raw data (empty: none), results and comments.
struct UnitLists {
    std::string raw;
    std::string result;
    std::string comment;
};

std::optional<UnitLists> unitListsOf(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    if (!unit) return std::nullopt;
    const std::string code(unit->listCode);
    return UnitLists{unit->rawData ? "RawData" + code + "List" : std::string(), "Result" + code + "List",
                     "Comment" + code + "List"};
}

// The ties of a unit type's measurements to those of the analyser it runs on: the list, the
// column of the analyser's unit and the time columns of both; null for a unit type without.
struct TieLists {
    std::string list;
    std::string analyserUnit;
    std::string analyserTime;
    std::string ownTime;
    std::string analyserType;
};

std::optional<TieLists> tieListsOf(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    const units::UnitType* analyser = unit && unit->measurementTies ? units::find(unit->tiedTo) : nullptr;
    if (!analyser) return std::nullopt;
    const std::string own(unit->listCode), other(analyser->listCode);
    return TieLists{"Measurement" + own + "List", "Name_Unit_" + other, "DateTime_Measurement_" + other,
                    "DateTime_Measurement_" + own, std::string(analyser->code)};
}

void warn(const std::string& text) { ZYN_LOG(LoggerInterface::WARN, kFn, text); }

bool isReserved(const std::string& path) {
    ZynDBSessionManager* sessions = ZynDBSessionManager::peekInstance();
    return sessions && sessions->isReserved(path);
}

// A new, empty file beside `path` that the export owns; empty when none can be made.
std::string newExportFile(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".export-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

void removeExportFile(const std::string& file) {
    if (file.empty()) return;
    std::remove(file.c_str());
    std::remove((file + "-journal").c_str());
}

// Removes the rows whose time in `column` is not one of the model's marked measurements.
int removeUnselectedRows(DataTable* table, CZynModelInterface* model, const std::string& column) {
    if (!table || !model) return 0;
    const std::vector<double> marked = model->getSelectedTimes();
    if (table->getColIndex(column, true) < 0) return 0;
    int removed = 0;
    for (int r = 0; r < table->getRowCount(); ++r) {
        if (table->getTrans(r) == 'x') continue;
        const double t = table->getAsDouble(r, column, -1.0);
        if (std::find(marked.begin(), marked.end(), t) == marked.end()) {
            table->removeDataSet(r);
            ++removed;
        }
    }
    return removed;
}

// One step of the copy: the list loaded from the source, re-marked, thinned to the marked
// measurements when asked, saved to the target. Null when the load or the save failed.
std::unique_ptr<DataTable> copyList(SQLiteDBConnection* source, SQLiteDBConnection* target, const std::string& list,
                                    const VariantList& params, char mark, CZynModelInterface* marked,
                                    const std::string& selectionColumn, const std::string& loadWarning,
                                    const std::string& saveWarning) {
    std::unique_ptr<DataTable> table = SQLiteDBFacade::getInstance()->getDataTable(list, params);
    if (!table->load(source)) {
        if (!loadWarning.empty()) warn(loadWarning);
        return nullptr;
    }
    table->remarkDatas(mark);
    if (marked && !selectionColumn.empty()) removeUnselectedRows(table.get(), marked, selectionColumn);
    if (!table->save(target)) {
        if (!saveWarning.empty()) warn(saveWarning);
        return nullptr;
    }
    return table;
}

std::string timeText(const DataTable& table, int row) {
    const std::string text = table.getAsString(row, "DateTime", "null");
    return text.empty() ? "null" : text;
}

// What the copy of one unit's range reads from and writes to.
struct UnitCopy {
    SQLiteDBConnection* from;
    SQLiteDBConnection* to;
    std::string unitType;
    std::string unitName;
    Variant unit, begin, end, null;
    CZynModelInterface* marked;  // the model whose marked measurements alone are copied, or null
};

// Steps 1 to 6: the unit, the view properties of its type, its measurements with their raw
// data, results and comments.
bool copyMeasurements(const UnitCopy& c) {
    // 1: the unit.
    std::unique_ptr<DataTable> units = SQLiteDBFacade::getInstance()->getDataTable("UnitList");
    const int row = units->insertDataSet();
    units->setValue(row, "Name_Unit", c.unit);
    units->setValue(row, "Name_CO_Unit", Variant(c.unitType));
    if (!units->save(c.to)) {
        warn("Fehler beim speicher der Unit: " + c.unitName + " (" + c.unitType + ")");
        return false;
    }
    // 2: the view properties of the unit type (the new file holds their catalogue rows).
    if (!copyList(c.from, c.to, "CoViewPropertyList", {c.null, Variant(c.unitType)}, 'u', nullptr, "",
                  "DaOb 'CoViewPropertyList' konnte nicht gelanden werden.",
                  "DaOb 'CoViewPropertyList' konnte nicht gespeichert werden.")) {
        return false;
    }
    // 3: the measurements.
    if (!copyList(c.from, c.to, "MeasurementList", {c.unit, c.begin, c.end}, 'i', c.marked, "DateTime",
                  "DaOb 'MeasurementList' konnte nicht gelanden werden.",
                  "DaOb 'MeasurementList' konnte nicht gespeichert werden.")) {
        return false;
    }
    const std::optional<UnitLists> lists = unitListsOf(c.unitType);
    if (!lists) {
        warn("Unbekannter unittype: " + c.unitType);
        return false;
    }
    // 4 to 6: raw data, results, comments.
    const std::pair<std::string, const char*> perUnit[] = {
        {lists->raw, "RawDataList"}, {lists->result, "ResultList"}, {lists->comment, "CommentList"}};
    for (const auto& [list, kind] : perUnit) {
        if (list.empty()) continue;
        const std::string k(kind);
        if (!copyList(c.from, c.to, list, {c.unit, c.begin, c.end}, 'i', c.marked, "DateTime",
                      "DaOb '" + k + "' konnte nicht gelanden werden: " + list,
                      "DaOb '" + k + "' konnte nicht gespeichert werden: " + list)) {
            return false;
        }
    }
    return true;
}

// Steps 7 to 10: the parameter sets with their values, the measurements' assignment to them,
// and the ties to the analyser's measurements.
bool copyParameterSets(const UnitCopy& c) {
    // 7: the parameter sets the range's measurements use, all of them also for marked ones.
    std::unique_ptr<DataTable> sets =
        copyList(c.from, c.to, "ParameterSetList", {c.unit, c.begin, c.null, c.end, Variant(true)}, 'i', nullptr, "",
                 "DaOb 'ParameterSetList' konnte nicht geladen werden.",
                 "DaOb 'ParameterSetList' konnte nicht gespeichert werden.");
    if (!sets) return false;
    // 8: their values.
    for (int r = 0; r < sets->getRowCount(); ++r) {
        const std::string which = c.unitName + ", " + timeText(*sets, r);
        if (!copyList(c.from, c.to, "ParameterValueList", {c.unit, sets->getValue(r, "DateTime")}, 'i', nullptr, "",
                      "DaOb 'ParameterValueList' konnte nicht geladen werden: " + which,
                      "DaOb 'ParameterValueList' konnte nicht gespeichert werden: " + which)) {
            return false;
        }
    }
    sets.reset();
    // 9: the assignment of the measurements to their parameter sets.
    if (!copyList(c.from, c.to, "FittingList", {c.unit, c.begin, c.null, c.null, c.end}, 'i', c.marked,
                  "DateTime_Measurement", "DaOb 'FittingList' konnte nicht gelanden werden.",
                  "DaOb 'FittingList' konnte nicht gespeichert werden.")) {
        return false;
    }
    // 10: the ties to the analyser's measurements; their result is not examined.
    if (const std::optional<TieLists> ties = tieListsOf(c.unitType)) {
        (void)copyList(c.from, c.to, ties->list, {c.unit, c.begin, c.null, c.end}, 'i', c.marked, ties->ownTime, "", "");
    }
    return true;
}

// Copies the source's unit data into the target's database in one transaction; false after a
// rollback.
bool exportFromModelToModel(CZynImportModel& target, CZynModelInterface& source, bool selectedOnly) {
    const double first = source.getFirstDataTime();
    const double last = source.getLastDataTime();
    UnitCopy copy{source.getConnection(), target.getConnection(), source.getUnitTypeOfUnit(""), source.getUnitName(),
                  Variant(), Variant(first), Variant(last), Variant("null"), selectedOnly ? &source : nullptr};
    if (copy.unitType.empty() || copy.unitName.empty()) {
        warn("Es konnte kein unit ermittelt werden.");
        return false;
    }
    copy.unit = Variant(copy.unitName);
    SQLiteDBConnection* to = copy.to;
    if (!to || !copy.from) return false;
    if (to->beginTransaction() != 0) return false;
    try {
        if (!copyMeasurements(copy) || !copyParameterSets(copy)) {
            to->rollback();
            return false;
        }
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, kFn);
        to->rollback();
        return false;
    }
    if (to->commit() != 0) {
        to->rollback();
        return false;
    }
    return true;
}

// For a unit type whose measurements are tied to an analyser's, the analyser unit whose
// measurements its measurements in the range used, with the range widened to cover them; empty
// when there is none.
std::string findRelatedAnalyserUnit(SQLiteDBConnection* connection, const std::string& unitType,
                                    const std::string& unitName, double& from, double& to) {
    const std::optional<TieLists> ties = tieListsOf(unitType);
    if (!connection || !ties) return {};
    std::unique_ptr<DataTable> map = SQLiteDBFacade::getInstance()->getDataTable(
        ties->list, {Variant(unitName), Variant(from), Variant("null"), Variant(to)});
    try {
        if (!map->load(connection)) return {};
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "CZyntharDoc::findRelatedAnalyserUnit");
        return {};
    }
    if (map->getRowCount() == 0) return {};
    const std::string name = map->getAsString(0, ties->analyserUnit, "");
    for (int r = 0; r < map->getRowCount(); ++r) {
        for (const std::string& column : {ties->analyserTime, ties->ownTime}) {
            const double t = map->getAsDouble(r, column, from);
            from = std::min(from, t);
            to = std::max(to, t);
        }
    }
    return name;
}

}  // namespace

DocumentArchive::DocumentArchive(DocumentHost& host) : m_host(host) {}

void DocumentArchive::registerCommands() {
    using platform::CommandId;
    using platform::CommandState;
    platform::CommandTarget& commands = m_host.commands();
    commands.onCommand(SaveDataToDatabase, [this](CommandId) { OnSaveDataToDatabase(); });
    commands.onUpdate(SaveDataToDatabase,
                      [this](CommandState& s) { s.enable(m_host.model() && m_host.model()->isLoaded()); });
    commands.onCommand(DeleteData, [this](CommandId) { OnDeleteData(); });
    commands.onUpdate(DeleteData, [this](CommandState& s) {
        CZynModel* model = m_host.model();
        s.enable(model && !m_host.selection().activeFilter() && !model->getSelectedTimes().empty());
    });
}

std::string DocumentArchive::chooseExportDatabase() {
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    CZynModel* model = m_host.model();
    if (!dialogs || !model) return {};
    for (;;) {
        const std::string path =
            dialogs->chooseFileToSave(doctext::text(StrNewTitle), doctext::text(StrNewFilter), "qdb");
        if (path.empty()) return {};
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        if (isReserved(path) || FileHelper::sameFile(path, model->getDBName()) ||
            (exists && SQLiteDBConnection::isLockedElsewhere(path))) {
            platform::showMessage(doctext::text(StrBusy), platform::MessageIcon::Warning);
            continue;
        }
        if (exists && (fs::is_directory(path, ec) || !ZynDBHandler::getInstance()->isQelDatabase(path))) {
            platform::showMessage(doctext::text(StrNotOurDatabase), platform::MessageIcon::Warning);
            continue;
        }
        if (exists && platform::showMessage(doctext::text(StrOverwrite), platform::MessageIcon::Warning,
                                            platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
            continue;
        }
        return path;
    }
}

void DocumentArchive::OnSaveDataToDatabase() {
    CZynModel* model = m_host.model();
    if (!m_host.hasMainWindow() || !model) return;
    const std::optional<bool> selectedOnly = askExportOptions(m_host.dialogs(), model, 247, false);
    if (!selectedOnly) return;
    const std::string path = chooseExportDatabase();
    if (path.empty()) return;

    // The new database is made and filled in a file of its own beside the target.
    const std::string temp = newExportFile(path);
    bool created = false;
    if (!temp.empty()) {
        BusyCursor busy(m_host.dialogs());
        created = ZynDBHandler::getInstance()->erzeugeSTDDatenbank(temp);
    }
    if (!created) {
        removeExportFile(temp);
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnSaveDataToDatabase", kCreateFailed + path);
        platform::showMessage(doctext::text(StrOpenFailed), platform::MessageIcon::Error);
        return;
    }
    bool exported = false;
    // The open file's rows that another program's hold keeps from being read are told as busy.
    const SQLiteDBConnection::BusyWatch held(model->getConnection());
    {
        CZynImportModel target;
        if (!target.connect(temp)) {
            ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnSaveDataToDatabase",
                    "Beim laden der Datenbank ist ein unbekannter Fehler aufgetreten." + path);
            platform::showMessage(dispatchDBErrorToString(target.getStatus()), platform::MessageIcon::Error);
            removeExportFile(temp);
            return;
        }
        ZynDBHandler* handler = ZynDBHandler::getInstance();
        bool askFirst = false;
        if (handler->canUpdateDB(temp, askFirst) && !handler->updateDB(temp)) {
            platform::showMessage(doctext::text(StrUpdateFailed) + "\n" + dispatchDBErrorToString(handler->getLastError()),
                                  platform::MessageIcon::Error);
            target.getConnection()->close();
            removeExportFile(temp);
            return;
        }
        BusyCursor busy(m_host.dialogs());
        double from = model->getSelectFrom(), to = model->getSelectTo();
        const std::string unitType = model->getUnitTypeOfUnit("");
        const std::string analyser =
            findRelatedAnalyserUnit(model->getConnection(), unitType, model->getUnitName(), from, to);
        if (!analyser.empty()) {
            CZynModel related;
            if (related.connect(model->getDBName())) {
                (void)related.load(tieListsOf(unitType)->analyserType, analyser, from, to, false);
                (void)exportFromModelToModel(target, related, false);
            }
        }
        exported = exportFromModelToModel(target, *model, *selectedOnly);
        target.getConnection()->close();
    }
    if (exported) {
        // No open document may show the file that is replaced.
        ZynWindowsManager::getInstance()->closeDocumentsWithPath(path, &m_host.viewsDocument());
        exported = std::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!exported) {
        removeExportFile(temp);
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnSaveDataToDatabase", kCreateFailed + path);
        platform::showMessage(held.foundBusy() ? failedActionText(held, {}) : doctext::text(StrOpenFailed),
                              platform::MessageIcon::Error);
        return;
    }
    const DocumentShellHooks& hooks = m_host.shellHooks();
    if (platform::showMessage(doctext::text(StrExportDone), platform::MessageIcon::Question,
                              platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes &&
        hooks.openDocumentFile) {
        hooks.openDocumentFile(path);
    }
}

void DocumentArchive::OnDeleteData() {
    CZynModel* model = m_host.model();
    if (!m_host.hasMainWindow() || !model) return;
    const std::optional<bool> markedOnly = askExportOptions(m_host.dialogs(), model, 248, true);
    if (!markedOnly) return;
    const std::vector<double> times = *markedOnly ? model->getSelectedTimes() : model->getMeasurementTimes();
    const std::string question = doctext::format(times.size() == 1 ? StrDeleteOne : StrDeleteMany, std::to_string(times.size()));
    if (platform::showMessage(question, platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
        return;
    }
    const double from = model->getSelectFrom(), to = model->getSelectTo();
    const SQLiteDBConnection::BusyWatch held(model->getConnection());
    if (!model->deleteData(times)) {
        // Refused by another program's hold: no hint at Veqtal measurements then.
        const bool ties = !held.foundBusy() && units::holdsTies(model->getUnitType());
        platform::showMessage(failedActionText(held, doctext::text(ties ? StrDeleteFailedAnalyser : StrDeleteFailed)),
                              platform::MessageIcon::Warning);
        return;
    }
    m_host.deviceSession().announceChange(from, to);
}
