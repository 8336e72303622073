/*
 * Connects the export command to the protocol builders and puts the result on the clipboard. There
 * are two ways in: the document command lets the user's choice function pick a measurement, while
 * the measurement command passes its time directly. Both end in exportToClipboard, which builds
 * header and data line, copies them together and reports the outcome. The document is reached
 * through the functions of m_face, several of which may be unset and are tested before use.
 */
#include "tox/VQProtocolExport.h"

#include "DBCommon/SQLiteDBConnection.h"
#include "model/ZynModelInterface.h"
#include "platform/Commands.h"
#include "platform/MessageBox.h"
#include "services/UnitCatalogue.h"
#include "services/ZynLanguageFormatter.h"
#include "tox/VQProtocol.h"
#include "tox/VeqtalExportModel.h"

namespace {

constexpr std::uint32_t StrCopied = 40172;     // "Data have been copied to Clipboard successfully."
constexpr std::uint32_t StrCopyFailed = 40173;  // "An error occured while copying data to Clipboard !"

std::string text(std::uint32_t id) { return ZynLanguageFormatter::getInstance()->getString(id, true); }

VQProtocolSource protocolSource(CZynModelInterface& model) {
    VQProtocolSource source;
    source.connection = model.getConnection();
    source.unitName = model.getUnitName();
    // Captures the model by reference, so the source must not outlive it; header and dataLine use
    // it only within a single call.
    source.formatTitle = [&model](const std::string& title, int index, double time) {
        return model.getFormattedTitle(title, index, time);
    };
    return source;
}

// The wait cursor while it lives.
class Busy {
public:
    explicit Busy(const DocumentFace& face) : m_face(face) {
        if (m_face.setBusy) m_face.setBusy(true);
    }
    // Resetting in the destructor ends the busy state on an exception too.
    ~Busy() {
        if (m_face.setBusy) m_face.setBusy(false);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    const DocumentFace& m_face;
};

}  // namespace

VQProtocolExport::VQProtocolExport(DocumentFace face, ChooseMeasurement choose)
    : m_face(std::move(face)), m_choose(std::move(choose)) {}

void VQProtocolExport::enterInto(platform::CommandTarget& document) {
    // The handlers capture this, so the export object must live as long as the document can call
    // them.
    document.onCommand(ExportCommand, [this](platform::CommandId) { exportChosen(); });
    document.onUpdate(ExportCommand, [this](platform::CommandState& s) { s.enable(canExport()); });
    if (m_face.onMeasurementCommand) {
        m_face.onMeasurementCommand(MeasurementCommand, [this](double time) { exportToClipboard(time); });
    }
}

bool VQProtocolExport::canExport() {
    // A missing model, an unknown unit type or a type without toxExport each leave the command
    // disabled.
    CZynModelInterface* model = m_face.model ? m_face.model() : nullptr;
    const units::UnitType* unit = model ? units::find(model->getUnitTypeOfUnit("")) : nullptr;
    return unit && unit->toxExport;
}

void VQProtocolExport::exportChosen() {
    CZynModelInterface* model = m_face.model ? m_face.model() : nullptr;
    if (!model || !model->getConnection()) return;
    VeqtalExportModel exportModel(model->getConnection());
    (void)exportModel.load(model->getUnitName());
    // Without a choice function, or when it returns false, the export ends silently, with no
    // failure message. Otherwise the time is read from the model the function was given.
    if (!m_choose || !m_choose(exportModel)) return;
    exportToClipboard(exportModel.getMeasurementDateTime());
}

std::string VQProtocolExport::header(double time) {
    CZynModelInterface* model = m_face.model ? m_face.model() : nullptr;
    return model ? vqProtocolHeader(protocolSource(*model), time) : std::string();
}

std::string VQProtocolExport::dataLine(double time) {
    CZynModelInterface* model = m_face.model ? m_face.model() : nullptr;
    return model ? vqProtocolDataLine(protocolSource(*model), time) : std::string();
}

void VQProtocolExport::exportToClipboard(double time) {
    std::string head, data;
    {
        // The inner scope ends the busy state before the message box opens.
        Busy busy(m_face);
        head = header(time);
        data = dataLine(time);
    }
    // A protocol without its header is no protocol: nothing is copied then either.
    const bool copied =
        !head.empty() && !data.empty() && m_face.copyToClipboard && m_face.copyToClipboard(head + "\r\n" + data);
    if (copied) {
        platform::showMessage(text(StrCopied), platform::MessageIcon::Information);
    } else {
        platform::showMessage(text(StrCopyFailed), platform::MessageIcon::Error);
    }
}
