/*
 * Turns the text line of a finished measurement into a raw-data row and stores it with its links
 * in one recorder run. The line is parsed before the run starts, so an unusable one never reaches
 * the database. Inside the run each step returns false to fail the whole import, and the run's
 * outcome is then reduced to stored, busy or refused.
 */
#include "tox/process/VqResultImport.h"

#include <cmath>

#include "DBCommon/Logger.h"
#include "DBCommon/SaturatingCast.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "devices/frame/ResultRecorder.h"
#include "import/KvfFileImage.h"
#include "import/KvfRawDataRows.h"
#include "model/DataEvent.h"
#include "model/ZynImportModel.h"
#include "tox/mapping/VeqtalMappingModel.h"
#include "tox/process/VqCommands.h"

namespace vqimport {
namespace {

// The value after " C<tag> " when it is a number.
bool readTime(const std::string& line, const std::string& tag, double& value) {
    // The tags carry a blank on both sides, so " C4 " cannot match inside " C40 ". Only the first
    // occurrence counts.
    const auto at = line.find(tag);
    if (at == std::string::npos) return false;
    char* end = nullptr;
    const std::string rest = line.substr(at + tag.size());
    value = std::strtod(rest.c_str(), &end);
    // Text that is no number leaves `end` at the start; "nan" and "inf" parse but are refused
    // here. `value` is overwritten even then, so callers must check the result first.
    return end != rest.c_str() && std::isfinite(value);
}

bool readEight(const std::string& line, const char* tag, std::array<double, 16>& target) {
    double values[8];
    if (!vqcmd::readNegatedGroup(line, tag, values)) return false;
    // Only the first 8 of the 16 slots are filled; a failed read leaves the target untouched.
    for (int i = 0; i < 8; ++i) target[static_cast<std::size_t>(i)] = values[i];
    return true;
}

}  // namespace

NamedValueList rawDataRow(const std::string& dataLine, double time) {
    KvfFileImage image;
    image.deviceKind = KvfKindLabAnalyser;
    KVFRecord r;
    r.datetime = time;
    if (!readEight(dataLine, " C4 ", r.channel)) return {};
    double t = 0.0;
    // The group is read only after its time parsed, and the time is kept only when both succeed.
    if (readTime(dataLine, " C37 ", t) && readEight(dataLine, " C7 ", r.f0det)) r.datetime_f0 = t;
    if (readTime(dataLine, " C38 ", t)) r.datetime_fm = t;
    if (readTime(dataLine, " C39 ", t) && readEight(dataLine, " C9 ", r.trans)) r.datetime_trans = t;
    // Must follow the C38 read: Fm values without a usable time of their own take the
    // measurement's time.
    if (readEight(dataLine, " C18 ", r.fm) && !std::isfinite(r.datetime_fm)) r.datetime_fm = time;
    double flags = 0.0;
    // `readTime` serves here for a plain number; a missing or negative one leaves the record's
    // default.
    if (readTime(dataLine, " C36 ", flags) && flags >= 0.0) r.hardwareerror = saturatingCast<std::int32_t>(flags);
    image.records.push_back(r);
    return buildAnalyserRawDataRow(image, 0);
}

Stored importMeasurement(ZynImportModelInterface& model, ResultRecorder& recorder, const std::string& analyserName,
                       const std::string& dataLine, double time, ParamSet& request, DeviceSettingInterface* vqSettings,
                       const NamedValueList& comments, double parameterSetTime) {
    const NamedValueList row = rawDataRow(dataLine, time);
    if (row.empty()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::calcResults", "Cannot import results: " + dataLine);
        return Stored::No;
    }
    const auto outcome = recorder.run(
        model, 1,
        [&] {
            if (!model.ensureUnit("mnd", analyserName)) return false;
            // Anything but 1 fails the run, so a second line for the same analyser and time is not
            // merged into the first.
            if (model.addMeasurement(analyserName, time, 0.0, true) != 1) return false;  // 2: one at that time exists
            if (!model.addData(analyserName, time, "RawDataMNDList", row)) return false;
            if (parameterSetTime > 0.0 && !model.addFitting(analyserName, time, parameterSetTime, std::string(), 0.0))
                return false;
            // Null fields are dropped, and with none left the comment list is not written at all.
            NamedValueList defined;
            for (const auto& field : comments)
                if (!field.second.isNull()) defined.push_back(field);
            if (!defined.empty() && !model.addComments(analyserName, time, "CommentMNDList", defined)) return false;
            VeqtalMappingModel mapping(analyserName, model.getConnection(), vqSettings);
            // Runs last, on the model's own connection, and its result decides the run.
            return mapping.mapMeasurement(time, request);
        },
        [](DataEvent& event) {
            if (event.getUnitType() == "mnd") event.addHandledBy("MNDImporter");
        });
    switch (outcome) {
        case ResultRecorder::RunOutcome::Published: return Stored::Yes;
        case ResultRecorder::RunOutcome::NotBegun: return Stored::Busy;
        // The lock is probed only after the commit failed, so the answer reflects that later
        // moment.
        case ResultRecorder::RunOutcome::CommitFailed:
            // A reader of another program keeps the commit out as a writer would.
            return SQLiteDBConnection::isLockedElsewhere(model.getDBName()) ? Stored::Busy : Stored::No;
        case ResultRecorder::RunOutcome::ImportFailed: break;
    }
    return Stored::No;
}

}  // namespace vqimport
