#pragma once
// The device side of the kvf importer: it reads an instrument's identity, parameters,
// parameter memory and stored records over a connection lent by a device object, and writes
// parameters and parameter dumps back. It keeps the image of the instrument (records, header,
// settings, classes, extended values) and the parameter memory between the operations, and
// reports the outcome of the last one as an error code.
//
// Before anything is written to an instrument the image is checked: it must read cleanly,
// fit the instrument's layout and belong to the instrument's serial number (a foreign image
// for an instrument with serial 0 or 1 only after the user agreed).

#include <cstdint>
#include <memory>
#include <string>

#include "import/ImporterInterfaces.h"
#include "model/ImportError.h"
#include "devices/kit/KvfDataMemoryReader.h"
#include "devices/kit/KvfDeviceLink.h"
#include "import/KvfFileImage.h"
#include "import/KvfParameterMemory.h"
#include "import/KvfReader.h"

class CParaDumpBuilder;
class CQELDataTransfer;
class FortschrittsanzeigeInterface;
class DataTable;

// Error codes of the device operations (the file read has its own in KvfReader.h).
inline constexpr int KvfErrorModelFailed = errorCode(ImportError::ModelWrite);
inline constexpr int KvfErrorParameterTimeout = errorCode(ImportError::ParameterTimeout);
inline constexpr int KvfErrorSerialMismatch = errorCode(ImportError::SerialMismatch);
inline constexpr int KvfErrorAlreadyInDatabase = errorCode(ImportError::AlreadyInDatabase);
inline constexpr int KvfErrorAborted = errorCode(ImportError::Aborted);
inline constexpr int KvfErrorParameterRead = errorCode(ImportError::ParameterRead);

class KvfDeviceDialogue : public CImporterInterface, public CExporterInterface {
public:
    // Works on the image of `shared` (the importer it belongs to), else on an image of its own.
    explicit KvfDeviceDialogue(KvfFileImage* shared = nullptr);
    ~KvfDeviceDialogue() override;
    KvfDeviceDialogue(const KvfDeviceDialogue&) = delete;
    KvfDeviceDialogue& operator=(const KvfDeviceDialogue&) = delete;

    // CImporterInterface
    bool importParamsViaConnection(CConnectionInterface* connection) override;
    bool importDataViaConnection(CConnectionInterface* connection, double since) override;
    bool addDataLine(const std::string& line, double time, const KommentarListe* comments) override;
    // CExporterInterface
    bool exportParamsViaConnection(CConnectionInterface* connection, ParameterModelInterface* source) override;

    // The values of a parameter table (columns "Name_CO_ParameterValue" and "Value") written
    // into the instrument through the probe layout and the extended parameter area; nothing is
    // sent when they change nothing. Needs the parameter read of the same instrument before.
    bool exportParameterValues(CConnectionInterface* connection, const std::string& unitType, const DataTable& values);

    // Parts of the parameter transfer.
    bool readParameterMemory(CConnectionInterface* connection);
    bool readHandheldParameterBlock(CConnectionInterface* connection);
    // The first parameters of an import: memory size, capabilities, firmware, flags, serial,
    // class names (false, with the failure, when a required one is missing); the LED DAC values.
    bool readIdentityParameters();
    bool readLedDacs();
    bool writeParameterBlock(CConnectionInterface* connection, const std::string& image, unsigned serial,
                             int progressOffset);
    // The image belongs to the instrument of this serial number.
    bool checkBlockSerial(unsigned serial, const std::string& image);
    bool waitForTransfer(CQELDataTransfer& transfer, int progressOffset);

    // The instrument's parameter memory as a dump (text lines for the probes and analysers,
    // a binary block for the handhelds); empty when it cannot be read.
    std::string runDeviceQuery(CZynDeviceInterface* device, FortschrittsanzeigeInterface* progress);
    // Writes the memory image inside a dump to the instrument after the checks of a write. A
    // dump that does not read cleanly is refused (KvfErrorUnknownFormat) before anything is sent.
    bool runDeviceParaDump(const std::string& dump, CZynDeviceInterface* device, FortschrittsanzeigeInterface* progress);
    // The parameter values an instrument read starts from.
    void resetParametersForRead();

    int getError() const { return m_errorCode; }
    void setError(int code) { m_errorCode = code; }
    // Why the last operation failed, for the log and the user; empty after success.
    const std::string& lastFailure() const { return m_failure; }

    KvfFileImage& image() { return m_image; }
    KvfParameterMemory& memory() { return m_memory; }
    KvfDeviceLink& link() { return m_link; }
    KvfDataMemoryReader& reader() { return m_reader; }
    // The dump builder; null leaves the dump text empty and no dump can be read.
    void setDumpBuilder(std::unique_ptr<CParaDumpBuilder> builder);

protected:
    // The unit type and the value table of a parameter source; null when it has none.
    virtual std::unique_ptr<DataTable> sourceValues(ParameterModelInterface* source, std::string& unitType);

    // One parameter: "134 n" answered by "135 n v"; the whole answer in `answer`.
    bool queryParameter(const instrcmd::Command& read, std::uint32_t timeoutMs, std::string& answer);
    // The third number of a parameter answer as a whole number.
    static bool parameterValue(const std::string& answer, std::int64_t& value);
    bool fail(int code, const std::string& why);
    // Before a write: the hello, the memory size (parameter 1) and the serial (parameter 9).
    bool identifyForWrite(CConnectionInterface* connection, unsigned& serial);
    // Why an image cannot be written into the memory the instrument announces ("170").
    std::string imageSizeMismatch(std::size_t imageSize);

    std::unique_ptr<KvfFileImage> m_ownImage;
    KvfFileImage& m_image;
    KvfParameterMemory m_memory;
    KvfDeviceLink m_link;
    KvfDataMemoryReader m_reader{m_image, m_link};
    std::unique_ptr<CParaDumpBuilder> m_dumpBuilder;
    int m_errorCode = 0;
    std::string m_failure;
};
