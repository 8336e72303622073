// "Export (KMZ / Google Earth)": the results of the document's unit and range, with their
// positions, into a KMZ file written by the KMZ library.

#include "document/KmzExport.h"

#include <filesystem>
#include <system_error>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/ZyntharDoc.h"
#include "model/ZynExportContainer.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "platform/SharedLibrary.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"

namespace {

constexpr std::uint32_t StrExportFailed = 40158;  // "An error occurred while exporting data to a *.kmz file."
constexpr std::uint32_t StrExportDone = 40159;    // "The KMZ export has been carried out successfully."
constexpr std::uint32_t StrFilter = 57638;        // "kmz file (*.kmz)|*.kmz| (*.*)|*.*|"
constexpr std::uint32_t StrTitle = 57639;         // "Save kmz file"
constexpr std::uint32_t StrOverwrite = 40072;     // "Press 'OK' to overwrite the existing file. ..."

const char* const LibraryName = "libkartex.so";

int deviceTypeOf(const std::string& unitType) {
    if (unitType == "wd") return 1;
    if (unitType == "gw") return 2;
    if (unitType == "kv") return 3;
    return 0;
}

int languageId() {
    const std::string language = iniStore()->getParam("language").getAsString("");
    if (language == "Deutsch") return 1031;
    if (language == "English") return 1033;
    if (language == "Chinese") return 2052;
    ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnExportKml", "Unbekannte Sprache: " + language);
    return 1033;
}

}  // namespace

std::string DllLoaderKMLExport::defaultPath() { return executableDir() + LibraryName; }

DllLoaderKMLExport::DllLoaderKMLExport(const std::string& path)
    : m_library(std::make_unique<platform::SharedLibrary>(path)) {
    if (!m_library->isLoaded()) {
        ZYN_LOG(LoggerInterface::WARN, "DllLoaderKMLExport::DllLoaderKMLExport",
                std::string("inst von '") + LibraryName + "' konnte nicht geladen werden. " + m_library->error());
    } else {
        m_exportData = reinterpret_cast<ExportDataFn>(m_library->symbol("exportData"));
        m_getError = reinterpret_cast<GetErrorFn>(m_library->symbol("getError"));
    }
    m_loaded = m_exportData && m_getError;
    if (!m_loaded) {
        ZYN_LOG(LoggerInterface::WARN, "DllLoaderKMLExport::DllLoaderKMLExport",
                std::string("funktionen von '") + LibraryName + "' konnte nicht geladen werden.");
    }
}

DllLoaderKMLExport::~DllLoaderKMLExport() = default;

int DllLoaderKMLExport::exportData(const CExportContainerInterface* container) {
    return m_exportData ? m_exportData(container) : -1;
}

std::string DllLoaderKMLExport::getError(int languageId, int errorCode) {
    return m_getError ? m_getError(languageId, errorCode) : std::string();
}

bool CZyntharDoc::canExportKml() {
    DllLoaderKMLExport* loader = DllLoaderKMLExport::getInstance();
    if (!m_model) return false;
    const std::string unitType = m_model->getUnitTypeOfUnit("");
    return (unitType == "wd" || unitType == "gw") && m_model->isLoaded() && m_model->getNumMeasurements() > 0 &&
           loader->isLoaded();
}

void CZyntharDoc::OnExportKml() {
    if (!m_model) return;
    DocumentDialogsInterface* dialogs = documentDialogs();
    const std::string path = dialogs ? dialogs->chooseFileToSave(doctext::text(StrTitle), doctext::text(StrFilter), "kmz") : "";
    if (path.empty()) return;
    std::error_code ec;
    if (std::filesystem::exists(path, ec) &&
        platform::showMessage(doctext::text(StrOverwrite), platform::MessageIcon::Warning,
                              platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
        return;
    }
    exportKml(path);
}

bool CZyntharDoc::exportKml(const std::string& path) {
    if (!m_model) return false;
    DllLoaderKMLExport* loader = DllLoaderKMLExport::getInstance();
    if (!loader->isLoaded()) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnExportKml", "KML-LadeDll konnte nicht gelanden werden.");
        return false;
    }
    const std::string unitType = m_model->getUnitTypeOfUnit("");
    const int deviceType = deviceTypeOf(unitType);
    if (deviceType == 0) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnExportKml",
                "KML-export nicht für den Gerätetyp implementiert: " + unitType);
        return false;
    }
    int result = -1;
    try {
        BusyCursor busy(documentDialogs());
        const ZynExportContainer container(path, m_model.get(), deviceType);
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
