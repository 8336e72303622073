// The unit of an import and the parameter set that the imported records refer to.

#include <cmath>
#include <ctime>

#include "import/KVFImporter.h"
#include "import/KvfRawDataRows.h"
#include "import/detail/LoggerSilence.h"
#include "model/ZynImportModel.h"

namespace {

// The current local time as an OLE date.
double localOleDateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    utc.tm_isdst = -1;
    const std::time_t utcReadAsLocal = std::mktime(&utc);
    const double local = 2.0 * static_cast<double>(now) - static_cast<double>(utcReadAsLocal);
    return local / 86400.0 + 25569.0;
}

}  // namespace

std::string CKVFImporter::getUnitName() const { return kvfUnitName(m_image); }

bool CKVFImporter::ensureUnit(const std::string& unitName, ZynImportModelInterface* model) {
    if (!model) return false;
    return model->ensureUnit(std::string(kvfUnitFamily(m_image).unitTypeCode), unitName);
}

double CKVFImporter::addParameterSetToModel(ZynImportModelInterface* model, bool quiet) {
    m_previousRecordTime = NoRecordTime;
    double result = -1.0;
    if (model) {
        const std::string unitName = getUnitName();
        if (!transferAllowed()) {
            setError(ImportError::Aborted);
            return -1.0;
        }
        (void)ensureUnit(unitName, model);
        const int n = m_image.recordCount();
        // Dated by the last record, also when earlier records are later.
        const double setTime = n >= 1 ? m_image.records[static_cast<std::size_t>(n - 1)].datetime : localOleDateNow();
        NamedValueList values = m_parameterListBuilder ? m_parameterListBuilder(*this) : NamedValueList();
        ParamSet attributes;
        attributes.set("IsOrig", Variant(true));
        attributes.set("Name", Variant());
        if (std::isfinite(setTime)) {  // a set without a time cannot be stored
            importdetail::LoggerSilence silence(quiet);
            result = model->addDataParaSet(unitName, setTime, std::move(values), attributes, true);
        }
        if (result == -1.0 && !quiet) {
            setError(ImportError::AlreadyInDatabase);
            if (n == 0) return -1.0;
        }
    }
    m_lastDataTime = result;
    return result;
}
