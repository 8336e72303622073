// "Delete Data": the marked or all loaded measurements deleted with their raw data, results,
// comments and fit results, all or nothing; the other sessions of the file are told.

#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"

namespace {

// Deletes measurements from the loaded unit after two dialogs, one for the scope and one to
// confirm. OnDeleteData passes the chosen times to the model and, once that succeeds, announces
// the affected range.
constexpr std::uint32_t StrDeleteMany = 33482;
constexpr std::uint32_t StrDeleteOne = 33483;
constexpr std::uint32_t StrDeleteFailed = 33484;
constexpr std::uint32_t StrDeleteFailedAnalyser = 33485;

}  // namespace

void CZyntharDoc::OnDeleteData() {
    if (!hasMainWindow() || !m_model) return;
    const std::optional<bool> markedOnly = askExportOptions(248, true);
    if (!markedOnly) return;
    // The times are fixed before the question is asked, so the number confirmed is the number
    // deleted.
    const std::vector<double> times = *markedOnly ? m_model->getSelectedTimes() : m_model->getMeasurementTimes();
    const std::string question = doctext::format(times.size() == 1 ? StrDeleteOne : StrDeleteMany, std::to_string(times.size()));
    if (platform::showMessage(question, platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
        return;
    }
    // The range is read before the deletion, so that the announcement covers the selection as it
    // was then.
    const double from = m_model->getSelectFrom(), to = m_model->getSelectTo();
    if (!m_model->deleteData(times)) {
        platform::showMessage(doctext::text(m_model->getUnitType() == "mnd" ? StrDeleteFailedAnalyser : StrDeleteFailed),
                              platform::MessageIcon::Warning);
        return;
    }
    announceCommentChange(from, to);
}

void CZyntharDoc::registerDeleteCommand() {
    onCommand(DeleteData, [this](platform::CommandId) { OnDeleteData(); });
    onUpdate(DeleteData, [this](platform::CommandState& s) {
        // The command needs at least one marked measurement and no active filter, even though the
        // dialog's other choice takes all loaded ones.
        s.enable(m_model && !m_activeFilter && !m_model->getSelectedTimes().empty());
    });
}
