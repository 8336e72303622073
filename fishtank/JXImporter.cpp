/*
 * Reads a serial number over a connection and writes it as a parameter set, and writes parsed
 * record lines as measurements with raw data, comments and a link to that set. The device calls
 * back into the importer, which keeps the serial, record and time in members until the export to
 * the model. Times written stay provisional until settle is called, so the caller must call it
 * after each commit or rollback. Writing also needs the transfer flag to be set beforehand.
 */
#include "fishtank/JXImporter.h"

#include <cmath>
#include <memory>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/AsciiTransportProtocol.h"
#include "model/ZynImportModel.h"
#include "services/ImportTransferFlag.h"

namespace {
}  // namespace

JXImporter::JXImporter(std::function<double()> clock) : m_clock(std::move(clock)) {
    if (!m_clock) m_clock = &jxcmd::localOleNow;
}

bool JXImporter::importFromDevice(CZynDeviceInterface* device, ZynImportModelInterface* model) {
    const char* fn = "JXImporter::importFromDevice";
    m_error = 0;
    if (!model) {
        ZYN_LOG(LoggerInterface::ERR, fn, "kein Datenziel angegeben");
        YXO_THROW(fn, "kein Datenziel angegeben");
    }
    // Without an answer the serial number stays what it was: the periods keep their unit.
    const std::uint32_t previous = m_serial;
    m_serial = 0;
    m_record = jxcmd::ParsedRecord();
    // A zero time makes writeParameterSet take the clock instead of the time of an earlier record.
    m_recordTime = 0.0;
    if (!device || !device->execute(this)) {
        m_serial = previous;
        if (m_error == 0) m_error = NoSerialAnswer;
        return false;
    }
    return writeParameterSet(model) != -1.0;
}

bool JXImporter::importParamsViaConnection(CConnectionInterface* connection) {
    bool ok = false;
    if (connection) {
        try {
            StdAsciiTransportProtocol protocol(connection);
            (void)protocol.sendCmd(jxcmd::kSerialQuery, -1);
            // One allowance of 500 covers the whole wait: the loop relies on getAnswer lowering
            // it. Lines that do not parse as a serial answer are skipped until one does or the
            // allowance is used up.
            std::uint32_t budget = 500;
            while (budget > 0 && !ok) {
                std::string line;
                protocol.getAnswer(line, budget);
                if (const auto serial = jxcmd::parseSerial(line)) {
                    m_serial = *serial;
                    ok = true;
                }
            }
        } catch (const YXOLiteException&) {
            ok = false;  // logged by the thrower
        }
    }
    if (!ok) m_error = NoSerialAnswer;
    return ok;
}

void JXImporter::settle(bool kept) {
    // With 100.0 kept and a record written at 100.5, keeping makes the next one at 101.0 differ by
    // 0.5; a rollback makes it differ by 1.0, counted from 100.0 again.
    if (kept && m_unsettledRecordTime) m_previousRecordTime = *m_unsettledRecordTime;
    m_unsettledRecordTime.reset();
}

double JXImporter::writeParameterSet(ZynImportModelInterface* model) {
    // The next record begins a series, once the set is kept.
    m_unsettledRecordTime = kNoRecord;
    if (!model) {
        m_lastParameterSetTime = -1.0;
        return -1.0;
    }
    const std::string unit = getUnitName();
    if (!ImportTransferFlag::isSet()) {
        m_error = NotAllowed;
        return -1.0;
    }
    (void)model->ensureUnit(jxcmd::kUnitType, unit);
    const double time = m_recordTime > 0.0 ? m_recordTime : m_clock();
    ParamSet attributes;
    attributes.set("IsOrig", Variant(true));
    attributes.set("Name", Variant());
    const double set =
        model->addDataParaSet(unit, time, {{"serial", Variant(static_cast<int>(m_serial))}}, attributes, true);
    if (set == -1.0) {
        m_error = ParameterSetNotWritten;
        return -1.0;
    }
    // Stored after a successful write, because importFromDeviceToModel links later measurements to
    // the set by this time.
    m_lastParameterSetTime = set;
    return set;
}

