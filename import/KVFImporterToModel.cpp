// Writing the records of the image to an import model.

#include <cmath>

#include "DBCommon/Logger.h"
#include "import/KVFImporter.h"
#include "import/KvfRawDataRows.h"
#include "model/ZynImportModel.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ImportTransferFlag.h"

namespace {
// Step text "Importing dataset %u of %u."
constexpr int ImportingDatasetText = 3;
}  // namespace

// The lists, the unit and the transfer flag are checked before the first row is written. A return
// with false leaves written and total untouched and the rows added so far in the model, so the
// caller has to roll them back.
bool CKVFImporter::exportDataToModel(ZynImportModelInterface* model, double setTime, bool force, int* written,
                                     int* total) {
    const char* fn = "CKVFImporter::exportDataToModel";
    if (!model) return false;
    const KvfUnitFamily& family = kvfUnitFamily(m_image);
    const std::string missing = missingList(family);
    if (!missing.empty()) {
        setError(ImportError::RawData);
        ZYN_LOG(LoggerInterface::WARN, fn,
                "keine Datenliste '" + missing + "' für Unit-Typ '" + std::string(family.unitTypeCode) + "'");
        return false;
    }
    const std::string unitName = getUnitName();
    (void)ensureUnit(unitName, model);
    if (!ImportTransferFlag::isSet()) {
        setError(ImportError::Aborted);
        return false;
    }
    // The comments of a single result line count only when there is neither a file name nor an
    // image comment; otherwise buildImportComments makes the list. It is a copy because it is
    // emptied once written.
    NamedValueList pendingComments = m_lineComments && m_fileName.empty() && m_image.comment.empty()
                                         ? *m_lineComments
                                         : buildImportComments(m_fileName, m_image.comment, m_commentFields);
    const std::string rawDataList(family.rawDataList);
    const std::string commentList(family.commentList);

    const int n = m_image.recordCount();
    if (m_progress && ImportTransferFlag::isSet()) m_progress->setRange(static_cast<unsigned>(n), 0);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // Asked again for each record, so a cancel takes effect between two records and not in the
        // middle of one.
        if (!ImportTransferFlag::isSet()) {
            setError(ImportError::Aborted);
            return false;
        }
        if (m_progress) {
            m_progress->setPos(i + 1);
            m_progress->setStepText(ImportingDatasetText, static_cast<unsigned>(i + 1), static_cast<unsigned>(n));
        }
        const double t = m_image.records[static_cast<std::size_t>(i)].datetime;
        if (!std::isfinite(t)) {
            // No measurement can be stored without a time; a forced write passes the record over.
            if (force) continue;
            setError(ImportError::Measurement);
            return false;
        }
        // The distance to the record before, in days. After addParameterSetToModel has reset the
        // previous time, records at 45000.0 and 45000.5 give 999999.0 and then 0.5. Without that
        // reset the first record is measured against the last one of the previous call.
        const double diff = m_previousRecordTime == NoRecordTime ? NoRecordTime : t - m_previousRecordTime;

        // A forced import is silent per record: its failures are expected and passed over.
        LogSilence silence(force);
        const int added = model->addMeasurement(unitName, t, diff, diff == NoRecordTime);
        // Moved on before the result is looked at, so a record that is already stored still serves
        // as predecessor of the next one.
        m_previousRecordTime = t;
        if (added == 0 && !force) {
            setError(ImportError::Measurement);
            return false;
        }
        // Raw data, comments and fitting are skipped too; pending comments wait for the next
        // record that is new.
        if (added == 2 && !force) continue;  // already stored

        if (!model->addData(unitName, t, rawDataList, family.buildRawDataRow(m_image, i)) && !force) {
            setError(ImportError::RawData);
            return false;
        }
        if (!pendingComments.empty()) {
            if (!model->addComments(unitName, t, commentList, pendingComments)) {
                setError(ImportError::Comments);
                return false;
            }
            pendingComments.clear();  // they belong to the first record written
        }
        if (setTime > 0.0 && !model->addFitting(unitName, t, setTime, std::string(), 0.0) && !force) {
            setError(ImportError::Fitting);
            return false;
        }
        if (added == 1) ++count;  // a forced write over a stored measurement stores nothing new
    }
    // With 10 records of which 4 were already stored, written becomes 6 and total 10.
    if (written) *written = count;
    if (total) *total = n;
    return true;
}
