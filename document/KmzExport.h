#pragma once
// The KMZ library libkartex.so, loaded from the program's folder the first time the KMZ
// command is updated or run, and kept until shut-down. A failed load is not retried.

#include <memory>
#include <string>

#include "services/Singleton.h"

class CExportContainerInterface;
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
