/*
 * Passes each call on to the matching operation of the importer or exporter, lending it the stored
 * connection where one is needed.
 */
#include "devices/kit/ImportDevice.h"

bool CZynKavrelscopeDevice::execute(CImporterInterface* importer) {
    // A false answer can mean that nothing was tried or that the importer's own call failed.
    return m_handle && importer && importer->importParamsViaConnection(m_handle);
}

bool CZynKavrelscopeDevice::execute(CImporterInterface* importer, double time) {
    return m_handle && importer && importer->importDataViaConnection(m_handle, time);
}

bool CZynKavrelscopeDevice::execute(CExporterInterface* exporter, ParameterModelInterface* source) {
    return m_handle && exporter && exporter->exportParamsViaConnection(m_handle, source);
}

bool CZynKavrelscopeDevice::execute(CImporterInterface* importer, const std::string& line, double time,
                                    const KommentarListe* comments) {
    return importer && importer->addDataLine(line, time, comments);
}
