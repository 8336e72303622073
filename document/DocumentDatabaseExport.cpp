// "Export (Database)": the loaded data of the document's unit copied into a new database file
// list by list, in one transaction. The new database is made and filled beside the target
// and moved over it only when the copy is complete, so a failure leaves an older file as it
// was and no half-written one. The open database itself (by identity, links included) and a
// file held by another writer are refused; an existing file that is no database of the
// program is never replaced.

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
#include "DBCommon/YXOLiteException.h"
#include "document/DBErrorText.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/ZyntharDoc.h"
#include "model/ZynDBHandler.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynImportModel.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "services/UnitCatalogue.h"
#include "views/WindowsManager.h"

namespace fs = std::filesystem;

namespace {

// Writes the document's data into a new database file and puts it in place of the chosen target.
// OnSaveDataToDatabase leads the way: it asks for scope and path, creates a temporary file, fills
// it through exportFromModelToModel and renames it at the end. That method passes nearly every
// list through copyList, which loads from the source connection and saves to the target one inside
// a single transaction. For a tox test the related analyser unit is exported first, in a
// transaction of its own. Every exit after the temporary file is made has to remove or rename it.
constexpr std::uint32_t StrNewTitle = 57645;
constexpr std::uint32_t StrNewFilter = 57646;
constexpr std::uint32_t StrOverwrite = 40072;
constexpr std::uint32_t StrOpenFailed = 40075;
constexpr std::uint32_t StrUpdateFailed = 40081;
constexpr std::uint32_t StrBusy = 40082;
constexpr std::uint32_t StrExportDone = 40142;
constexpr std::uint32_t StrNotOurDatabase = 90562;
constexpr const char* kFn = "CZyntharDoc::exportFromModelToModel";
constexpr const char* kCreateFailed = "Beim erzeugen des Datenbankschemas ist ein unbekannter Fehler aufgetreten: ";

// The lists of a unit type's measurements: raw data (empty: none), results and comments.
struct UnitLists {
    std::string raw;
    std::string result;
    std::string comment;
};

// A list code X gives "RawDataXList", "ResultXList" and "CommentXList". A type without raw data
// gets an empty raw name, which the export skips; an unknown type gives no value and makes the
// export fail.
std::optional<UnitLists> unitListsOf(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    if (!unit) return std::nullopt;
    const std::string code(unit->listCode);
    return UnitLists{unit->rawData ? "RawData" + code + "List" : std::string(), "Result" + code + "List",
                     "Comment" + code + "List"};
}

void warn(const std::string& text) { ZYN_LOG(LoggerInterface::WARN, kFn, text); }

bool isReserved(const std::string& path) {
    // peekInstance may give null, and without a session manager no path counts as reserved.
    ZynDBSessionManager* sessions = ZynDBSessionManager::peekInstance();
    return sessions && sessions->isReserved(path);
}

// Whether `a` and `b` name the same file (links followed).
bool sameFile(const std::string& a, const std::string& b) {
    // The error_code form keeps a file that does not exist from throwing; such a path simply
    // counts as a different file.
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

// A new, empty file beside `path` that the export owns; empty when none can be made.
std::string newExportFile(const std::string& path) {
    // The counter is shared by the whole process and the process id is part of the name, so
    // exports running at the same time get different names.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".export-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        // O_EXCL makes the call fail when the name is taken, so a file of someone else is never
        // adopted. As the name only extends the target's path, both lie in the same directory and
        // the later rename does not have to cross file systems.
        int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a taken name is worth another attempt; a missing directory or lacking permission
        // would fail the same way a hundred times.
        if (errno != EEXIST) break;
    }
    return {};
}

// Accepts the empty name that newExportFile returns on failure, so callers need no check of their
// own. The SQLite rollback journal is removed along with the file, as an aborted write may leave
// it behind.
void removeExportFile(const std::string& file) {
    if (file.empty()) return;
    std::remove(file.c_str());
    std::remove((file + "-journal").c_str());
}

// One step of the copy: the list loaded from the source, re-marked, thinned to the marked
// measurements when asked, saved to the target. Null when the load or the save failed.
std::unique_ptr<DataTable> copyList(SQLiteDBConnection* source, SQLiteDBConnection* target, const std::string& list,
                                    const VariantList& params, char mark, CZynModelInterface* marked,
                                    const std::string& selectionColumn, const std::string& loadWarning,
                                    const std::string& saveWarning) {
    // The caller gets the saved table back, so it can go on working with its rows, as the
    // parameter set step does. Empty warning texts keep a failure out of the log, but it is still
    // reported as null.
    std::unique_ptr<DataTable> table = SQLiteDBFacade::getInstance()->getDataTable(list, params);
    if (!table->load(source)) {
        if (!loadWarning.empty()) warn(loadWarning);
        return nullptr;
    }
    // The mark decides how save treats the rows: 'i' for those new to the target, 'u' for those it
    // already holds. It is set before the thinning, so that it does not overwrite the state of
    // rows taken out there.
    table->remarkDatas(mark);
    if (marked && !selectionColumn.empty()) CZyntharDoc::removeUnselectedRows(table.get(), marked, selectionColumn);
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

}  // namespace

// Returns the number of rows taken out. With rows at 1.0, 2.0 and 3.0 and only 2.0 marked it is 2.
// If the table lacks the column, nothing is removed and all rows stay.
int CZyntharDoc::removeUnselectedRows(DataTable* table, CZynModelInterface* model, const std::string& column) {
    if (!table || !model) return 0;
    const std::vector<double> marked = model->getSelectedTimes();
    if (table->getColIndex(column, true) < 0) return 0;
    int removed = 0;
    for (int r = 0; r < table->getRowCount(); ++r) {
        // Rows already marked 'x' are passed over, so they are not counted a second time.
        if (table->getTrans(r) == 'x') continue;
        // Times are compared exactly, without tolerance, so the marked times must be the very
        // values the table holds. A row without a time reads as -1.0 and drops out unless that
        // value is marked.
        const double t = table->getAsDouble(r, column, -1.0);
        if (std::find(marked.begin(), marked.end(), t) == marked.end()) {
            table->removeDataSet(r);
            ++removed;
        }
    }
    return removed;
}

bool CZyntharDoc::exportFromModelToModel(CZynImportModel& target, CZynModelInterface& source, bool selectedOnly) {
    // The range copied runs from the first to the last loaded measurement, not over the selected
    // period, which may be wider.
    const double first = source.getFirstDataTime();
    const double last = source.getLastDataTime();
    SQLiteDBConnection* to = target.getConnection();
    SQLiteDBConnection* from = source.getConnection();
    const std::string unitType = source.getUnitTypeOfUnit("");
    const std::string unitName = source.getUnitName();
    if (unitType.empty() || unitName.empty()) {
        warn("Es konnte kein unit ermittelt werden.");
        return false;
    }
    if (!to || !from) return false;
    if (to->beginTransaction() != 0) return false;
    // A null pointer here means that copyList keeps all rows; only an export of the marked
    // measurements hands the source on as filter.
    CZynModelInterface* marked = selectedOnly ? &source : nullptr;
    // The text "null" fills the places of list parameters that are to stay open, such as the
    // middle ones of the fitting list.
    const Variant unit(unitName), begin(first), end(last), null("null");
    // Once the transaction has begun, each failing exit has to go through this, or the target
    // would be left with an open transaction.
    auto fail = [&] {
        to->rollback();
        return false;
    };
    try {
        // 1: the unit.
        std::unique_ptr<DataTable> units = SQLiteDBFacade::getInstance()->getDataTable("UnitList");
        // The unit's row is built anew rather than copied, so only its name and type reach the
        // target.
        const int row = units->insertDataSet();
        units->setValue(row, "Name_Unit", unit);
        units->setValue(row, "Name_CO_Unit", Variant(unitType));
        if (!units->save(to)) {
            warn("Fehler beim speicher der Unit: " + unitName + " (" + unitType + ")");
            return fail();
        }
        // 2: the view properties of the unit type (the new file holds their catalogue rows).
        if (!copyList(from, to, "CoViewPropertyList", {null, Variant(unitType)}, 'u', nullptr, "",
                      "DaOb 'CoViewPropertyList' konnte nicht gelanden werden.",
                      "DaOb 'CoViewPropertyList' konnte nicht gespeichert werden.")) {
            return fail();
        }
        // 3: the measurements.
        if (!copyList(from, to, "MeasurementList", {unit, begin, end}, 'i', marked, "DateTime",
                      "DaOb 'MeasurementList' konnte nicht gelanden werden.",
                      "DaOb 'MeasurementList' konnte nicht gespeichert werden.")) {
            return fail();
        }
        const std::optional<UnitLists> lists = unitListsOf(unitType);
        // An unknown type is noticed only here, after the measurements were saved; the rollback
        // takes them out again.
        if (!lists) {
            warn("Unbekannter unittype: " + unitType);
            return fail();
        }
        // 4 to 6: raw data, results, comments.
        const std::pair<std::string, const char*> perUnit[] = {
            {lists->raw, "RawDataList"}, {lists->result, "ResultList"}, {lists->comment, "CommentList"}};
        for (const auto& [list, kind] : perUnit) {
            if (list.empty()) continue;
            const std::string& name = list;
            const std::string k(kind);
            if (!copyList(from, to, name, {unit, begin, end}, 'i', marked, "DateTime",
                          "DaOb '" + k + "' konnte nicht gelanden werden: " + name,
                          "DaOb '" + k + "' konnte nicht gespeichert werden: " + name)) {
                return fail();
            }
        }
        // 7: the parameter sets the range's measurements use, all of them also for marked ones.
        std::unique_ptr<DataTable> sets =
            copyList(from, to, "ParameterSetList", {unit, begin, null, end, Variant(true)}, 'i', nullptr, "",
                     "DaOb 'ParameterSetList' konnte nicht geladen werden.",
                     "DaOb 'ParameterSetList' konnte nicht gespeichert werden.");
        // The table is needed beyond its own copy, since each of its rows names by its DateTime
        // one parameter set whose values are fetched next.
        if (!sets) return fail();
        // 8: their values.
        for (int r = 0; r < sets->getRowCount(); ++r) {
            const std::string which = unitName + ", " + timeText(*sets, r);
            if (!copyList(from, to, "ParameterValueList", {unit, sets->getValue(r, "DateTime")}, 'i', nullptr, "",
                          "DaOb 'ParameterValueList' konnte nicht geladen werden: " + which,
                          "DaOb 'ParameterValueList' konnte nicht gespeichert werden: " + which)) {
                return fail();
            }
        }
        sets.reset();
        // 9: the assignment of the measurements to their parameter sets.
        if (!copyList(from, to, "FittingList", {unit, begin, null, null, end}, 'i', marked, "DateTime_Measurement",
                      "DaOb 'FittingList' konnte nicht gelanden werden.",
                      "DaOb 'FittingList' konnte nicht gespeichert werden.")) {
            return fail();
        }
        // 10: the tox test's mapping; its result is not examined.
        if (unitType == "vq") {
            (void)copyList(from, to, "MeasurementVEQTALList", {unit, begin, null, end}, 'i', marked,
                           "DateTime_Measurement_VEQTAL", "", "");
        }
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, kFn);
        return fail();
    }
    // A commit that fails is rolled back like any other step, so true is returned only for a
    // complete copy.
    if (to->commit() != 0) return fail();
    return true;
}

