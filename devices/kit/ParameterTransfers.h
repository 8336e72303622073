#pragma once
// The command objects of the device pages (probe, analysers, handhelds, the tox process): each
// lends the link's connection to the kvf device importer for its lifetime and runs one exchange
// with the instrument. Imports go the recorder's one road (reserve, import, commit, publish);
// the page adds the dialogs and messages.

#include <functional>
#include <string>

#include "devices/frame/ResultRecorder.h"
#include "devices/kit/ImportDevice.h"

class CKVFDeviceImporter;
class DataEvent;
class DeviceLink;
class FortschrittsanzeigeInterface;
class KVFParameterModel;
class ZynImportModelInterface;

// One result line into the model's open transaction through the importer: stored, rejected
// (garbled), a write the database refused (the line waits), or present (its time is stored
// already).
ResultRecorder::LineOutcome importResultLineWith(CKVFDeviceImporter& importer, ZynImportModelInterface& model,
                                                 const std::string& line, const NamedValueList& comments);
// The instrument's time (OLE date) in a result line, as the importer reads it; 0 when the line
// has none it can read.
double resultLineTime(CKVFDeviceImporter& importer, const std::string& line);

class TransferCommand {
public:
    TransferCommand(DeviceLink& link, CKVFDeviceImporter& importer);
    ~TransferCommand();
    TransferCommand(const TransferCommand&) = delete;
    TransferCommand& operator=(const TransferCommand&) = delete;
    // The importer's code of the last failure (the model's write failure when it gave none).
    int error() const;

protected:
    DeviceLink& m_link;
    CKVFDeviceImporter& m_importer;
    CZynKavrelscopeDevice m_device;
};

// Parameters: read into the database (before each measurement and by button 1014), read for
// editing, written back.
class ParameterCommand : public TransferCommand {
public:
    ParameterCommand(DeviceLink& link, CKVFDeviceImporter& importer, std::string layout);
    // 0, or the code of the failure (ImportError::DatabaseBusy: the database was held). `onEvent` sees the event
    // before it is published.
    int importInto(ZynImportModelInterface& model, ResultRecorder& recorder, FortschrittsanzeigeInterface* progress,
                   const std::function<void(DataEvent&)>& onEvent);
    bool read(KVFParameterModel& parameters, FortschrittsanzeigeInterface* progress = nullptr);
    bool write(KVFParameterModel& parameters, FortschrittsanzeigeInterface* progress);

private:
    std::string m_layout;
};

// Parameter dumps (".prm"): the instrument's dump read, or a dump written into it.
class DumpCommand : public TransferCommand {
public:
    using TransferCommand::TransferCommand;
    // The dump; "" on failure.
    std::string receive(FortschrittsanzeigeInterface* progress);
    bool send(const std::string& dump, FortschrittsanzeigeInterface* progress);
};

// The stored data: the records after `since` (-1: all) imported with the parameters.
class MemoryCommand : public TransferCommand {
public:
    MemoryCommand(DeviceLink& link, CKVFDeviceImporter& importer, std::string layout);
    ResultRecorder::RunOutcome importInto(ZynImportModelInterface& model, ResultRecorder& recorder, double since,
                                          int& written, FortschrittsanzeigeInterface* progress, int& publishError);
    // Deletes the instrument's data memory; true when it confirmed.
    bool deleteAll();

private:
    std::string m_layout;
};
