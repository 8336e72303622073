/*
 * Provides what a document's commands need around them: a wait cursor held for a scope, the
 * question whether marked data sets or all are meant, and the clipboard. Each takes the dialogs as
 * a pointer that may be null. Without them the cursor does nothing, a question that has to be
 * asked counts as cancelled, and the copy fails.
 */
#include "document/DocumentShell.h"

#include "DBCommon/Logger.h"
#include "document/DocumentText.h"
#include "model/ZynModelInterface.h"

namespace {

constexpr std::uint32_t StrMarkedOfToExport = 33479;
constexpr std::uint32_t StrMarkedOfToDelete = 33481;

}  // namespace

BusyCursor::BusyCursor(DocumentDialogsInterface* dialogs) : m_dialogs(dialogs) {
    if (m_dialogs) m_dialogs->setBusy(true);
}

BusyCursor::~BusyCursor() {
    if (m_dialogs) m_dialogs->setBusy(false);
}

std::optional<bool> askExportOptions(DocumentDialogsInterface* dialogs, CZynModelInterface* model, int dialogId,
                                     bool force) {
    const std::size_t marked = model ? model->getSelectedTimes().size() : 0;
    if (marked == 0 && !force) return false;
    if (!dialogs) return std::nullopt;
    std::string text = doctext::text(dialogId == 247 ? StrMarkedOfToExport : StrMarkedOfToDelete);
    // Each pass fills the first %u still left, so the order counts: with 3 marked of 120, "%u of
    // %u" becomes "3 of %u", then "3 of 120".
    for (std::size_t value : {marked, static_cast<std::size_t>(model ? model->getNumMeasurements() : 0)}) {
        const std::size_t at = text.find("%u");
        if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
    }
    switch (dialogs->askExportOptions(dialogId, text, force || marked >= 2)) {
        case DocumentDialogsInterface::ExportChoice::MarkedOnly:
            return true;
        case DocumentDialogsInterface::ExportChoice::All:
            return false;
        default:
            return std::nullopt;
    }
}

bool copyToClipboard(DocumentDialogsInterface* dialogs, const std::string& text) {
    if (!dialogs || !dialogs->copyToClipboard(text)) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::copyToClipboard", "Cannot open the Clipboard");
        return false;
    }
    return true;
}