// from and to are input and output: they come in as the selected range and go out widened to cover
// the mapped measurements of both units. With a range of 100 to 101 and an analyser measurement at
// 99.8, from becomes 99.8. An empty result leaves both as they were.
std::string CZyntharDoc::findRelatedAnalyserUnit(SQLiteDBConnection* connection, const std::string& unitType,
                                                 const std::string& unitName, double& from, double& to) {
    if (!connection || unitType != "vq") return {};
    std::unique_ptr<DataTable> map = SQLiteDBFacade::getInstance()->getDataTable(
        "MeasurementVEQTALList", {Variant(unitName), Variant(from), Variant("null"), Variant(to)});
    try {
        if (!map->load(connection)) return {};
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "CZyntharDoc::findRelatedAnalyserUnit");
        return {};
    }
    if (map->getRowCount() == 0) return {};
    // The name is taken from the first row, whereas the range is widened over all rows.
    const std::string name = map->getAsString(0, "Name_Unit_MND", "");
    for (int r = 0; r < map->getRowCount(); ++r) {
        for (const char* column : {"DateTime_Measurement_MND", "DateTime_Measurement_VEQTAL"}) {
            // A missing time reads as the current from, which changes neither bound.
            const double t = map->getAsDouble(r, column, from);
            from = std::min(from, t);
            to = std::max(to, t);
        }
    }
    return name;
}

