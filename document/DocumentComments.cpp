// The comment commands of the document: "Comment Fields" configures the comment fields of the
// document's unit type; "Edit Comment" writes one set of comment values to the measurement
// under the list's cursor or to all marked measurements. The comment-field template "cmt.xml"
// is offered to a new database.

#include "document/DocumentComments.h"

#include <algorithm>
#include <filesystem>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "comments/CommentConfigModel.h"
#include "comments/CommentTemplate.h"
#include "comments/Kommentar.h"
#include "document/DBErrorText.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/DocumentCommands.h"
#include "document/DocumentDeviceSession.h"
#include "document/DocumentHost.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"

using namespace doccmd;

namespace {

constexpr std::uint32_t StrApplyTemplate = 33308;

// The number is both the column suffix and the field's position, so position 0 is "comment0" and
// position 19 is "comment19".
std::string commentName(int i) { return "comment" + std::to_string(i); }

}  // namespace

DocumentComments::DocumentComments(DocumentHost& host) : m_host(host) {}

// The update handler is empty and sets no condition; OnCommentFields itself returns when there is
// no model or connection.
void DocumentComments::registerCommands() {
    m_host.commands().onCommand(CommentFields, [this](platform::CommandId) { OnCommentFields(); });
    m_host.commands().onUpdate(CommentFields, [](platform::CommandState&) {});
}

// An unknown unit type is logged and gives an empty name, which getCommentDaObFor turns into a
// null list.
std::string DocumentComments::getCommentListNameFor(const std::string& unitType) {
    std::string name = commentListNameFor(unitType);
    if (name.empty()) ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::editCommentsFor", "unbekannter Unittype: " + unitType);
    return name;
}

// Null means no model, no list for the unit type or a failed load. A list loaded without rows is
// still returned, so callers must check the row count before reading row 0.
std::unique_ptr<DataTable> DocumentComments::getCommentDaObFor(double from, double to) {
    CZynModel* model = m_host.model();
    if (!model) return nullptr;
    const std::string listName = getCommentListNameFor(model->getUnitTypeOfUnit(""));
    if (listName.empty()) return nullptr;
    VariantList params{Variant(model->getUnitName()), Variant(from)};
    // An end of 0, or one before the start, is left out and the list gets just unit and start.
    // With equal ends, as for a single measurement, the end is passed.
    if (to > 0 && to >= from) params.emplace_back(to);
    std::unique_ptr<DataTable> list = SQLiteDBFacade::getInstance()->getDataTable(listName, params);
    if (!list || !list->load(model->getConnection())) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::getCommentDaObFor", "Datenobjekt konnte nicht geladen werden: " + listName);
        return nullptr;
    }
    return list;
}

// Takes the values from row 0 and appends 20 fields without clearing the vector first. A list
// without rows still gives all 20 names, with empty values.
bool DocumentComments::readCommentFields(const DataTable* list, std::vector<KommentarFeld>& fields) {
    if (!list) return false;
    for (int i = 0; i < 20; ++i) {
        KommentarFeld f;
        f.name = commentName(i);
        f.value = list->getRowCount() > 0 ? list->getValue(0, f.name) : Variant();
        fields.push_back(std::move(f));
    }
    return true;
}

// Fields are matched by position and name together: entry 3 must be called "comment3" to supply
// that column. Columns beyond the end of a shorter vector keep their values. True means that the
// row was valid, even if no field was flagged.
bool DocumentComments::writeCommentFields(DataTable* list, int row, const std::vector<KommentarFeld>& fields) {
    if (!list || row < 0 || row >= list->getRowCount()) return false;
    for (int i = 0; i < 20; ++i) {
        const std::string column = commentName(i);
        if (i >= static_cast<int>(fields.size()) || fields[static_cast<std::size_t>(i)].name != column) {
            // A list of fewer or other fields is taken as far as it matches, the rest stays.
            if (i >= static_cast<int>(fields.size())) continue;
            list->setValue(row, column, Variant());
        } else if (fields[static_cast<std::size_t>(i)].flagged) {
            // Writing flagged fields alone lets one edit serve many measurements: with "comment0"
            // flagged and "comment3" not, the rows get the new "comment0" and keep their own
            // "comment3".
            list->setValue(row, column, fields[static_cast<std::size_t>(i)].value);
        }
    }
    return true;
}

