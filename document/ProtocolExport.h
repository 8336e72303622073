#pragma once
// "Export (protocol)": a measurement picked in the export dialog; the protocol of one
// measurement (header, CR LF, data line) goes to the clipboard with a message of success or
// failure. Offered for a unit type with the protocol export.

#include <string>

class DocumentHost;

class ProtocolExport {
public:
    explicit ProtocolExport(DocumentHost& host);
    void registerCommands();

    // The measurement chosen in the export dialog to the clipboard.
    void OnExportVqProtocol();
    bool canExportVqProtocol();
    // Header, CR LF and data line of the measurement at `time` to the clipboard, with the
    // message of success or failure.
    void exportVqProtocolToClipboard(double time);
    // The protocol's header and data line of the measurement at `time`; empty on failure.
    std::string getVQExportHeaderData(double time);
    std::string buildVQExportData(double time);

private:
    DocumentHost& m_host;
};
