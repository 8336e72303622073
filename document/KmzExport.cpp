// "Export (KMZ / Google Earth)": the results of the document's unit and range, with their
// positions, into a KMZ file written by the KMZ library.

#include "document/KmzExport.h"

#include <filesystem>
#include <system_error>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/DocumentCommands.h"
#include "document/DocumentHost.h"
#include "model/ZynExportContainer.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "platform/SharedLibrary.h"
#include "services/AppDirs.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"

using namespace doccmd;

namespace {

constexpr std::uint32_t StrExportFailed = 40158;  // "An error occurred while exporting data to a *.kmz file."
constexpr std::uint32_t StrExportDone = 40159;    // "The KMZ export has been carried out successfully."
constexpr std::uint32_t StrFilter = 57638;        // "kmz file (*.kmz)|*.kmz| (*.*)|*.*|"
constexpr std::uint32_t StrTitle = 57639;         // "Save kmz file"
constexpr std::uint32_t StrOverwrite = 40072;     // "Press 'OK' to overwrite the existing file. ..."

const char* const LibraryName = "libkartex.so";

// Turns the ini file's language name into the number handed to the library's getError(). A missing
// or unknown name is logged and falls back to 1033, the number for English, so a failed export
// still asks for a text.
int languageId() {
    const std::string language = iniStore()->getParam("language").getAsString("");
    if (language == "Deutsch") return 1031;
    if (language == "English") return 1033;
    if (language == "Chinese") return 2052;
    ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnExportKml", "Unbekannte Sprache: " + language);
    return 1033;
}

}  // namespace

// The file name is appended without a separator, so the path is right only when executableDir()
// ends with one.
std::string DllLoaderKMLExport::defaultPath() { return executableDir() + LibraryName; }

// A failed load does not throw: it is logged and leaves an object whose isLoaded() is false. When
// the library itself is missing both warnings appear, because the entry points are then missing
// too.
DllLoaderKMLExport::DllLoaderKMLExport(const std::string& path)
    : m_library(std::make_unique<platform::SharedLibrary>(path)) {
    if (!m_library->isLoaded()) {
        ZYN_LOG(LoggerInterface::WARN, "DllLoaderKMLExport::DllLoaderKMLExport",
                std::string("inst von '") + LibraryName + "' konnte nicht geladen werden. " + m_library->error());
    } else {
        // The casts are not checked against the library: its functions must have exactly the
        // signatures of ExportDataFn and GetErrorFn. getError returns a std::string by value, so
        // program and library must also agree on the C++ runtime's string layout.
        m_exportData = reinterpret_cast<ExportDataFn>(m_library->symbol("exportData"));
        m_getError = reinterpret_cast<GetErrorFn>(m_library->symbol("getError"));
    }
    // One entry point alone does not count as loaded, since a failed export needs getError for its
    // message.
    m_loaded = m_exportData && m_getError;
    if (!m_loaded) {
        ZYN_LOG(LoggerInterface::WARN, "DllLoaderKMLExport::DllLoaderKMLExport",
                std::string("funktionen von '") + LibraryName + "' konnte nicht geladen werden.");
    }
}

DllLoaderKMLExport::~DllLoaderKMLExport() = default;

// -1 is also the start value of the result in exportKml(), which treats every value but 0 as a
// failure.
int DllLoaderKMLExport::exportData(const CExportContainerInterface* container) {
    return m_exportData ? m_exportData(container) : -1;
}

std::string DllLoaderKMLExport::getError(int languageId, int errorCode) {
    return m_getError ? m_getError(languageId, errorCode) : std::string();
}

KmzExport::KmzExport(DocumentHost& host) : m_host(host) {}

// Both handlers capture this object, so it must live as long as the host can still call them.
void KmzExport::registerCommands() {
    m_host.commands().onCommand(ExportKml, [this](platform::CommandId) { OnExportKml(); });
    m_host.commands().onUpdate(ExportKml, [this](platform::CommandState& s) { s.enable(canExportKml()); });
}

bool KmzExport::canExportKml() {
    // Fetched before the model is checked, so the library is tried on the first update even while
    // there is no model.
    DllLoaderKMLExport* loader = DllLoaderKMLExport::getInstance();
    CZynModel* model = m_host.model();
    if (!model) return false;
    const units::UnitType* unit = units::find(model->getUnitTypeOfUnit(""));
    return unit && unit->kmzExport && model->isLoaded() && model->getNumMeasurements() > 0 &&
           loader->isLoaded();
}

void KmzExport::OnExportKml() {
    if (!m_host.model()) return;
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    const std::string path = dialogs ? dialogs->chooseFileToSave(doctext::text(StrTitle), doctext::text(StrFilter), "kmz") : "";
    if (path.empty()) return;
    // The overload with an error code does not throw. When the check itself fails it gives false,
    // and the export goes on without the overwrite question.
    std::error_code ec;
    if (std::filesystem::exists(path, ec) &&
        platform::showMessage(doctext::text(StrOverwrite), platform::MessageIcon::Warning,
                              platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
        return;
    }
    exportKml(path);
}

bool KmzExport::exportKml(const std::string& path) {
    CZynModel* model = m_host.model();
    if (!model) return false;
    DllLoaderKMLExport* loader = DllLoaderKMLExport::getInstance();
    if (!loader->isLoaded()) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnExportKml", "KML-LadeDll konnte nicht gelanden werden.");
        return false;
    }
    const std::string unitType = model->getUnitTypeOfUnit("");
    const int deviceType = ZynExportContainer::deviceTypeOf(unitType);
    // Device type 0 means that the container has no export for this unit type. The user sees no
    // message then, just as with a missing library; only the log tells.
    if (deviceType == 0) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnExportKml",
                "KML-export nicht für den Gerätetyp implementiert: " + unitType);
        return false;
    }
    int result = -1;
    try {
        // Lives only inside the try block, so the busy cursor is gone before a message box opens,
        // also when an exception leaves the block.
        BusyCursor busy(m_host.dialogs());
        // The container is a local object and the library gets its bare address, so the pointer is
        // valid only during the exportData() call.
        const ZynExportContainer container(path, model, deviceType);
        result = loader->exportData(&container);
    } catch (const YXOLiteException& e) {
        // The results could not be read: nothing was written.
        platform::showMessage(doctext::text(StrExportFailed) + "\n" + e.what(), platform::MessageIcon::Error);
        return false;
    }
    if (result == 0) {
        platform::showMessage(doctext::text(StrExportDone), platform::MessageIcon::Information);
        return true;
    }
    platform::showMessage(doctext::text(StrExportFailed) + "\n" + loader->getError(languageId(), result),
                          platform::MessageIcon::Error);
    return false;
}
