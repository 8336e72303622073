// The comment commands of the document: "Comment Fields" configures the comment fields of the
// document's unit type; "Edit Comment" writes one set of comment values to the measurement
// under the list's cursor or to all marked measurements. The comment-field template "cmt.xml"
// is offered to a new database.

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
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/ZyntharDoc.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"

namespace {

constexpr std::uint32_t StrApplyTemplate = 33308;

std::string commentName(int i) { return "comment" + std::to_string(i); }

}  // namespace

std::string CZyntharDoc::getCommentListNameFor(const std::string& unitType) {
    std::string name = commentListNameFor(unitType);
    if (name.empty()) ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::editCommentsFor", "unbekannter Unittype: " + unitType);
    return name;
}

std::unique_ptr<DataTable> CZyntharDoc::getCommentDaObFor(double from, double to) {
    if (!m_model) return nullptr;
    const std::string listName = getCommentListNameFor(m_model->getUnitTypeOfUnit(""));
    if (listName.empty()) return nullptr;
    VariantList params{Variant(m_model->getUnitName()), Variant(from)};
    if (to > 0 && to >= from) params.emplace_back(to);
    std::unique_ptr<DataTable> list = SQLiteDBFacade::getInstance()->getDataTable(listName, params);
    if (!list || !list->load(m_model->getConnection())) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::getCommentDaObFor", "Datenobjekt konnte nicht geladen werden: " + listName);
        return nullptr;
    }
    return list;
}

bool CZyntharDoc::readCommentFields(const DataTable* list, std::vector<KommentarFeld>& fields) {
    if (!list) return false;
    for (int i = 0; i < 20; ++i) {
        KommentarFeld f;
        f.name = commentName(i);
        f.value = list->getRowCount() > 0 ? list->getValue(0, f.name) : Variant();
        fields.push_back(std::move(f));
    }
    return true;
}

bool CZyntharDoc::writeCommentFields(DataTable* list, int row, const std::vector<KommentarFeld>& fields) {
    if (!list || row < 0 || row >= list->getRowCount()) return false;
    for (int i = 0; i < 20; ++i) {
        const std::string column = commentName(i);
        if (i >= static_cast<int>(fields.size()) || fields[static_cast<std::size_t>(i)].name != column) {
            // A list of fewer or other fields is taken as far as it matches, the rest stays.
            if (i >= static_cast<int>(fields.size())) continue;
            list->setValue(row, column, Variant());
        } else if (fields[static_cast<std::size_t>(i)].flagged) {
            list->setValue(row, column, fields[static_cast<std::size_t>(i)].value);
        }
    }
    return true;
}

void CZyntharDoc::announceCommentChange(double from, double to) {
    DataEvent event;
    event.setFlags(DataEvent::TimeRange);
    event.setUnitName(m_model->getUnitName());
    event.setDBPath(m_pathText);
    event.setBeginTime(from);
    event.setEndTime(to);
    // The document has reloaded itself already; the calculators' codes are not the edit's.
    (void)publishImport(*ZynModelSessionHandler::getInstance(), getDocSession(), event);
}

void CZyntharDoc::editCommentsFor(double time) {
    const char* fn = "CZyntharDoc::editCommentsFor";
    const std::string unitType = m_model ? m_model->getUnitTypeOfUnit("") : std::string();
    if (!m_model || unitType.empty() || m_model->getUnitName().empty() || time == 0) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Funktion kann wegen fehlerhafter Initialisierung nicht ausgeführt werden.");
        return;
    }
    std::unique_ptr<DataTable> list = getCommentDaObFor(time, 0);
    if (!list) return;
    KommentarListe preset(unitType);
    (void)readCommentFields(list.get(), preset.fields);
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs) return;
    std::vector<KommentarFeld> fields;
    try {
        CCommentConfigModel model(m_model->getConnection(), true);
        model.reload(nullptr);
        model.setUnittype(unitType);
        model.setMode(2);
        KommentarListe edited = preset;
        if (!dialogs->runCommentEdit(model, edited)) return;
        fields = edited.fields;
    } catch (const YXOLiteException& e) {
        platform::showMessage(e.what(), platform::MessageIcon::Error);
        return;
    }
    std::vector<double> times = m_model->getSelectedTimes();
    if (times.empty()) times.push_back(time);
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    const double from = *low, to = *high;
    list = getCommentDaObFor(from, to);
    if (list) {
        bool changed = false;
        for (double t : times) {
            int row = -1;
            for (int r = 0; r < list->getRowCount() && row < 0; ++r) {
                if (list->getValue(r, "DateTime").getAsDouble(0.0) == t) row = r;
            }
            if (row < 0) {
                row = list->insertDataSet();
                list->setValue(row, "Name_Unit", Variant(m_model->getUnitName()));
                list->setValue(row, "DateTime", Variant(t));
            }
            changed = writeCommentFields(list.get(), row, fields) || changed;
        }
        if (changed) {
            try {
                if (!list->save(m_model->getConnection())) throw YXOLiteException(fn, list->getLastDBError(), __FILE__, __LINE__);
                m_model->reload();
            } catch (const YXOLiteException& e) {
                ZYN_LOG(LoggerInterface::WARN, fn, "fehler beim versorgen des Datenobjektes 'CommentList'");
                // The edit did not reach the database: the user is told, not only the log.
                platform::showMessage(e.what(), platform::MessageIcon::Error);
            }
        }
    }
    announceCommentChange(from, to);
}

void CZyntharDoc::OnCommentFields() {
    if (!m_model || !m_model->getConnection()) return;
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs) return;
    try {
        CCommentConfigModel model(m_model->getConnection(), false);
        if (!dialogs->runCommentFields(model, m_model->getUnitTypeOfUnit(""))) return;
    } catch (const YXOLiteException& e) {
        platform::showMessage(e.what(), platform::MessageIcon::Error);
        return;
    }
    m_model->reload();
    announceCommentChange(0, 0);
    refreshAllViews();
}

void CZyntharDoc::offerCommentTemplate() {
    const std::string path = CCommentConfigModel::templatePath();
    std::error_code ec;
    if (!m_model || !std::filesystem::exists(path, ec)) return;
    if (platform::showMessage(doctext::text(StrApplyTemplate), platform::MessageIcon::Question,
                              platform::MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
        return;
    }
    CCommentTemplate t(m_model->getConnection(), path);
    if (!t.updateDBFromTemplate()) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnNewDocument", "Vorlage 'cmt.xml' nicht vollständig übernommen.");
    }
    m_model->deleteHelper();
}
