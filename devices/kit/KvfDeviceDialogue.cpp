/*
 * Drives an instrument's parameter transfers and keeps what was read in one image and one
 * parameter memory. A dump read or write borrows the transfer settings through a DumpOperation and
 * hands this object to the device to execute. A block write checks the serial number, moves the
 * block, drops the stored records, restarts the instrument and ends with a hello. waitForTransfer
 * pumps both reads and writes and turns a cancel, a lost line or a stall into an error code.
 * Record reading and result lines are passed on to m_reader.
 */
#include "devices/kit/KvfDeviceDialogue.h"

#include <chrono>
#include <thread>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/DataTransfer.h"
#include "import/ExtParaArea.h"
#include "import/KvfReader.h"
#include "model/ParameterModelInterface.h"
#include "parameters/NumberText.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParaDumpFile.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ImportTransferFlag.h"
#include "services/ZynLanguageFormatter.h"

namespace {
constexpr std::uint32_t kForeignImageQuestion = 40960;
constexpr int kDone = 10000;
}  // namespace

// m_ownImage is declared before m_image and so is built first, which lets m_image refer to it when
// no shared image is given. A shared image must outlive this object, since m_image and m_reader
// keep only references.
KvfDeviceDialogue::KvfDeviceDialogue(KvfFileImage* shared)
    : m_ownImage(shared ? nullptr : std::make_unique<KvfFileImage>()),
      m_image(shared ? *shared : *m_ownImage),
      m_dumpBuilder(std::make_unique<CParaDumpBuilder>()) {}
// Defined here because the header only forward-declares CParaDumpBuilder, and unique_ptr needs the
// full type to delete it.
KvfDeviceDialogue::~KvfDeviceDialogue() = default;

void KvfDeviceDialogue::setDumpBuilder(std::unique_ptr<CParaDumpBuilder> builder) { m_dumpBuilder = std::move(builder); }

bool KvfDeviceDialogue::fail(int code, const std::string& why) {
    // Code 0 replaces the text but leaves the error code as it was, so an inner step can give its
    // reason while its caller picks the code.
    if (code != 0) m_errorCode = code;
    m_failure = why;
    ZYN_LOG(LoggerInterface::WARN, "CKVFImporter", why);
    return false;
}

bool KvfDeviceDialogue::importDataViaConnection(CConnectionInterface* connection, double since) {
    m_failure.clear();
    bool ok = m_reader.importDataViaConnection(connection, since);
    // The reader keeps its own failure text; it is copied so that lastFailure() answers for record
    // reads too.
    if (!ok) m_failure = m_reader.lastFailure();
    return ok;
}

bool KvfDeviceDialogue::addDataLine(const std::string& line, double time, const KommentarListe*) {
    return m_reader.addDataLine(line, time);
}

bool KvfDeviceDialogue::queryParameter(const instrcmd::Command& read, std::uint32_t timeoutMs, std::string& answer) {
    return m_link.queryDevice(read, answer, timeoutMs);
}

bool KvfDeviceDialogue::parameterValue(const std::string& answer, std::int64_t& value) {
    std::size_t pos = 0;
    std::string_view token;
    // Walks over three tokens parted by spaces, so "135 9 1234" gives 1234. With fewer than three,
    // pos becomes npos and the next search fails, which returns false.
    for (int i = 0; i < 3; ++i) {
        pos = answer.find_first_not_of(' ', pos);
        if (pos == std::string::npos) return false;
        std::size_t end = answer.find(' ', pos);
        token = std::string_view(answer).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end;
    }
    return numtext::parseInteger(token, value);
}

