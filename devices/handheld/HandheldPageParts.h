#pragma once
// The parts of the handheld page: the settings file, the transfers with the document they write
// into, the measurement run and the window's model. The page owns them and ties them together
// with its timer, its port and its commands; they share what `HandheldPageCommon` holds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/frame/ResultRecorder.h"
#include "devices/handheld/HandheldCommands.h"
#include "devices/handheld/HandheldCycle.h"
#include "model/ModelSession.h"
#include "services/ImportTransferFlag.h"

class CKVFDeviceImporter;
class CZynImportModel;
class CZynImportModelWithDlgParams;
class DBConnection;
class DeviceLink;
class FortschrittsanzeigeInterface;
class ZynDeviceSetting;
class ZynImportModelInterface;
struct StartRequest;

// What the page needs of its window.
class CHandheldPageClientInterface {
public:
    virtual ~CHandheldPageClientInterface() = default;
    virtual void updateFromModel() = 0;
    // The comment entry before a measurement; false when cancelled.
    virtual bool runCommentDialog(DBConnection* database, const std::string& unitType,
                                  std::vector<CommentEntry>& fields) = 0;
    // A progress display for a transfer (null: none); kept until the next call with false. In
    // the parameters utility while it is open.
    virtual FortschrittsanzeigeInterface* showTransferProgress(bool show) = 0;
    // The "Parameters Utility" window shown, or closed.
    virtual void showParamUtility(bool show) = 0;
    // The file of a parameter dump ("*.bin"); "" when cancelled.
    virtual std::string askDumpFile(bool forSaving) = 0;
};

// What the parts of the page share: the line, the recorder, the family, the window, the step
// machine of the connected handheld, the importer of the transfers and the last message.
struct HandheldPageCommon {
    HandheldPageCommon(DeviceLink& line, ResultRecorder& results, const hhcmd::Family& kind);
    ~HandheldPageCommon();
    HandheldPageCommon(const HandheldPageCommon&) = delete;
    HandheldPageCommon& operator=(const HandheldPageCommon&) = delete;

    // Connected to a handheld of the page's family.
    bool isConnected() const;
    bool isMeasuring() const {
        return cycle->state() == HandheldCycle::State::MeasurementStart || cycle->state() == HandheldCycle::State::Measuring;
    }
    const HandheldStatus& status() const { return cycle->status(); }
    // Shows the text (0 error, 1 warning, else information), logs it and keeps it as the last one.
    void message(const std::string& text, int icon);
    void update() const;

    DeviceLink& link;
    ResultRecorder& recorder;
    const hhcmd::Family& family;
    CHandheldPageClientInterface* client = nullptr;
    std::unique_ptr<HandheldCycle> cycle;
    std::unique_ptr<CKVFDeviceImporter> importer;
    std::string lastMessage;
};

// The settings file ("wd.xml" / "gw.xml"): the port and the comments at the start.
class HandheldSettings {
public:
    explicit HandheldSettings(const hhcmd::Family& family);
    ~HandheldSettings();

    bool commentOnStart() const { return m_commentOnStart; }
    // Sets and stores "commentonmstart" (a failure is logged).
    void setCommentOnStart(bool on);
    // Stores the port as "COM" (never "DEMO"); the result of saving.
    bool rememberPort(const std::string& port);
    std::string storedPort();
    ZynDeviceSetting& file() { return *m_settings; }

private:
    void migrate();
    bool storeExternalParameter(const std::string& key, bool value);

    const hhcmd::Family& m_family;
    std::unique_ptr<ZynDeviceSetting> m_settings;
    bool m_commentOnStart = false;
};

// The transfers and the document they write into: the parameter import, the import of the
// stored data sets, the parameter utility's dumps, the go-ahead and the database lock of a
// transfer (a measurement holds them too).
class HandheldTransfers : public ZynModelSessionInterface {
public:
    // How long the readiness check waits for the hello's answer.
    static constexpr std::uint32_t kReadyWaitMs = 1000;

