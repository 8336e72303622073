// The text exports of the document: File > Export (ASCII) writes the loaded data, shaped by
// an "asciiexport" view description, to a text file (names, units, one line per row). The
// file is replaced only by a complete text; a failure leaves an older file as it was.

#include <algorithm>

#include "DBCommon/Logger.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "views/ViewDescriptor.h"
#include "views/ZynViewDef.h"

namespace {

constexpr std::uint32_t StrTextFilter = 33273;
constexpr std::uint32_t StrFileExport = 33274;
constexpr std::uint32_t StrFileNotOpened = 40039;
constexpr std::uint32_t StrMarkedOfToExport = 33479;
constexpr std::uint32_t StrMarkedOfToDelete = 33481;

CNLSHelperInterface* exportDates() {
    static CWinNLSHelper helper;
    return &helper;
}

}  // namespace

std::optional<bool> CZyntharDoc::askExportOptions(int dialogId, bool force) {
    const std::size_t marked = m_model ? m_model->getSelectedTimes().size() : 0;
    if (marked == 0 && !force) return false;
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs) return std::nullopt;
    std::string text = doctext::text(dialogId == 247 ? StrMarkedOfToExport : StrMarkedOfToDelete);
    for (std::size_t value : {marked, static_cast<std::size_t>(m_model ? m_model->getNumMeasurements() : 0)}) {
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

std::vector<std::string> CZyntharDoc::asciiExportNames() {
    if (!m_model) return {};
    ZynViewDescriptor* descriptor = programViewDescriptor();
    if (!descriptor) return {};
    std::vector<std::string> names = descriptor->getViews(m_model->getUnitType(), "asciiexport");
    const std::size_t limit = AsciiExportLast - AsciiExportFirst + 1;
    if (names.size() > limit) names.resize(limit);
    return names;
}

std::string CZyntharDoc::buildAsciiExport(const std::string& descriptionName, bool markedOnly) {
    if (!m_model) return {};
    CZynViewDef view(m_model.get(), exportDates());
    view.setViewDescription("asciiexport", descriptionName);
    CZynModelInterface* model = view.getModel();
    return model ? model->getAsciiExport(&view, markedOnly, 7) : std::string();
}

void CZyntharDoc::OnAsciiExport(platform::CommandId id) {
    if (!m_model) return;
    const std::vector<std::string> names = asciiExportNames();
    const std::size_t index = id - AsciiExportFirst;
    // The descriptions may have changed since the menu was filled.
    if (index >= names.size()) return;
    const std::optional<bool> markedOnly = askExportOptions(247, false);
    if (!markedOnly) return;
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs) return;
    const std::string path =
        dialogs->chooseFileToWrite(doctext::text(StrFileExport), doctext::text(StrTextFilter), "txt", {}, true);
    if (path.empty()) return;
    bool written = false;
    {
        BusyCursor busy(dialogs);
        try {
            written = replaceBinaryFile(path, buildAsciiExport(names[index], *markedOnly));
        } catch (const std::exception& e) {
            // A description naming an unknown column: nothing is written.
            ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnAsciiExport", std::string("Export fehlgeschlagen: ") + e.what());
        }
    }
    if (!written) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnAsciiExport", "Datei konnte nicht geschrieben werden: " + path);
        platform::showMessage(doctext::text(StrFileNotOpened), platform::MessageIcon::Error);
    }
}

void CZyntharDoc::registerExportCommands() {
    using platform::CommandId;
    using platform::CommandState;
    onCommandRange(AsciiExportFirst, AsciiExportLast, [this](CommandId id) { OnAsciiExport(id); });
    onUpdateRange(AsciiExportFirst, AsciiExportLast, [this](CommandState& s) {
        if (!m_model) return;
        const std::vector<std::string> names = asciiExportNames();
        const std::size_t index = s.id - AsciiExportFirst;
        if (index < names.size()) {
            s.setText(names[index]);
        } else {
            s.enable(false);
            if (index > 0) s.show(false);
        }
    });
    onCommand(SaveDataToDatabase, [this](CommandId) { OnSaveDataToDatabase(); });
    onUpdate(SaveDataToDatabase, [this](CommandState& s) { s.enable(m_model && m_model->isLoaded()); });
}