bool KvfDeviceDialogue::waitForTransfer(CQELDataTransfer& transfer, int offset) {
    const LineClock& clock = m_link.clock();
    // Marks the last change of position, not the start of the transfer: a long transfer may go on
    // as long as p changes within transferStallMs.
    std::uint32_t start = clock.now();
    int last = 0;
    FortschrittsanzeigeInterface* progress = m_link.progress();
    transfer.setPause(m_link.timeouts().transferPause);
    for (;;) {
        const int p = transfer.step();
        // Completion comes first: a transfer whose last step finished counts as done even if the
        // user cancelled during it.
        if (p == kDone) return true;
        if (!ImportTransferFlag::isSet()) return fail(KvfErrorAborted, "Parameterübertragung abgebrochen");
        if (m_link.lineLost()) return fail(KvfErrorParameterRead, "Parameterübertragung: Verbindung verloren");
        // A transfer that ended without its data makes no more progress.
        if (!transfer.isActive() || platform::ticksSince(start, clock.now()) >= m_link.timeouts().transferStallMs)
            return fail(KvfErrorParameterTimeout, "Parameterübertragung ohne Fortschritt bei " + std::to_string(p));
        if (progress) progress->setPos(offset + p);
        if (p != last) {
            start = clock.now();
            last = p;
        } else if (clock.idle) {
            clock.idle();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

bool KvfDeviceDialogue::checkBlockSerial(unsigned serial, const std::string& image) {
    // Serial 70000 is compared as 70000 & 0xFFFF = 4464, so an image holding 4464 is accepted for
    // it.
    const unsigned own = serialOfImage(image, m_memory.paraDumpFormat);
    // The image keeps 16 bits of the serial number; a Gowrin's runs above them.
    if (own == (serial & 0xFFFFu)) return true;
    if (serial != 0 && serial != 1) return false;
    // An instrument without a serial number of its own: only the user can tell.
    std::string text;
    // A missing text must not suppress the question, so a plain one with both numbers takes its
    // place.
    try {
        text = ProgressTexts::fillCounters(ZynLanguageFormatter::getInstance()->getString(kForeignImageQuestion), own, serial);
    } catch (const YXOLiteException&) {
        text = "Serial " + std::to_string(own) + " / " + std::to_string(serial) + "?";
    }
    return platform::showMessage(text, platform::MessageIcon::Warning, platform::MessageButtons::YesNo) ==
           platform::MessageAnswer::Yes;
}

bool KvfDeviceDialogue::writeParameterBlock(CConnectionInterface* connection, const std::string& image, unsigned serial,
                                            int offset) {
    if (!checkBlockSerial(serial, image))
        return fail(KvfErrorSerialMismatch, "Parameterabbild der Seriennummer " +
                                                std::to_string(serialOfImage(image, m_memory.paraDumpFormat)) +
                                                ", Gerät " + std::to_string(serial));
    bool result = false;
    {
        // The adapter and the transfer end with this block, before prepareTransfer puts a new line
        // protocol on the same connection.
        CConnectionAdapter adapter(connection);
        CQELDataTransfer transfer;
        transfer.setClock(m_link.clock());
        transfer.setData(reinterpret_cast<const unsigned char*>(image.data()), static_cast<int>(image.size()));
        transfer.setTransferType(static_cast<unsigned>(m_memory.transferType));
        transfer.startWrite(&adapter);
        result = waitForTransfer(transfer, offset);
    }
    // The records are dropped whether or not the transfer succeeded; only a refused serial number
    // leaves them.
    m_image.records.clear();
    if (!m_link.prepareTransfer(connection)) return false;
    // Restart the instrument on its new parameters, also after a failed transfer.
    m_link.sendCommand(instrcmd::restart().line);
    m_link.readAnswer(m_link.timeouts().answerMs);
    // The hello's answer may come after lines still on their way: the restart's answer, or
    // the late acknowledgement of a line the transfer sent again.
    std::string hello;
    // The query stands before result so that the hello goes out after a failed transfer too; true
    // needs both.
    return m_link.queryDevice(instrcmd::hello(), hello, m_link.timeouts().answerMs) && result;
}

std::unique_ptr<DataTable> KvfDeviceDialogue::sourceValues(ParameterModelInterface* source, std::string& unitType) {
    unitType = source->getCoUnitName();
    try {
        return source->getDaObParameterValueList("", 0);
    } catch (const YXOLiteException& e) {
        fail(0, std::string("Parameterwerte nicht lesbar: ") + e.what());
        return nullptr;
    }
}

void KvfDeviceDialogue::resetParametersForRead() {
    // Only the image goes back to starting values; the parameter memory and its layouts are kept.
    m_image.records.clear();
    m_image.dataflags = 0;
    m_image.capabilities = 0;
    m_image.deviceKind = KvfKindUnknown;
    m_image.global_corrfac = 1.0;
    m_image.salinity = 0.0;
    m_image.calibrationdate.clear();
    m_image.sampletemp_offset = 0;
    m_image.wavelength_led = KvfImageSettings::DefaultWavelengths;
    m_image.profilesLoaded = false;
    m_image.cellfactor_class.fill(1.0);
    resetExtParaDefaults(m_image);
}

namespace {
// Saves the transfer settings of a dump operation and gives them back at its end.
class DumpOperation {
public:
    DumpOperation(KvfParameterMemory& memory, KvfDeviceLink& link, FortschrittsanzeigeInterface* progress)
        : m_memory(memory), m_link(link), m_transferType(memory.transferType) {
        memory.transferType = 0;
        link.setProgress(progress);
        // A layout without entries: the whole memory is moved, nothing is converted.
        memory.probeSchema = "\r\n";
        memory.handheldSchema = "\r\n";
    }
    ~DumpOperation() {
        m_link.setProgress(nullptr);
        // The layouts are left empty rather than put back, so readParameterMemory refuses until a
        // layout is set again.
        m_memory.probeSchema.clear();
        m_memory.handheldSchema.clear();
        m_memory.transferType = m_transferType;
    }
    DumpOperation(const DumpOperation&) = delete;
    DumpOperation& operator=(const DumpOperation&) = delete;

private:
    KvfParameterMemory& m_memory;
    KvfDeviceLink& m_link;
    std::int32_t m_transferType;
};
}  // namespace

std::string KvfDeviceDialogue::runDeviceQuery(CZynDeviceInterface* device, FortschrittsanzeigeInterface* progress) {
    m_errorCode = 0;
    DumpOperation operation(m_memory, m_link, progress);
    if (device && device->execute(static_cast<CImporterInterface*>(this))) return m_memory.paraDumpText;
    return {};
}

bool KvfDeviceDialogue::runDeviceParaDump(const std::string& dump, CZynDeviceInterface* device,
                                          FortschrittsanzeigeInterface* progress) {
    m_errorCode = 0;
    m_failure.clear();
    DumpOperation operation(m_memory, m_link, progress);
    m_memory.paraDumpFormat = -1;
    m_memory.paraDumpText.clear();
    // Without a builder the text stays empty, and exportParamsViaConnection then returns false for
    // a null source.
    if (m_dumpBuilder) {
        ParaDumpContent content = readParaDump(dump);
        if (!content.ok()) return fail(KvfErrorUnknownFormat, "Parameterdump fehlerhaft: " + content.error);
        m_memory.paraDumpText = std::move(content.data);
        m_memory.paraDumpFormat = content.format;
    }
    if (progress) {
        progress->setRange(10000, 0);
        progress->setStep(8);
        progress->setStepText(6, 0, 0);
    }
    bool result = device && device->execute(static_cast<CExporterInterface*>(this), nullptr);
    // With the text gone, a later export without a source cannot write this dump a second time.
    m_memory.paraDumpText.clear();
    return result;
}