std::string CZyntharDoc::chooseExportDatabase() {
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs || !m_model) return {};
    // Each refusal leads back to the file dialog; the loop ends only with an acceptable path or
    // with a cancelled dialog, which gives an empty path.
    for (;;) {
        const std::string path =
            dialogs->chooseFileToSave(doctext::text(StrNewTitle), doctext::text(StrNewFilter), "qdb");
        if (path.empty()) return {};
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        // The path comparison catches the open database even if the file cannot be examined, and
        // sameFile catches it under another name or through a link. The lock test needs an
        // existing file.
        if (isReserved(path) || path == m_model->getDBName() || sameFile(path, m_model->getDBName()) ||
            (exists && SQLiteDBConnection::isLockedElsewhere(path))) {
            platform::showMessage(doctext::text(StrBusy), platform::MessageIcon::Warning);
            continue;
        }
        if (exists && (fs::is_directory(path, ec) || !ZynDBHandler::getInstance()->isQelDatabase(path))) {
            platform::showMessage(doctext::text(StrNotOurDatabase), platform::MessageIcon::Warning);
            continue;
        }
        // The question about overwriting comes last, so the user is not asked about a file that
        // would be refused anyway. Cancel returns to the choice of a file.
        if (exists && platform::showMessage(doctext::text(StrOverwrite), platform::MessageIcon::Warning,
                                            platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
            continue;
        }
        return path;
    }
}

