#pragma once
// The device object through which a device control lends its connection to the importer: the
// control sets the connection as the handle and passes the object to the importer's device
// operations, which call back with the operation to run on the handle.

#include <string>

#include "import/ImporterInterfaces.h"

class CZynKavrelscopeDevice : public CZynDeviceInterface {
public:
    CZynKavrelscopeDevice() = default;
    ~CZynKavrelscopeDevice() override = default;

    void setHandle(CConnectionInterface* handle) override { m_handle = handle; }
    void clearHandle() override { m_handle = nullptr; }

    // Without a handle or a partner these do nothing and answer false.
    bool execute(CImporterInterface* importer) override;
    bool execute(CImporterInterface* importer, double time) override;
    bool execute(CExporterInterface* exporter, ParameterModelInterface* source) override;
    // A result line needs no connection: only the importer is required.
    bool execute(CImporterInterface* importer, const std::string& line, double time,
                 const KommentarListe* comments) override;

private:
    CConnectionInterface* m_handle = nullptr;  // not owned
};
