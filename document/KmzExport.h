#pragma once
// "Export (KMZ / Google Earth)" of a document: the results of its unit and range, with their
// positions, into a KMZ file written by the KMZ library libkartex.so, loaded from the
// program's folder the first time the command is updated or run, and kept until shut-down. A
// failed load is not retried.

#include <memory>
#include <string>

#include "services/Singleton.h"

class CExportContainerInterface;
class DocumentHost;
namespace platform {
class SharedLibrary;
}

class DllLoaderKMLExport : public Singleton<DllLoaderKMLExport> {
public:
    // The library file in the program's folder.
    static std::string defaultPath();
    explicit DllLoaderKMLExport(const std::string& path = defaultPath());
    ~DllLoaderKMLExport();

    // True when the library was loaded and both entry points were found.
    bool isLoaded() const { return m_loaded; }
    // The library's result (0 when the file was written), -1 without the entry point.
    int exportData(const CExportContainerInterface* container);
    // The library's text for a failed export; empty without the entry point.
    std::string getError(int languageId, int errorCode);

private:
    using ExportDataFn = int (*)(const CExportContainerInterface*);
    using GetErrorFn = std::string (*)(int, int);

    std::unique_ptr<platform::SharedLibrary> m_library;
    ExportDataFn m_exportData = nullptr;
    GetErrorFn m_getError = nullptr;
    bool m_loaded = false;
};

// The document's KMZ export.
class KmzExport {
public:
    explicit KmzExport(DocumentHost& host);
    void registerCommands();

    // The file chosen in the save dialog (after the question whether to overwrite an existing one).
    void OnExportKml();
    // Enabled for a loaded unit of a type with the KMZ export and measurements while the KMZ
    // library is loaded (the first call loads it).
    bool canExportKml();
    // The export into `path` with the message of success or failure; true when written.
    bool exportKml(const std::string& path);

private:
    DocumentHost& m_host;
};
