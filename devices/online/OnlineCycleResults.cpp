// The records of an online analyser's cycle and the line stored of them: the LED check, the
// end of the F series, the transmission, the channel change, the Fm result, the line stored
// into the online document through the recorder and the alarms its calculators found.

#include <limits>
#include <sstream>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/AnalyserFit.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineCycle.h"
#include "devices/online/OnlineIdentification.h"
#include "devices/online/OnlinePage.h"
#include "devices/online/OnlineRecord.h"
#include "import/KvfFileImage.h"
#include "model/DataEvent.h"
#include "model/ZynImportModelDecorator.h"
#include "platform/MessageBox.h"
#include "services/ImportTransferFlag.h"

namespace {

constexpr std::uint32_t kAlarmText = 33563, kFreePcText = 33688;
// The free PC ratio of channel 1 that the calculators hand to the measurement of channel 2.
constexpr const char* kRatioKey = "channel1freepcratio";

using S = OnlineStep;

}  // namespace

bool OnlineCycle::measuresTransmission() const {
    const OnlineIdentity& id = m_identification.identity();
    return id.featuresKnown && (id.features & onlinecmd::TransmissionMeasurable);
}

void OnlineCycle::ledCheck(const std::string& line) {
    const int limit = m_fit.softwareVersion() >= 190 ? 254 : 199;
    std::istringstream in(line);
    long long a[10] = {};
    int read = 0;
    while (read < 10 && (in >> a[read])) ++read;
    if (read != 10 || a[0] != 135 || a[1] != 13) return;
    m_errorFlags &= ~0x1;
    for (int i : {4, 5, 6, 8, 9}) {
        if (a[i] >= limit) {
            m_errorFlags |= 0x1;
            ZYN_LOG(LoggerInterface::WARN, "YXOControl::nextStep", "At least one LED overdriven: " + line);
            break;
        }
    }
}

void OnlineCycle::endOfFSeries(const std::string& line) {
    m_records.push_back({onlinerecord::recordTime(), CalcMediumF(line)});
    FitData& d = m_fit.data();
    (void)onlinerecord::parseTagValues(line, " C4 ", d.fValues);
    (void)onlinerecord::parseTagValues(line, " C104 ", d.fValues + 8);
    if (!m_skipTransmission && measuresTransmission()) {
        m_step = S::Transmission;
        return;
    }
    // No transmission in this cycle: its correction factor is 1; the next channel follows as
    // after a transmission.
    for (double& t : d.transValues) t = std::numeric_limits<double>::quiet_NaN();
    const OnlineStep step = m_step;
    calcFM();
    (void)calcResults();
    if (m_step == step) nextChannel();
}

void OnlineCycle::transmissionResult(const std::string& line, bool measured) {
    FitData& d = m_fit.data();
    if (measured) {
        const std::string record = extractMeasurementRecord(9, line);
        if (!record.empty()) m_records.push_back({onlinerecord::recordTime(), record});
        if (!onlinerecord::parseTagValues(line, " C9 ", d.transValues))
            for (double& t : d.transValues) t = std::numeric_limits<double>::quiet_NaN();
    } else {
        for (double& t : d.transValues) t = std::numeric_limits<double>::quiet_NaN();
    }
    calcFM();
    (void)calcResults();
    if (m_step == S::TransResult) nextChannel();  // unless the import stopped the measurement
}

void OnlineCycle::nextChannel() {
    if (!m_batchMode) {
        ++m_channel;
        if (m_page.options().channelCount <= m_channel) m_channel = 0;
        // A valve that fails stops the measurement.
        const OnlineStep step = m_step;
        if (m_page.options().valveMode == 1 && !FlowControl(-2) && m_step != step) return;
        if (m_channel > 0) {
            m_step = S::CycleStart;
            return;
        }
    }
    m_pumpStartupPending = false;
    m_step = S::CycleEnd;
}

std::string OnlineCycle::extractMeasurementRecord(unsigned kind, const std::string& answer) {
    if (kind >= 10) return {};
    const OnlineIdentity& id = m_identification.identity();
    if (id.featuresKnown && (id.features & onlinecmd::HumidityCheck)) {
        const auto humidity = onlinerecord::humiditySignal(answer);
        if (humidity && *humidity < 0) reportHumidity();
    }
    const std::string type = m_link.unitType();
    return onlinerecord::measurementRecord(kind, answer, type == "wz" || type == "brund");
}

void OnlineCycle::calcFM() {
    std::function<void(const float*, int, int)> dump;
    if (m_page.fmDump() > 0) {
        dump = [this](const float* data, int records, int channels) {
            std::string why;
            if (!writeFmDump(data, records, channels, m_recorder.comments(), &why))
                ZYN_LOG(LoggerInterface::WARN, "YXOControl::calcFM", "Fm dump not written: " + why);
        };
    }
    const std::string record = m_fit.calcFM(m_page.options().fmIntegration, dump);
    if (!record.empty()) m_records.push_back({onlinerecord::recordTime(), record});
}