// Shows the comments stored at this time in the dialog, then writes the result to the marked
// measurements, or to this one when none is marked. A time of 0 counts as not set and is refused.
void DocumentComments::editCommentsFor(double time) {
    const char* fn = "CZyntharDoc::editCommentsFor";
    CZynModel* model = m_host.model();
    const std::string unitType = model ? model->getUnitTypeOfUnit("") : std::string();
    if (!model || unitType.empty() || model->getUnitName().empty() || time == 0) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Funktion kann wegen fehlerhafter Initialisierung nicht ausgeführt werden.");
        return;
    }
    // A read that another program's hold refuses is told as busy.
    const auto commentsOf = [&](double from, double to) {
        // The watch must exist before the read starts, as foundBusy is asked afterwards why no
        // list came back.
        const SQLiteDBConnection::BusyWatch held(model->getConnection());
        std::unique_ptr<DataTable> list = getCommentDaObFor(from, to);
        if (!list && held.foundBusy()) platform::showMessage(failedActionText(held, {}), platform::MessageIcon::Warning);
        return list;
    };
    std::unique_ptr<DataTable> list = commentsOf(time, 0);
    if (!list) return;
    KommentarListe preset(unitType);
    (void)readCommentFields(list.get(), preset.fields);
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    if (!dialogs) return;
    std::vector<KommentarFeld> fields;
    try {
        CCommentConfigModel config(model->getConnection(), true);
        config.reload(nullptr);
        config.setUnittype(unitType);
        config.setMode(2);
        // The dialog works on a copy, and cancelling it returns before anything is written.
        KommentarListe edited = preset;
        if (!dialogs->runCommentEdit(config, edited)) return;
        fields = edited.fields;
    } catch (const YXOLiteException& e) {
        platform::showMessage(e.what(), platform::MessageIcon::Error);
        return;
    }
    // Marked measurements take precedence: the given time supplied the preset but is written only
    // if it is marked too.
    std::vector<double> times = model->getSelectedTimes();
    if (times.empty()) times.push_back(time);
    // The vector holds at least one time here, so both iterators can be dereferenced; the times
    // need not be sorted.
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    const double from = *low, to = *high;
    // The first list was read for the preset's time, so the whole span is loaded now. With 10 and
    // 12 marked, a row at 11 may be loaded too, but the loop below leaves it alone.
    list = commentsOf(from, to);
    if (!list) return;
    bool changed = false;
    for (double t : times) {
        int row = -1;
        // Times are compared exactly, without tolerance, and the search stops at the first match.
        for (int r = 0; r < list->getRowCount() && row < 0; ++r) {
            if (list->getValue(r, "DateTime").getAsDouble(0.0) == t) row = r;
        }
        // A measurement without a comment row gets a new one, which needs unit and time set before
        // the comments are filled in.
        if (row < 0) {
            row = list->insertDataSet();
            list->setValue(row, "Name_Unit", Variant(model->getUnitName()));
            list->setValue(row, "DateTime", Variant(t));
        }
        // The call stands left of the || on purpose: the other way round, it would be skipped once
        // changed is true, and later measurements would stay unwritten.
        changed = writeCommentFields(list.get(), row, fields) || changed;
    }
    if (changed) {
        const SQLiteDBConnection::BusyWatch held(model->getConnection());
        try {
            // A save that returns false is turned into an exception, so both kinds of failure end
            // in the same message.
            if (!list->save(model->getConnection())) throw YXOLiteException(fn, list->getLastDBError(), __FILE__, __LINE__);
            model->reload();
        } catch (const YXOLiteException& e) {
            ZYN_LOG(LoggerInterface::WARN, fn, "fehler beim versorgen des Datenobjektes 'CommentList'");
            // The edit did not reach the database: the user is told, not only the log.
            platform::showMessage(held.foundBusy() ? failedActionText(held, {}) : std::string(e.what()),
                                  platform::MessageIcon::Error);
            return;
        }
    }
    // Reached only when saving did not fail, so other sessions are not told of an edit that was
    // lost.
    m_host.deviceSession().announceChange(from, to);
}

void DocumentComments::OnCommentFields() {
    CZynModel* model = m_host.model();
    if (!model || !model->getConnection()) return;
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    if (!dialogs) return;
    try {
        CCommentConfigModel config(model->getConnection(), false);
        if (!dialogs->runCommentFields(config, model->getUnitTypeOfUnit(""))) return;
    } catch (const YXOLiteException& e) {
        platform::showMessage(e.what(), platform::MessageIcon::Error);
        return;
    }
    // Reloading comes before the refresh so that the views draw from the model's new state.
    model->reload();
    m_host.deviceSession().announceChange(0, 0);
    m_host.refreshAllViews();
}

// Does nothing, without a message, when there is no model or no template file.
void DocumentComments::offerCommentTemplate() {
    CZynModel* model = m_host.model();
    const std::string path = CCommentConfigModel::templatePath();
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (!model || !std::filesystem::exists(path, ec)) return;
    if (platform::showMessage(doctext::text(StrApplyTemplate), platform::MessageIcon::Question,
                              platform::MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
        return;
    }
    CCommentTemplate t(model->getConnection(), path);
    if (!t.updateDBFromTemplate()) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnNewDocument", "Vorlage 'cmt.xml' nicht vollständig übernommen.");
    }
    // Also runs after an incomplete import, which is logged but not shown to the user.
    model->deleteHelper();
}
