#pragma once
// The importer of the fish-tank monitor: it reads the monitor's serial number and writes it as
// the unit's parameter set, and writes one record line of a measuring period as a measurement
// with its raw-data row ("RawDataJXList"), its comments ("CommentJXList") and the link to the
// parameter set. The caller owns the import model's transaction; the importer never rolls back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "DBCommon/Variant.h"
#include "fishtank/JXCommands.h"
#include "import/ImporterInterfaces.h"

class ZynImportModelInterface;

class JXImporter : public CImporterInterface {
public:
    enum Error : int {
        ParameterSetNotWritten = 200000,
        NotAllowed = 200001,  // the go-ahead flag was not set
        RawDataNotWritten = 200003,
        FittingNotWritten = 200004,
        MeasurementNotWritten = 200005,
        NoSerialAnswer = 200006,
        CommentsNotWritten = 200014,
        MeasurementPresent = 200015,  // a measurement of the unit at that time is stored already
    };
    // `clock` gives the local time as an OLE date (the wall clock when empty).
    explicit JXImporter(std::function<double()> clock = {});
    ~JXImporter() override = default;

    // Reads the serial number over the device's connection and writes the parameter set.
    // A null model throws.
    bool importFromDevice(CZynDeviceInterface* device, ZynImportModelInterface* model);
    // Parses the line and writes the measurement at `time`, linked to the last parameter set
    // unless `withoutParameterSet`. The time difference to the record before counts from the
    // last record settled as kept.
    bool importFromDeviceToModel(CZynDeviceInterface* device, ZynImportModelInterface* model, const std::string& line,
                                 double time, const NamedValueList& comments, bool withoutParameterSet);
    // What was written since the last call was committed (`kept`) or rolled back. A record or a
    // parameter set rolled back leaves no trace: the next record's time difference and first-data
    // flag follow the records kept only. A record whose measurement was stored already counts
    // as kept.
    void settle(bool kept);
    double getLastDataTime() const { return m_lastParameterSetTime; }
    int getError() const { return m_error; }
    std::string getUnitName() const { return jxcmd::unitName(m_serial); }
    std::uint32_t serial() const { return m_serial; }
    // The serial number the control identified; a failed read keeps it.
    void setSerial(std::uint32_t serial) { m_serial = serial; }

    // --- CImporterInterface -------------------------------------------------------------------
    bool importParamsViaConnection(CConnectionInterface* connection) override;
    bool importDataViaConnection(CConnectionInterface*, double) override { return false; }
    bool addDataLine(const std::string& line, double time, const KommentarListe* comments) override;

    // The parameter set [serial] of the unit; its time, or -1.
    double writeParameterSet(ZynImportModelInterface* model);
    bool exportDataToModel(ZynImportModelInterface* model, double parameterSetTime);
    const jxcmd::ParsedRecord& record() const { return m_record; }

private:
    std::function<double()> m_clock;
    double m_lastParameterSetTime = 0.0;
    static constexpr double kNoRecord = 999999.0;
    double m_previousRecordTime = kNoRecord;  // of the records kept
    std::optional<double> m_unsettledRecordTime;  // what the records written since would make it
    int m_error = 0;
    NamedValueList m_comments;
    std::uint32_t m_serial = 0;
    double m_recordTime = 0.0;
    jxcmd::ParsedRecord m_record;
};