    HandheldTransfers(HandheldPageCommon& common, HandheldSettings& settings);
    ~HandheldTransfers() override;

    // --- ZynModelSessionInterface -------------------------------------------------------------
    std::string getSessionName() override { return m_databasePath; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // Follows the recorder's document (not while a transfer keeps its model).
    void attach();
    ZynImportModelInterface* importModel() const;
    DBConnection* connection() const;
    // Holds the go-ahead and the database while a transfer or measurement runs.
    void setBusy(bool on);
    bool isBusy() const { return m_busy; }
    bool isLockFailed() const { return m_lockFailed; }
    // The handheld answers its hello within the bounded wait.
    bool isReady();
    // The parameters into the database (before each measurement and by button 1014): 0, or the
    // code of the failure (also when the handheld is not connected).
    int runParameterImport();
    void importParameters();
    void importData();
    bool allData() const { return m_allData; }
    void setAllData(bool on) { m_allData = on; }
    // The number of data sets the last import of stored data wrote.
    int lastImportedCount() const { return m_lastImported; }
    void openParamUtility();
    // The instrument's parameter memory into a dump file, or a dump file into it.
    void transferDump(bool receive);
    bool isParamUtilityOpen() const { return m_paramUtilityOpen; }

private:
    std::string layoutText() const;
    void closeParamUtility();

    HandheldPageCommon& m_common;
    HandheldSettings& m_settings;
    std::unique_ptr<CZynImportModel> m_baseImportModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_importModel;
    std::string m_databasePath;
    bool m_busy = false;
    std::optional<ImportTransferFlag> m_transferFlag;  // set while a transfer runs
    bool m_lockFailed = false;
    bool m_allData = false;
    bool m_paramUtilityOpen = false;
    int m_lastImported = 0;
};

// The online measurement: its start (comments, readiness, parameter import), the measuring
// command, each result line stored in its own transaction, the stop.
class HandheldMeasurement : private ResultRecorder::Family {
public:
    HandheldMeasurement(HandheldPageCommon& common, HandheldSettings& settings, HandheldTransfers& transfers,
                        StartRequest& start);
    ~HandheldMeasurement();
    HandheldMeasurement(const HandheldMeasurement&) = delete;
    HandheldMeasurement& operator=(const HandheldMeasurement&) = delete;

    void start();
    // Also while a start imports the parameters: that start then goes no further.
    void stop();
    // The step machine's measuring states.
    void startTick();
    void measuringTick();

private:
    // The lines that wait, each in its own transaction with the views following; a running
    // measurement keeps the database reserved afterwards.
    void storeWaiting();

    // --- ResultRecorder::Family: the handheld's result lines, stored in batches -----------------
    ResultRecorder::Origin origin() const override { return ResultRecorder::originOf(m_common.link); }
    double lineTime(const std::string& line) const override;
    void markEvent(DataEvent& event) override;
    // The recorder's own tries store the way a measurement's line does.
    bool takeStoreRoad() override {
        storeWaiting();
        return true;
    }
    ResultRecorder::LineOutcome importLine(ZynImportModelInterface& model, const std::string& line,
                                           const NamedValueList& comments) override;
    void linesSettled(bool kept) override;

    HandheldPageCommon& m_common;
    HandheldSettings& m_settings;
    HandheldTransfers& m_transfers;
    StartRequest& m_start;
    bool m_starting = false;     // a start imports the parameters (the events run meanwhile)
    bool m_stopAsked = false;    // a stop came during it
};

// What the window shows of the page.
class HandheldPageView {
public:
    HandheldPageView(const HandheldPageCommon& common, const HandheldTransfers& transfers);

    std::string getTitle() const;
    std::string getStatusText() const;
    // The voltage with two places and the decimal sign of the program's language ("3,61" in
    // German); empty until the handheld was identified and read.
    std::string getBatteryText() const;
    std::string getClockText() const;
    std::string getDatasetsText() const;

private:
    const HandheldPageCommon& m_common;
    const HandheldTransfers& m_transfers;
};
