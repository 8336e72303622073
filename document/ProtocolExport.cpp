// The tox-test protocol commands of the document: "Export (Veqtal protocol)" picks a tox-test
// measurement in the export dialog; the protocol of one measurement (header, CR LF, data
// line) goes to the clipboard with a message of success or failure.

#include "document/ProtocolExport.h"

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/DocumentCommands.h"
#include "document/DocumentHost.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "services/UnitCatalogue.h"
#include "tox/VQProtocol.h"
#include "tox/VeqtalExportModel.h"

using namespace doccmd;

namespace {

constexpr std::uint32_t StrCopied = 40172;     // "Data have been copied to Clipboard successfully."
constexpr std::uint32_t StrCopyFailed = 40173;  // "An error occured while copying data to Clipboard !"

VQProtocolSource protocolSource(CZynModel& model) {
    VQProtocolSource source;
    source.connection = model.getConnection();
    source.unitName = model.getUnitName();
    source.formatTitle = [&model](const std::string& text, int index, double time) {
        return model.getFormattedTitle(text, index, time);
    };
    return source;
}

}  // namespace

ProtocolExport::ProtocolExport(DocumentHost& host) : m_host(host) {}

void ProtocolExport::registerCommands() {
    m_host.commands().onCommand(ExportVqProtocol, [this](platform::CommandId) { OnExportVqProtocol(); });
    m_host.commands().onUpdate(ExportVqProtocol,
                               [this](platform::CommandState& s) { s.enable(canExportVqProtocol()); });
}

bool ProtocolExport::canExportVqProtocol() {
    CZynModel* model = m_host.model();
    const units::UnitType* unit = model ? units::find(model->getUnitTypeOfUnit("")) : nullptr;
    return unit && unit->toxExport;
}

void ProtocolExport::OnExportVqProtocol() {
    CZynModel* model = m_host.model();
    if (!model || !model->getConnection()) return;
    VeqtalExportModel exportModel(model->getConnection());
    (void)exportModel.load(model->getUnitName());
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    if (!dialogs || dialogs->runVQExport(exportModel) != 1) return;
    exportVqProtocolToClipboard(exportModel.getMeasurementDateTime());
}

std::string ProtocolExport::getVQExportHeaderData(double time) {
    CZynModel* model = m_host.model();
    if (!model) return {};
    return vqProtocolHeader(protocolSource(*model), time);
}

std::string ProtocolExport::buildVQExportData(double time) {
    CZynModel* model = m_host.model();
    if (!model) return {};
    return vqProtocolDataLine(protocolSource(*model), time);
}

void ProtocolExport::exportVqProtocolToClipboard(double time) {
    std::string header, data;
    {
        BusyCursor busy(m_host.dialogs());
        header = getVQExportHeaderData(time);
        data = buildVQExportData(time);
    }
    // A protocol without its header is no protocol: nothing is copied then either.
    const bool copied = !header.empty() && !data.empty() && copyToClipboard(m_host.dialogs(), header + "\r\n" + data);
    if (copied) {
        platform::showMessage(doctext::text(StrCopied), platform::MessageIcon::Information);
    } else {
        platform::showMessage(doctext::text(StrCopyFailed), platform::MessageIcon::Error);
    }
}