void CZyntharDoc::OnSaveDataToDatabase() {
    if (!hasMainWindow() || !m_model) return;
    // No value means that the user cancelled; otherwise it tells whether only the marked
    // measurements are exported.
    const std::optional<bool> selectedOnly = askExportOptions(247, false);
    if (!selectedOnly) return;
    const std::string path = chooseExportDatabase();
    if (path.empty()) return;

    // The new database is made and filled in a file of its own beside the target.
    const std::string temp = newExportFile(path);
    bool created = false;
    if (!temp.empty()) {
        BusyCursor busy(documentDialogs());
        created = ZynDBHandler::getInstance()->erzeugeSTDDatenbank(temp);
    }
    // An empty temp ends here as well, since created then stays false.
    if (!created) {
        removeExportFile(temp);
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnSaveDataToDatabase", kCreateFailed + path);
        platform::showMessage(doctext::text(StrOpenFailed), platform::MessageIcon::Error);
        return;
    }
    bool exported = false;
    {
        // The target lives in a block of its own, so that it is gone before its file is renamed.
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
            // The connection is closed before the file is removed, so that nothing holds the
            // deleted file open.
            target.getConnection()->close();
            removeExportFile(temp);
            return;
        }
        BusyCursor busy(documentDialogs());
        // These are copies, so widening them for the analyser unit does not alter the document's
        // own selection.
        double from = m_model->getSelectFrom(), to = m_model->getSelectTo();
        const std::string unitType = m_model->getUnitTypeOfUnit("");
        const std::string analyser =
            findRelatedAnalyserUnit(m_model->getConnection(), unitType, m_model->getUnitName(), from, to);
        // The related unit is an addition: if it cannot be connected or exported, its own
        // transaction is undone and the document's export still goes ahead. It is copied without a
        // filter, because the marks belong to the document's model.
        if (!analyser.empty()) {
            CZynModel related;
            if (related.connect(m_model->getDBName())) {
                (void)related.load("mnd", analyser, from, to, false);
                (void)exportFromModelToModel(target, related, false);
            }
        }
        exported = exportFromModelToModel(target, *m_model, *selectedOnly);
        target.getConnection()->close();
    }
    if (exported) {
        // No open document may show the file that is replaced.
        ZynWindowsManager::getInstance()->closeDocumentsWithPath(path, this);
        // Source and target lie in the same directory, so the rename replaces an older file in one
        // step. If it fails, exported turns false and the branch below removes the temporary file.
        exported = std::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!exported) {
        removeExportFile(temp);
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnSaveDataToDatabase", kCreateFailed + path);
        platform::showMessage(doctext::text(StrOpenFailed), platform::MessageIcon::Error);
        return;
    }
    const DocumentShellHooks& hooks = documentShellHooks();
    // The question doubles as the message of success, so it appears even if no hook for opening is
    // set; the hook is tested only after a Yes.
    if (platform::showMessage(doctext::text(StrExportDone), platform::MessageIcon::Question,
                              platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes &&
        hooks.openDocumentFile) {
        hooks.openDocumentFile(path);
    }
}
