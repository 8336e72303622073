#include "import/KVFImporter.h"

#include <cmath>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "import/KvfParameterLists.h"
#include "import/KvfPostProcessing.h"
#include "import/KvfRawDataRows.h"
#include "import/KvfReader.h"

namespace {

// Clears the members that are valid only while a file is imported, however the import ends.
class FileImportScope {
public:
    FileImportScope(std::string& fileName, FortschrittsanzeigeInterface*& progress)
        : m_fileName(fileName), m_progress(progress) {}
    ~FileImportScope() {
        m_fileName.clear();
        m_progress = nullptr;
    }
    FileImportScope(const FileImportScope&) = delete;
    FileImportScope& operator=(const FileImportScope&) = delete;

private:
    std::string& m_fileName;
    FortschrittsanzeigeInterface*& m_progress;
};

void logImportFault(const std::string& what) {
    ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::importFromFile", what);
}

}  // namespace

// A file carries no parameter memory: the family's lists of the image's own values.
CKVFImporter::CKVFImporter()
    : m_parameterListBuilder([](CKVFImporter& importer) {
          return buildFamilyParameterList(importer.image(), KvfParameterMemory{});
      }) {}

CKVFImporter::~CKVFImporter() = default;

std::string CKVFImporter::missingList(const KvfUnitFamily& family) {
    SQLiteDBFacade* facade = SQLiteDBFacade::getInstance();
    for (std::string_view list : {family.rawDataList, family.commentList}) {
        if (!facade->hasList(std::string(list))) return std::string(list);
    }
    return std::string();
}

bool CKVFImporter::importFromFile(std::string path, ZynImportModelInterface* model,
                                  FortschrittsanzeigeInterface* progress) {
    m_image.settingsRead = false;
    setError(ImportError::None);
    m_progress = progress;
    FileImportScope scope(m_fileName, m_progress);
    m_fileName = kvfFileBaseName(path);

    // The file is read into a copy: a refused file leaves the image as it was.
    KvfFileImage image = m_image;
    const KvfReadResult read = readKvfFile(path, image);
    if (!read.ok()) {
        setError(read.errorCode);
        logImportFault((read.errorCode == ImportError::CannotOpen
                            ? "Fileimportfehler (Datei kann nicht geöffnet werden):\t"
                            : "Fileimportfehler (unbekanntes Datenformat):\t") +
                       path + "\n" + read.message);
        return false;
    }
    // A time that is no number cannot identify a measurement: the file is refused as garbled.
    for (int i = 0; i < image.recordCount(); ++i) {
        if (!std::isfinite(image.records[static_cast<std::size_t>(i)].datetime)) {
            setError(ImportError::UnknownFormat);
            logImportFault("Fileimportfehler (unbekanntes Datenformat):\t" + path + "\nDatensatz " +
                           std::to_string(i + 1) + " hat keine gültige Zeit");
            return false;
        }
    }
    m_image = std::move(image);
    m_transferCounter = 0;
    spreadEqualTimes(m_image);

    // A family whose lists the database cannot write is refused before anything is written.
    const std::string missing = missingList(kvfUnitFamily(m_image));
    if (!missing.empty()) {
        setError(ImportError::ModelWrite);
        logImportFault("Fileimportfehler (keine Datenliste '" + missing + "' für Unit-Typ '" +
                       std::string(kvfUnitFamily(m_image).unitTypeCode) + "'):\t" + path);
        return false;
    }

    const double setTime = addParameterSetToModel(model, false);
    const bool written = setTime != -1.0 && exportDataToModel(model, setTime, false);
    if (!written && m_errorCode != ImportError::Aborted) {
        const int cause = m_errorCode;
        setError(ImportError::ModelWrite);
        logImportFault("Fileimportfehler (exportDataToModel):\t" + path +
                       (cause ? "\nFehlercode " + std::to_string(cause) : std::string()));
    }
    return m_errorCode == 0;
}
