#pragma once
// The importer of instrument data: reads a kvf file into its image and writes the image to an
// import model as the unit's parameter set, measurements, raw-data rows and comments.
//
// The caller owns the import model's transaction: it begins before importFromFile and commits
// (and sends the event) or rolls back afterwards. The importer only adds rows.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "DBCommon/Variant.h"
#include "import/KvfFileImage.h"
#include "import/ParameterSetInfo.h"
#include "model/ImportError.h"

class FortschrittsanzeigeInterface;
class ZynImportModelInterface;
struct KvfUnitFamily;

// The name the device side still uses for ImportError::ModelWrite.
inline constexpr int KvfErrorModelWrite = errorCode(ImportError::ModelWrite);

class CZynFileImportInterface {
public:
    virtual ~CZynFileImportInterface() = default;
    [[nodiscard]] virtual bool importFromFile(std::string path, ZynImportModelInterface* model,
                                              FortschrittsanzeigeInterface* progress) = 0;
    // The outcome of the last operation: an ImportError's code, 0 for success.
    virtual int getError() const = 0;
};

class CKVFImporter : public CZynFileImportInterface {
public:
    // previousRecordTime and time differences: no record before.
    static constexpr double NoRecordTime = 999999.0;

    // The values of the image's parameter set, in the order they are written. The builder may
    // change the image (the family's lists complete it as a side effect).
    using ParameterListBuilder = std::function<NamedValueList(CKVFImporter&)>;

    CKVFImporter();
    ~CKVFImporter() override;
    CKVFImporter(const CKVFImporter&) = delete;
    CKVFImporter& operator=(const CKVFImporter&) = delete;

    // Reads the file and writes it to the model inside the caller's import run. False with
    // getError: CannotOpen, UnknownFormat (nothing written), ModelWrite, or Aborted when the
    // transfer flag was cleared. Exceptions of the model pass.
    [[nodiscard]] bool importFromFile(std::string path, ZynImportModelInterface* model,
                                      FortschrittsanzeigeInterface* progress) override;
    int getError() const override { return m_errorCode; }

    // Registers the unit and writes the image's parameter set; its time, or -1 on failure.
    double addParameterSetToModel(ZynImportModelInterface* model, bool quiet);
    double getLastDataTime() const { return m_lastDataTime; }
    std::string getUnitName() const;
    bool ensureUnit(const std::string& unitName, ZynImportModelInterface* model);

    // One measurement, raw-data row and fitting per record, the import's comments with the
    // first record written. `setTime` <= 0: no fittings. `force` writes existing measurements
    // again and passes over single failures. `written`: the measurements newly stored; `total`:
    // the records. Never begins, commits or rolls back.
    bool exportDataToModel(ZynImportModelInterface* model, double setTime, bool force, int* written = nullptr,
                           int* total = nullptr);

    // Replaces the builder of the parameter list (the default builds the family's lists).
    void setParameterListBuilder(ParameterListBuilder builder) { m_parameterListBuilder = std::move(builder); }

    KvfFileImage& image() { return m_image; }
    const KvfFileImage& image() const { return m_image; }

    // The comment fields written with the first record when neither a file name nor a file
    // comment is there.
    void setCommentFields(std::map<std::string, Variant> fields) { m_commentFields = std::move(fields); }
    const std::map<std::string, Variant>& getCommentFields() const { return m_commentFields; }

    double getPreviousRecordTime() const { return m_previousRecordTime; }
    // The name of the file being imported; empty outside importFromFile.
    const std::string& getFileName() const { return m_fileName; }
    std::int32_t getTransferCounter() const { return m_transferCounter; }
    PSetInfo& setInfo() { return m_setInfo; }

protected:
    void setError(ImportError error) { m_errorCode = errorCode(error); }
    // The name of a list of the family that the database cannot write, else empty.
    static std::string missingList(const KvfUnitFamily& family);

    KvfFileImage m_image;
    int m_errorCode = 0;
    double m_previousRecordTime = NoRecordTime;
    double m_lastDataTime = -1.0;
    std::string m_fileName;
    FortschrittsanzeigeInterface* m_progress = nullptr;
    std::map<std::string, Variant> m_commentFields;
    const NamedValueList* m_lineComments = nullptr;  // the comments of the result line being written
    std::int32_t m_transferCounter = 0;
    PSetInfo m_setInfo;  // the set last written to an instrument
    ParameterListBuilder m_parameterListBuilder;
};
