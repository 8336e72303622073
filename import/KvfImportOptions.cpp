#include "import/KvfImportOptions.h"

void CKVFFileImportOptionsModel::setClient(CKVFFileImportOptionsClientInterface* client) {
    if (client == m_client) return;
    m_client = client;
    notify();
}

void CKVFFileImportOptionsModel::removeClient(CKVFFileImportOptionsClientInterface* client) {
    if (client == m_client) m_client = nullptr;
}

void CKVFFileImportOptionsModel::setAirpressureMode(std::int32_t mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    notify();
}

void CKVFFileImportOptionsModel::setAirpressure(double mbar) {
    if (mbar == m_airpressure) return;
    m_airpressure = mbar;
    notify();
}

void CKVFFileImportOptionsModel::notify() {
    if (m_client) m_client->updateFromModel();
}
