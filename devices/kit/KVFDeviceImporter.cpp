/*
 * Carries an instrument's parameters and records into an import model in two halves, first from
 * the device into the image shared with the dialogue, then from that image into the model, and
 * sends parameters back the other way. The halves must run in that order, since the second takes
 * whatever the image holds. These transfers run under a guard that lends the progress display and
 * the layout to the dialogue. Result lines sent during a measurement take a shorter way without a
 * connection, and their times stay provisional until they are settled as kept or rolled back.
 */
#include "devices/kit/KVFDeviceImporter.h"

#include "DBCommon/YXOLiteException.h"
#include "import/ExtParaArea.h"
#include "import/KvfParameterLists.h"
#include "import/KvfPostProcessing.h"
#include "import/KvfReader.h"

// Works on state the importer has only once, so two must not be alive together: the end of the
// inner one would take the progress display and the layouts from the outer. importFromDevice opens
// none itself; its two halves open theirs one after the other.
class CKVFDeviceImporter::Operation {
public:
    Operation(CKVFDeviceImporter& importer, FortschrittsanzeigeInterface* progress, const std::string& layout)
        : m_importer(importer) {
        m_importer.m_errorCode = 0;
        m_importer.m_device.setError(0);
        m_importer.m_progress = progress;
        m_importer.m_device.link().setProgress(progress);
        KvfParameterMemory& memory = m_importer.m_device.memory();
        memory.probeSchema = layout;
        memory.handheldSchema = layout;
    }
    // Runs on early returns and on a throw alike, so no pointer to the caller's progress display
    // is left behind. The error codes stay, for getError to be asked afterwards.
    ~Operation() {
        m_importer.m_progress = nullptr;
        m_importer.m_device.link().setProgress(nullptr);
        KvfParameterMemory& memory = m_importer.m_device.memory();
        memory.probeSchema.clear();
        memory.handheldSchema.clear();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    CKVFDeviceImporter& m_importer;
};

namespace {
[[noreturn]] void noTarget(const char* function) { YXO_THROW(function, "kein Datenziel angegeben"); }

// Firmware version and serial number as a file header gives them.
void identityFromHeader(KvfFileImage& image) {
    image.sversion = versionFromHeader(image.headerText);
    image.serial = serialFromHeader(image.headerText);
}
}  // namespace

CKVFDeviceImporter::CKVFDeviceImporter() {
    // The builder looks at the image and the memory when it is called, so it sees what the last
    // read left there, not the state at construction.
    setParameterListBuilder(
        [this](CKVFImporter& importer) { return buildFamilyParameterList(importer.image(), m_device.memory()); });
}

CKVFDeviceImporter::~CKVFDeviceImporter() = default;

// Passes the result through unchanged and takes over the dialogue's code only when it is not 0, so
// a step that reports none does not wipe a code set earlier.
bool CKVFDeviceImporter::adopt(bool result) {
    if (m_device.getError() != 0) m_errorCode = m_device.getError();
    return result;
}

bool CKVFDeviceImporter::importFromDevice(CZynDeviceInterface* device, ZynImportModelInterface* model, double since,
                                          int* written, int* total, FortschrittsanzeigeInterface* progress,
                                          const std::string& layout) {
    if (!model) noTarget("CKVFImporter::importFromDevice");
    return readMemory(device, since, progress, layout) && memoryIntoModel(model, since, written, total, progress, layout);
}

bool CKVFDeviceImporter::readMemory(CZynDeviceInterface* device, double since, FortschrittsanzeigeInterface* progress,
                                    const std::string& layout) {
    Operation operation(*this, progress, layout);
    if (!device || !adopt(device->execute(static_cast<CImporterInterface*>(&m_device)))) return false;
    identityFromHeader(m_image);
    // The kind must be known before the records are read, because their fields are decoded by it:
    // the same code can carry different values on another kind.
    determineDeviceKind(m_image);
    if (!adopt(device->execute(static_cast<CImporterInterface*>(&m_device), since))) {
        // A failed read keeps no record; say so rather than fail without a reason.
        if (m_errorCode == 0) m_errorCode = KvfErrorModelWrite;
        return false;
    }
    determineDeviceKind(m_image);
    return true;
}

bool CKVFDeviceImporter::memoryIntoModel(ZynImportModelInterface* model, double since, int* written, int* total,
                                         FortschrittsanzeigeInterface* progress, const std::string& layout) {
    Operation operation(*this, progress, layout);
    if (!model) noTarget("CKVFImporter::importFromDevice");
    const bool everything = since == -1.0;
    const double setTime = addParameterSetToModel(model, everything);
    // Only a full import goes on without a parameter set: with `since` -1.0 the records are still
    // written after a result of -1.0, otherwise the import ends here.
    if (setTime == -1.0 && !everything) return false;
    computeTotals(m_image);
    return exportDataToModel(model, setTime, everything, written, total);
}

bool CKVFDeviceImporter::importFromDevice(CZynDeviceInterface* device, ZynImportModelInterface* model,
                                          FortschrittsanzeigeInterface* progress, const std::string& layout) {
    if (!model) noTarget("CKVFImporter::importFromDevice");
    return readParameters(device, progress, layout) && parametersIntoModel(model, layout);
}

bool CKVFDeviceImporter::readParameters(CZynDeviceInterface* device, FortschrittsanzeigeInterface* progress,
                                        const std::string& layout) {
    Operation operation(*this, progress, layout);
    m_device.resetParametersForRead();
    m_image.settingsRead = false;
    if (!device || !adopt(device->execute(static_cast<CImporterInterface*>(&m_device)))) return false;
    identityFromHeader(m_image);
    determineDeviceKind(m_image);
    return true;
}

bool CKVFDeviceImporter::parametersIntoModel(ZynImportModelInterface* model, const std::string& layout) {
    Operation operation(*this, nullptr, layout);
    if (!model) noTarget("CKVFImporter::importFromDevice");
    return addParameterSetToModel(model, false) != -1.0;
}

bool CKVFDeviceImporter::importFromDeviceToModel(CZynDeviceInterface*, ZynImportModelInterface* model,
                                                 const std::string& line, double,
                                                 const std::map<std::string, Variant>& comments,
                                                 bool withoutParameterSet) {
    // The list built here lives until the call returns, which is as long as m_lineComments points
    // to it.
    return importResultLine(model, line, NamedValueList(comments.begin(), comments.end()), withoutParameterSet);
}

bool CKVFDeviceImporter::importResultLine(ZynImportModelInterface* model, const std::string& line,
                                          const NamedValueList& comments, bool withoutParameterSet) {
    m_errorCode = 0;
    m_linePresent = false;
    // Marked before the line takes a time, and only for the first line since the last settlement:
    // after three unsettled lines the mark still stands before the first, so a rollback takes back
    // all three.
    if (!m_beforeLines) m_beforeLines = LineState{m_device.reader().lineTimes().mark(), m_previousRecordTime};
    if (!m_device.addDataLine(line, 0.0, nullptr)) return false;
    determineDeviceKind(m_image);
    computeTotals(m_image);
    m_lineComments = &comments;
    // The line is done with either way: a refused one is tried again from its text, and must
    // not stand before the next line.
    struct Reset {
        const NamedValueList*& comments;
        std::vector<KVFRecord>& records;
        ~Reset() {
            comments = nullptr;
            records.clear();
        }
    } reset{m_lineComments, m_image.records};
    int written = 0;
    const bool result = exportDataToModel(model, withoutParameterSet ? 0.0 : getLastDataTime(), false, &written);
    if (!result && m_errorCode != errorCode(ImportError::Aborted)) m_errorCode = KvfErrorModelWrite;
    // A measurement of its time is stored already: the line is passed over.
    m_linePresent = result && written == 0;
    return result;
}

void CKVFDeviceImporter::settleResultLines(bool kept) {
    // Kept lines need only the mark dropped. With no line since the last settlement there is no
    // mark, and the call changes nothing.
    if (m_beforeLines && !kept) {
        m_device.reader().lineTimes().takeBack(m_beforeLines->times);
        m_previousRecordTime = m_beforeLines->previousRecordTime;
    }
    m_beforeLines.reset();
}

bool CKVFDeviceImporter::exportParameterToDevice(CZynDeviceInterface* device, ParameterModelInterface* source,
                                                 FortschrittsanzeigeInterface* progress, const std::string& layout,
                                                 const PSetInfo* info) {
    Operation operation(*this, progress, layout);
    if (!source) noTarget("CKVFImporter::exportParameterToDevice");
    KvfParameterMemory& memory = m_device.memory();
    m_device.resetParametersForRead();
    // Emptied first, so that the check after the read tells whether this read brought an image,
    // not an earlier one.
    memory.probeParameterImage.clear();
    memory.handheldParameterImage.clear();
    memory.transferMode = 1;
    struct Mode {
        KvfParameterMemory& memory;
        ~Mode() {
            memory.transferMode = 0;
            memory.setInfo = PSetInfo();
        }
    } mode{memory};
    if (!device || !adopt(device->execute(static_cast<CImporterInterface*>(&m_device)))) return false;
    initExtParaArea(m_image);
    readExtParaFromImage(m_image, memory);
    // The instrument's present parameters are the ground the new ones are written on, so nothing
    // is sent without them; one image of the two is enough to go on.
    if (memory.probeParameterImage.empty() && memory.handheldParameterImage.empty()) return false;
    if (info) memory.setInfo = *info;
    return adopt(device->execute(static_cast<CExporterInterface*>(&m_device), source));
}

std::string CKVFDeviceImporter::runDeviceQuery(CZynDeviceInterface* device, FortschrittsanzeigeInterface* progress) {
    m_errorCode = 0;
    std::string dump = m_device.runDeviceQuery(device, progress);
    // Called for the code alone: the dump is returned as it came, and a failure shows in getError.
    adopt(true);
    return dump;
}

bool CKVFDeviceImporter::runDeviceParaDump(const std::string& dump, CZynDeviceInterface* device,
                                           FortschrittsanzeigeInterface* progress) {
    m_errorCode = 0;
    return adopt(m_device.runDeviceParaDump(dump, device, progress));
}
