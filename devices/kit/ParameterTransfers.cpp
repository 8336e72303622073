/*
 * Moves parameters, dumps and stored records between an instrument and the program; the importer
 * does the exchange on a connection borrowed from the link. Both importInto() methods first
 * receive the data from the instrument and only then let the recorder run the import, in which the
 * importer fills the model. Single result lines take a shorter path through two free functions,
 * which sort the importer's result into an outcome or read the line's time.
 */
#include "devices/kit/ParameterTransfers.h"

#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/KvfDataMemoryReader.h"
#include "import/KVFParameterModel.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"

ResultRecorder::LineOutcome importResultLineWith(CKVFDeviceImporter& importer, ZynImportModelInterface& model,
                                                 const std::string& line, const NamedValueList& comments) {
    bool ok = false;
    try {
        ok = importer.importResultLine(&model, line, comments);
    } catch (const YXOLiteException&) {
        // An exception counts as a failed import; the importer's error code below then decides
        // which kind of failure it was.
        ok = false;
    }
    if (ok) return importer.resultLinePresent() ? ResultRecorder::LineOutcome::Present : ResultRecorder::LineOutcome::Stored;
    if (importer.getError() == KvfErrorModelWrite) {
        // The line will be offered again, so the records read from it must not stay behind in the
        // importer's image.
        importer.image().records.clear();
        return ResultRecorder::LineOutcome::WriteFailed;
    }
    // Not the line's fault: it waits for an import that may go ahead.
    if (importer.getError() == errorCode(ImportError::Aborted)) {
        importer.image().records.clear();
        return ResultRecorder::LineOutcome::Postponed;
    }
    return ResultRecorder::LineOutcome::Rejected;
}

double resultLineTime(CKVFDeviceImporter& importer, const std::string& line) {
    constexpr double kLastDate = 2957736.0;  // 1 January 9998
    KVFRecord record;
    if (!KvfDataMemoryReader::dataToSet(-1, line, record, importer.image().deviceKind)) return 0.0;
    // A date outside the range counts as none: 3000000.0 gives 0, and so does NaN, since both
    // comparisons fail for it. The last date itself is still accepted.
    return record.datetime > 0.0 && record.datetime <= kLastDate ? record.datetime : 0.0;
}

TransferCommand::TransferCommand(DeviceLink& link, CKVFDeviceImporter& importer) : m_link(link), m_importer(importer) {
    m_device.setHandle(link.connection());
}

// The destructor body runs before m_device is destroyed, so the device no longer holds the link's
// handle when it goes.
TransferCommand::~TransferCommand() { m_device.clearHandle(); }

// The fallback matters to ParameterCommand::importInto(), where 0 means success: a failure for
// which the importer gave no code must not look like one.
int TransferCommand::error() const { return m_importer.getError() ? m_importer.getError() : KvfErrorModelWrite; }

// --- parameters ----------------------------------------------------------------------------------

ParameterCommand::ParameterCommand(DeviceLink& link, CKVFDeviceImporter& importer, std::string layout)
    : TransferCommand(link, importer), m_layout(std::move(layout)) {}

int ParameterCommand::importInto(ZynImportModelInterface& model, ResultRecorder& recorder,
                                      FortschrittsanzeigeInterface* progress,
                                      const std::function<void(DataEvent&)>& onEvent) {
    // The instrument sends before the import begins: the file is held only while the set is written.
    if (!m_importer.readParameters(&m_device, progress, m_layout)) return error();
    const auto outcome = recorder.run(model, 1, [&] { return m_importer.parametersIntoModel(&model, m_layout); }, onEvent);
    switch (outcome) {
        case ResultRecorder::RunOutcome::Published: return 0;
        // The import function has not run in this case, so the importer has no code for it.
        case ResultRecorder::RunOutcome::NotBegun: return errorCode(ImportError::DatabaseBusy);
        default: return error();
    }
}

bool ParameterCommand::read(KVFParameterModel& parameters, FortschrittsanzeigeInterface* progress) {
    return m_importer.importFromDevice(&m_device, &parameters, progress, m_layout);
}

bool ParameterCommand::write(KVFParameterModel& parameters, FortschrittsanzeigeInterface* progress) {
    return m_importer.exportParameterToDevice(&m_device, &parameters, progress, m_layout, nullptr);
}

// --- dumps -----------------------------------------------------------------------------------------

std::string DumpCommand::receive(FortschrittsanzeigeInterface* progress) {
    return m_importer.runDeviceQuery(&m_device, progress);
}

bool DumpCommand::send(const std::string& dump, FortschrittsanzeigeInterface* progress) {
    return m_importer.runDeviceParaDump(dump, &m_device, progress);
}

// --- stored data -----------------------------------------------------------------------------------

MemoryCommand::MemoryCommand(DeviceLink& link, CKVFDeviceImporter& importer, std::string layout)
    : TransferCommand(link, importer), m_layout(std::move(layout)) {}

// When reading from the instrument fails, the recorder is not started and `written` keeps the
// caller's value, so the caller should set it beforehand. `since` limits both the reading and the
// import; `total` is only there because memoryIntoModel() asks for it.
ResultRecorder::RunOutcome MemoryCommand::importInto(ZynImportModelInterface& model, ResultRecorder& recorder,
                                                          double since, int& written,
                                                          FortschrittsanzeigeInterface* progress, int& publishError) {
    int total = 0;
    // The instrument sends before the import begins: the file is held only while the records are written.
    if (!m_importer.readMemory(&m_device, since, progress, m_layout)) return ResultRecorder::RunOutcome::ImportFailed;
    return recorder.run(model, 1 | 2, [&] {
        return m_importer.memoryIntoModel(&model, since, &written, &total, progress, m_layout);
    }, [&](DataEvent& event) {
        if (progress) event.setProgressDisplay(progress);
    }, &publishError);
}

bool MemoryCommand::deleteAll() {
    // Lines still waiting from an earlier exchange could be taken for the confirmation; if they
    // cannot be cleared, the delete command is not sent.
    if (!m_link.drainAnswers()) return false;
    const instrcmd::Command command = instrcmd::deleteDataMemory();
    (void)m_link.send(command.line);
    std::string line;
    // The loop relies on getAnswer() lowering the budget; it ends with the first line that is not
    // empty or when the budget is used up. The result of send() can be ignored, because only the
    // answer decides.
    std::uint32_t budget = 1000;
    while (line.empty() && budget > 0) m_link.getAnswer(line, budget);
    return instrcmd::isAnswerTo(line, command);
}
