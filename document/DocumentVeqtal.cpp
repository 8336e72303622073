// The tox-test protocol commands of the document: "Export (Veqtal protocol)" picks a tox-test
// measurement in the export dialog; the protocol of one measurement (header, CR LF, data
// line) goes to the clipboard with a message of success or failure.

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "tox/VQProtocol.h"
#include "tox/VeqtalExportModel.h"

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

bool CZyntharDoc::canExportVqProtocol() { return m_model && m_model->getUnitTypeOfUnit("") == "vq"; }

void CZyntharDoc::OnExportVqProtocol() {
    if (!m_model || !m_model->getConnection()) return;
    VeqtalExportModel exportModel(m_model->getConnection());
    (void)exportModel.load(m_model->getUnitName());
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs || dialogs->runVQExport(exportModel) != 1) return;
    exportVqProtocolToClipboard(exportModel.getMeasurementDateTime());
}

std::string CZyntharDoc::getVQExportHeaderData(double time) {
    if (!m_model) return {};
    return vqProtocolHeader(protocolSource(*m_model), time);
}

std::string CZyntharDoc::buildVQExportData(double time) {
    if (!m_model) return {};
    return vqProtocolDataLine(protocolSource(*m_model), time);
}

void CZyntharDoc::exportVqProtocolToClipboard(double time) {
    std::string header, data;
    {
        BusyCursor busy;
        header = getVQExportHeaderData(time);
        data = buildVQExportData(time);
    }
    // A protocol without its header is no protocol: nothing is copied then either.
    const bool copied = !header.empty() && !data.empty() && copyToClipboard(header + "\r\n" + data);
    if (copied) {
        platform::showMessage(doctext::text(StrCopied), platform::MessageIcon::Information);
    } else {
        platform::showMessage(doctext::text(StrCopyFailed), platform::MessageIcon::Error);
    }
}

bool CZyntharDoc::copyToClipboard(const std::string& text) {
    DocumentDialogsInterface* dialogs = documentDialogs();
    if (!dialogs || !dialogs->copyToClipboard(text)) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::copyToClipboard", "Cannot open the Clipboard");
        return false;
    }
    return true;
}
