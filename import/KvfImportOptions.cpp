/*
 * Checks a typed air pressure and holds the chosen pressure source for the import. The text
 * functions and the setter share one range test, so the field and the model agree on what can be
 * taken.
 */
#include "import/KvfImportOptions.h"

#include <cmath>

#include "services/TypedNumber.h"

namespace {
bool takenAirpressure(double mbar) { return std::isfinite(mbar) && mbar > 0.0; }
}  // namespace

std::optional<double> typedAirpressure(const std::string& typed) {
    const std::optional<double> mbar = typednum::userInput(typed);
    if (!mbar || !takenAirpressure(*mbar)) return std::nullopt;
    return mbar;
}

std::string airpressureRefusal(const std::string& typed, const std::string& caption) {
    const std::optional<double> mbar = typednum::userInput(typed);
    if (!mbar) return typednum::typedRefusal(caption, typed);
    if (!takenAirpressure(*mbar)) return typednum::notAboveZeroText(caption);
    return {};
}

void CKVFFileImportOptionsModel::setClient(CKVFFileImportOptionsClientInterface* client) {
    if (client == m_client) return;
    m_client = client;
    notify();
}

void CKVFFileImportOptionsModel::removeClient(CKVFFileImportOptionsClientInterface* client) {
    // Only the client now held is dropped; a late call from an earlier client leaves its successor
    // attached.
    if (client == m_client) m_client = nullptr;
}

void CKVFFileImportOptionsModel::setAirpressureMode(std::int32_t mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    notify();
}

void CKVFFileImportOptionsModel::setAirpressure(double mbar) {
    // A refused pressure keeps the previous one, and the client is not told.
    if (!takenAirpressure(mbar) || mbar == m_airpressure) return;
    m_airpressure = mbar;
    notify();
}

void CKVFFileImportOptionsModel::notify() {
    if (m_client) m_client->updateFromModel();
}