bool JXImporter::importFromDeviceToModel(CZynDeviceInterface* device, ZynImportModelInterface* model,
                                         const std::string& line, double time, const NamedValueList& comments,
                                         bool withoutParameterSet) {
    // Held in a member because the export reads them there; cleared at the end so that they do not
    // attach to a later record.
    m_comments = comments;
    m_error = 0;
    bool ok = device && device->execute(this, line, time, nullptr);
    // The device hands the line to addDataLine first, which fills the record and time exported
    // here. A set time of 0.0 suppresses the link, as the export links only above zero.
    if (ok) ok = exportDataToModel(model, withoutParameterSet ? 0.0 : m_lastParameterSetTime);
    m_comments.clear();
    return ok;
}

bool JXImporter::addDataLine(const std::string& line, double time, const KommentarListe*) {
    m_recordTime = time;
    return jxcmd::parseRecordLine(line, m_record);
}

bool JXImporter::exportDataToModel(ZynImportModelInterface* model, double parameterSetTime) {
    if (!model) return false;
    const std::string unit = getUnitName();
    (void)model->ensureUnit(jxcmd::kUnitType, unit);
    if (!ImportTransferFlag::isSet()) {
        m_error = NotAllowed;
        return false;
    }
    const double time = m_recordTime;
    // An unsettled time takes precedence, so several records in one transaction follow each other.
    // After a parameter set it is kNoRecord, which makes the difference 999999 and sets the
    // first-data flag.
    const double previous = m_unsettledRecordTime.value_or(m_previousRecordTime);
    const double diff = previous != kNoRecord ? time - previous : kNoRecord;
    const int added = model->addMeasurement(unit, time, diff, diff == kNoRecord);
    if (added == 2) {
        // Stored before: the next record follows it.
        m_unsettledRecordTime = time;
        m_error = MeasurementPresent;
        return false;
    }
    if (added == 0) {
        m_error = MeasurementNotWritten;
        return false;
    }
    // Noted before the dependent rows are written; if one of them fails and the caller rolls back,
    // settle(false) drops it again.
    m_unsettledRecordTime = time;
    const jxcmd::ParsedRecord& r = m_record;
    constexpr std::uint32_t absent = jxcmd::ParsedRecord::kAbsent;
    NamedValueList raw;
    for (int k = 0; k < 64; ++k) {
        // Missing counts are left out instead of stored as 0, so a reader can tell "no value" from
        // "no crossing". The check also keeps the absent marker from reaching the cast to int.
        if (r.counts[k] != absent) raw.emplace_back("lb" + std::to_string(k), Variant(static_cast<int>(r.counts[k])));
    }
    auto addDouble = [&](const char* name, double v) {
        if (!std::isnan(v)) raw.emplace_back(name, Variant(v));
    };
    auto addUInt = [&](const char* name, std::uint32_t v) {
        if (v != absent) raw.emplace_back(name, Variant(static_cast<int>(v)));
    };
    addDouble("raw_temperature", r.temperature);
    addDouble("raw_flowrate", r.flowRate);
    addDouble("raw_heating", r.heating);
    addDouble("raw_heatingintegral", r.heatingIntegral);
    addUInt("raw_hardwarestat", r.hardwareStatus);
    addUInt("raw_feeding", r.feeding);
    addUInt("raw_opmode", r.runMode);
    addUInt("ticks", r.ticks);
    raw.emplace_back("raw_toprowcoverage", Variant(r.coverage));
    if (!model->addData(unit, time, "RawDataJXList", raw)) {
        m_error = RawDataNotWritten;
        return false;
    }
    if (!m_comments.empty() && !model->addComments(unit, time, "CommentJXList", m_comments)) {
        m_error = CommentsNotWritten;
        return false;
    }
    // The link comes last because it refers to the measurement added above; a parameter set time
    // of 0.0 or -1.0 means there is nothing to link.
    if (parameterSetTime > 0.0 && !model->addFitting(unit, time, parameterSetTime, "", 0.0)) {
        m_error = FittingNotWritten;
        return false;
    }
    return true;
}
