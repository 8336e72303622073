#pragma once
// The importer of an instrument: reads its parameters and stored records over the connection a
// device object lends, and writes them into an import model as the unit's parameter set,
// measurements, raw data and comments; writes parameter sets and dumps to the instrument.
//
// The file side (parameter set, records into the model) is CKVFImporter's; the instrument
// dialogue is KvfDeviceDialogue's, which works on the same image. The caller owns the import
// model's transaction.

#include <map>
#include <optional>
#include <string>

#include "DBCommon/Variant.h"
#include "import/ImporterInterfaces.h"
#include "import/KVFImporter.h"
#include "devices/kit/KvfDeviceDialogue.h"

class FortschrittsanzeigeInterface;
class ParameterModelInterface;
class PSetInfo;
class ZynImportModelInterface;

class CZynDeviceImportInterface {
public:
    virtual ~CZynDeviceImportInterface() = default;
    virtual bool importFromDevice(CZynDeviceInterface* device, ZynImportModelInterface* model, double since,
                                  int* written, int* total, FortschrittsanzeigeInterface* progress,
                                  const std::string& layout) = 0;
    virtual bool importFromDevice(CZynDeviceInterface* device, ZynImportModelInterface* model,
                                  FortschrittsanzeigeInterface* progress, const std::string& layout) = 0;
    virtual double getLastDataTime() const = 0;
    virtual bool importFromDeviceToModel(CZynDeviceInterface* device, ZynImportModelInterface* model,
                                         const std::string& line, double time,
                                         const std::map<std::string, Variant>& comments, bool withoutParameterSet) = 0;
    virtual bool exportParameterToDevice(CZynDeviceInterface* device, ParameterModelInterface* source,
                                         FortschrittsanzeigeInterface* progress, const std::string& layout,
                                         const PSetInfo* info) = 0;
    virtual int getError() const = 0;
    virtual std::string runDeviceQuery(CZynDeviceInterface* device, FortschrittsanzeigeInterface* progress) = 0;
    virtual bool runDeviceParaDump(const std::string& dump, CZynDeviceInterface* device,
                                   FortschrittsanzeigeInterface* progress) = 0;
};

class CKVFDeviceImporter : public CKVFImporter, public CZynDeviceImportInterface {
public:
    CKVFDeviceImporter();
    ~CKVFDeviceImporter() override;

    // Reads the parameters and the records stored after `since` (-1.0: all, written again where
    // they exist, the parameter set quietly) and writes them to the model. `layout` is the
    // parameter-memory layout of the unit ("" none). A null model throws.
    bool importFromDevice(CZynDeviceInterface* device, ZynImportModelInterface* model, double since, int* written,
                          int* total, FortschrittsanzeigeInterface* progress, const std::string& layout) override;
    // Reads the parameters only and writes them as a parameter set.
    bool importFromDevice(CZynDeviceInterface* device, ZynImportModelInterface* model,
                          FortschrittsanzeigeInterface* progress, const std::string& layout) override;
    // The two halves of each importFromDevice: the instrument's memory read, then written to the
    // model. A transfer into a database reads first, so that it holds the file only while it
    // writes, not while the instrument sends.
    bool readMemory(CZynDeviceInterface* device, double since, FortschrittsanzeigeInterface* progress,
                    const std::string& layout);
    bool memoryIntoModel(ZynImportModelInterface* model, double since, int* written, int* total,
                         FortschrittsanzeigeInterface* progress, const std::string& layout);
    bool readParameters(CZynDeviceInterface* device, FortschrittsanzeigeInterface* progress, const std::string& layout);
    bool parametersIntoModel(ZynImportModelInterface* model, const std::string& layout);
    double getLastDataTime() const override { return CKVFImporter::getLastDataTime(); }
    // One result line sent while measuring, written at once (with the parameter set of the last
    // import unless `withoutParameterSet`).
    bool importFromDeviceToModel(CZynDeviceInterface* device, ZynImportModelInterface* model, const std::string& line,
                                 double time, const std::map<std::string, Variant>& comments,
                                 bool withoutParameterSet) override;
    // One result line sent while measuring, written at once with the parameter set of the last
    // import and `comments` with it. A result line needs no connection. A line that reads but
    // whose rows the model refuses fails with KvfErrorModelWrite.
    bool importResultLine(ZynImportModelInterface* model, const std::string& line, const NamedValueList& comments,
                          bool withoutParameterSet = false);
    // The last result line imported wrote nothing: the model holds a measurement of the time it
    // got already.
    bool resultLinePresent() const { return m_linePresent; }
    // The result lines written since the last call were committed (`kept`) or rolled back. A
    // line rolled back leaves no trace: the times the next lines get (equal times 0.1 s
    // apart) and their time differences follow the lines kept only.
    void settleResultLines(bool kept);
    // Writes the parameter values of the source (a null source throws).
    bool exportParameterToDevice(CZynDeviceInterface* device, ParameterModelInterface* source,
                                 FortschrittsanzeigeInterface* progress, const std::string& layout,
                                 const PSetInfo* info) override;
    int getError() const override { return m_errorCode; }
    std::string runDeviceQuery(CZynDeviceInterface* device, FortschrittsanzeigeInterface* progress) override;
    bool runDeviceParaDump(const std::string& dump, CZynDeviceInterface* device,
                           FortschrittsanzeigeInterface* progress) override;

    // The instrument side, for device objects and dialogs that run its operations themselves.
    KvfDeviceDialogue& device() { return m_device; }
    // Why the last operation failed, for the log and the user.
    std::string lastFailure() const { return m_device.lastFailure(); }

private:
    // Sets the progress display and the layouts of one operation, and clears them at its end.
    class Operation;
    // The instrument side's code becomes the importer's.
    bool adopt(bool result);

    KvfDeviceDialogue m_device{&m_image};
    // Where the result lines stood before the first one not settled yet.
    struct LineState {
        ResultLineTimes::Mark times = 0;
        double previousRecordTime = NoRecordTime;
    };
    std::optional<LineState> m_beforeLines;
    bool m_linePresent = false;
};
