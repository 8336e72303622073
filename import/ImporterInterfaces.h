#pragma once
// The interfaces between a device control, its device object and the importer: the device
// object hands its connection to the importer's connection operations, so that neither side
// needs to know the other.

#include <string>

class CConnectionInterface;
class KommentarListe;
class ParameterModelInterface;

// Reading an instrument over a connection.
class CImporterInterface {
public:
    virtual ~CImporterInterface() = default;
    // Identity, capabilities and the parameter memory.
    virtual bool importParamsViaConnection(CConnectionInterface* connection) = 0;
    // The records stored after `since` (OLE date; 0 or -1.0 all).
    virtual bool importDataViaConnection(CConnectionInterface* connection, double since) = 0;
    // One result line the instrument sent while measuring; a time other than 0 replaces the
    // line's own. The comments travel with the line to the model.
    virtual bool addDataLine(const std::string& line, double time, const KommentarListe* comments) = 0;
};

// Writing an instrument's parameters over a connection.
class CExporterInterface {
public:
    virtual ~CExporterInterface() = default;
    // The values of the source, or the held parameter dump when there is no source.
    virtual bool exportParamsViaConnection(CConnectionInterface* connection, ParameterModelInterface* source) = 0;
};

// A device control's connection, lent to the importer for one operation.
class CZynDeviceInterface {
public:
    virtual ~CZynDeviceInterface() = default;
    virtual void setHandle(CConnectionInterface* handle) = 0;
    virtual void clearHandle() = 0;
    virtual bool execute(CImporterInterface* importer) = 0;
    virtual bool execute(CImporterInterface* importer, double time) = 0;
    virtual bool execute(CExporterInterface* exporter, ParameterModelInterface* source) = 0;
    virtual bool execute(CImporterInterface* importer, const std::string& line, double time,
                         const KommentarListe* comments) = 0;
};
