#pragma once
// The tox test's protocol export of a document, entered into every document with the family's
// document commands: "Export (Veqtal protocol)" picks a measurement in the export dialog, the
// list view's "Veqtal Export" takes the clicked row's; the protocol of the measurement
// (header, CR LF, data line) goes to the clipboard with a message of success or failure.
// Offered for a unit type with the protocol export.

#include <functional>
#include <string>

#include "devices/frame/DocumentFace.h"

class VeqtalExportModel;
namespace platform {
class CommandTarget;
}

class VQProtocolExport {
public:
    // File > "Export (Veqtal protocol)" and the list view's "Veqtal Export".
    static constexpr platform::CommandId ExportCommand = 33374;
    static constexpr platform::CommandId MeasurementCommand = 33388;
    // The export dialog over the loaded export model: true (OK) with the chosen measurement
    // loaded into it.
    using ChooseMeasurement = std::function<bool(VeqtalExportModel&)>;

    VQProtocolExport(DocumentFace face, ChooseMeasurement choose);
    // Enters both commands into the document.
    void enterInto(platform::CommandTarget& document);

    bool canExport();
    // The measurement chosen in the export dialog to the clipboard.
    void exportChosen();
    // Header, CR LF and data line of the measurement at `time` to the clipboard, with the
    // message of success or failure.
    void exportToClipboard(double time);
    // The protocol's header and data line of the measurement at `time`; empty on failure.
    std::string header(double time);
    std::string dataLine(double time);

private:
    DocumentFace m_face;
    ChooseMeasurement m_choose;
};