bool OnlineCycle::importResult(ZynImportModelInterface& model, const ResultRecorder::PendingResult& result) {
    const std::string& line = result.line;
    const NamedValueList& comments = result.comments;
    const OnlineIdentity& id = m_identification.identity();
    KvfFileImage& image = m_page.importer().image();
    image.records.clear();
    image.capabilities = static_cast<std::int32_t>(id.features);
    image.capabilities2 = static_cast<std::int32_t>(id.variant);
    image.deviceKind = KvfKindOnlineAnalyser;
    bool ok = false;
    m_linePresent = false;
    try {
        ok = m_page.importer().importResultLine(&model, line, comments, false);
    } catch (const YXOLiteException&) {
        ok = false;  // logged by the thrower
    }
    // A measurement of its time is stored already: this cycle would be lost without a word.
    if (ok && m_page.importer().resultLinePresent()) {
        m_linePresent = true;
        ok = false;
    }
    if (!ok) image.records.clear();
    return ok;
}

bool OnlineCycle::calcResults() {
    if (m_records.empty()) return false;
    const std::string line =
        onlinerecord::measurementLine(m_records, m_errorFlags, m_channel, m_link.unitType() == "brund", m_sampleTime);
    m_records.clear();
    // Comment fields the analyser's layout leaves undefined are not stored.
    std::erase_if(m_recorder.comments(), [](const CommentEntry& c) { return c.name == "UNDEF"; });
    // The line goes with the comments entered for it, also when it waits (without a database
    // too) or is set aside.
    m_recorder.add(ResultRecorder::PendingResult{line, onlinerecord::recordTime(), m_recorder.commentFields(), {}});
    m_recorder.commentsStored();
    const int storedBefore = m_storedCycles;
    storeWaiting();
    return m_storedCycles > storedBefore && m_recorder.pendingCount() == 0;
}

void OnlineCycle::storeWaiting() {
    CZynImportModelWithDlgParams* importModel = m_page.importModel();
    if (!importModel) return;
    ImportTransferFlag goAhead;
    // Whatever the import and its calculators do, the database is reserved again for the
    // running measurement (before the flag is cleared).
    struct Relock {
        CZynImportModelWithDlgParams* model;
        bool running;
        ~Relock() {
            if (model && running) (void)model->lockDB();
        }
    } relock{importModel, !m_stopped};
    try {
        (void)m_recorder.store(importModel);
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::ERR, "YXOControl::calcResults", std::string("Cannot store the measurement: ") + e.what());
    } catch (...) {
        ZYN_LOG(LoggerInterface::ERR, "YXOControl::calcResults", "Cannot store the measurement: unknown error");
    }
}

void OnlineCycle::markEvent(DataEvent& event) {
    const std::string type = event.getUnitType();
    if (type == "yxo" || type == "wz" || type == "brund") event.addHandledBy("YXOImporter");
}

void OnlineCycle::beforePublish(DataEvent& event) {
    m_page.importer().settleResultLines(true);
    ++m_storedCycles;
    event.setValue(kRatioKey, m_channel1FreePcRatio);
}

ResultRecorder::NotStored OnlineCycle::resultNotStored(const ResultRecorder::PendingResult& result,
                                                       ResultRecorder::RunOutcome outcome) {
    // A line not written leaves no trace in the times of the lines after it.
    m_page.importer().settleResultLines(false);
    if (outcome == ResultRecorder::RunOutcome::NotBegun) {
        // Once per busy period: the recorder tries again about once a second.
        if (!m_recorder.busy()) {
            ZYN_LOG(LoggerInterface::WARN, "YXOControl::calcResults",
                    "database busy, the measurement is stored once the file is free: " + result.line.substr(0, 40));
        }
        return ResultRecorder::NotStored::Waits;
    }
    if (m_linePresent) {
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::calcResults",
                "a measurement of its time is stored already, the cycle is set aside: " + result.line.substr(0, 40));
    }
    // The database refused it (a trigger, a read-only or full file, its time taken): it goes
    // to the refused-lines file, the cycles after it are stored.
    ++m_failedCycles;
    return ResultRecorder::NotStored::Refused;
}

void OnlineCycle::afterPublish(DataEvent& event) {
    m_channel1FreePcRatio = event.getValue(kRatioKey);
    if (const int code = event.outcome().errorCode; code != 0) {
        std::string text = m_recorder.errorText(code);
        if (text.empty()) text = "Error " + std::to_string(code);
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::calcResults", "Calculation error: " + text);
        platform::showMessage(text, platform::MessageIcon::Error);
    }
    checkAlarms(event);
}

OnlineCycle::AlarmFlags OnlineCycle::evaluateAlarms(const DataEvent& event) const {
    AlarmFlags flags;
    if (m_page.sessionName().empty() || m_link.unitType() == "brund") return flags;
    flags.alarm = event.outcome().alarm;
    if (event.getUnitType() == "wz") flags.freePcAlarm = event.outcome().freePcAlarm;
    return flags;
}

void OnlineCycle::checkAlarms(const DataEvent& event) {
    const AlarmFlags flags = evaluateAlarms(event);
    if (m_page.options().alarmConfirm && flags.alarm) (void)showAlert(kAlarmText);
    if (m_page.options().alarmConfirm && flags.freePcAlarm) (void)showAlert(kFreePcText);
}
