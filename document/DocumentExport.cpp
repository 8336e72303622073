// The text exports of the document: File > Export (ASCII) writes the loaded data, shaped by
// an "asciiexport" view description, to a text file (names, units, one line per row). The
// file is replaced only by a complete text; a failure leaves an older file as it was.

#include "document/DocumentExport.h"

#include <algorithm>

#include "DBCommon/Logger.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/DocumentCommands.h"
#include "document/DocumentHost.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "views/ViewDescriptor.h"
#include "views/ZynViewDef.h"

using namespace doccmd;

namespace {

// Turns the document's model into text through a view definition and writes that text to a file
// the user picks. Each menu entry is only a position in the list from asciiExportNames, so showing
// the menu and running a command both build that list anew and must get the same order. The
// command then asks for the options and the path, and only after that builds the text.
constexpr std::uint32_t StrTextFilter = 33273;
constexpr std::uint32_t StrFileExport = 33274;
constexpr std::uint32_t StrFileNotOpened = 40039;

// One helper shared by the view definitions made here; being static, it outlives each of them.
CNLSHelperInterface* exportDates() {
    static CWinNLSHelper helper;
    return &helper;
}

}  // namespace

DocumentExport::DocumentExport(DocumentHost& host) : m_host(host) {}

std::vector<std::string> DocumentExport::asciiExportNames() {
    CZynModel* model = m_host.model();
    if (!model) return {};
    ZynViewDescriptor* descriptor = programViewDescriptor();
    if (!descriptor) return {};
    std::vector<std::string> names = descriptor->getViews(model->getUnitType(), "asciiexport");
    // Both ends of the range are command ids, hence the + 1; names beyond it would have no command
    // to start them.
    const std::size_t limit = AsciiExportLast - AsciiExportFirst + 1;
    if (names.size() > limit) names.resize(limit);
    return names;
}

// Gives an empty string when there is no model or the view yields none; exceptions are left to the
// caller.
std::string DocumentExport::buildAsciiExport(const std::string& descriptionName, bool markedOnly) {
    CZynModel* model = m_host.model();
    if (!model) return {};
    CZynViewDef view(model, exportDates());
    view.setViewDescription("asciiexport", descriptionName);
    CZynModelInterface* shaped = view.getModel();
    return shaped ? shaped->getAsciiExport(&view, markedOnly, 7) : std::string();
}

void DocumentExport::OnAsciiExport(platform::CommandId id) {
    if (!m_host.model()) return;
    const std::vector<std::string> names = asciiExportNames();
    // Command 33114 gives index 2. An id below the range would wrap to a huge index, so the one
    // upper check covers both sides.
    const std::size_t index = id - AsciiExportFirst;
    // The descriptions may have changed since the menu was filled.
    if (index >= names.size()) return;
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    const std::optional<bool> markedOnly = askExportOptions(dialogs, m_host.model(), 247, false);
    // Tests whether there is an answer, not the answer itself: false is a valid choice and means
    // all rows.
    if (!markedOnly) return;
    if (!dialogs) return;
    const std::string path =
        dialogs->chooseFileToWrite(doctext::text(StrFileExport), doctext::text(StrTextFilter), "txt", {}, true);
    if (path.empty()) return;
    bool written = false;
    {
        BusyCursor busy(dialogs);
        try {
            // The text is complete before the file is touched, so an exception while building it
            // leaves `written` false and ends in the error message below.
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

void DocumentExport::registerCommands() {
    using platform::CommandId;
    using platform::CommandState;
    platform::CommandTarget& commands = m_host.commands();
    commands.onCommandRange(AsciiExportFirst, AsciiExportLast, [this](CommandId id) { OnAsciiExport(id); });
    // With two names, entries 0 and 1 carry them and the rest are hidden; with none, entry 0 stays
    // visible but disabled.
    commands.onUpdateRange(AsciiExportFirst, AsciiExportLast, [this](CommandState& s) {
        if (!m_host.model()) return;
        const std::vector<std::string> names = asciiExportNames();
        const std::size_t index = s.id - AsciiExportFirst;
        if (index < names.size()) {
            s.setText(names[index]);
        } else {
            s.enable(false);
            if (index > 0) s.show(false);
        }
    });
}
