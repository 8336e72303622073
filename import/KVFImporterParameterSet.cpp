// The unit of an import and the parameter set that the imported records refer to.

#include <cmath>
#include <ctime>

#include "DBCommon/Logger.h"
#include "import/KVFImporter.h"
#include "import/KvfRawDataRows.h"
#include "model/ZynImportModel.h"
#include "services/ImportTransferFlag.h"
#include "services/NLSHelper.h"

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
        if (!ImportTransferFlag::isSet()) {
            setError(ImportError::Aborted);
            return -1.0;
        }
        (void)ensureUnit(unitName, model);
        const int n = m_image.recordCount();
        // Dated by the last record, also when earlier records are later.
        const double setTime = n >= 1 ? m_image.records[static_cast<std::size_t>(n - 1)].datetime : localOleNow();
        NamedValueList values = m_parameterListBuilder ? m_parameterListBuilder(*this) : NamedValueList();
        ParamSet attributes;
        attributes.set("IsOrig", Variant(true));
        attributes.set("Name", Variant());
        if (std::isfinite(setTime)) {  // a set without a time cannot be stored
            LogSilence silence(quiet);
            result = model->addDataParaSet(unitName, setTime, std::move(values), attributes, true);
        }
        if (result == -1.0 && !quiet) {
            // The set is replaced when it exists: -1 is a write the database refused (a
            // read-only or full file, a trigger), never data already stored.
            setError(ImportError::ModelWrite);
            if (n == 0) return -1.0;
        }
    }
    m_lastDataTime = result;
    return result;
}
