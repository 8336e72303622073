#pragma once
// The document of one open database file (".qdb"): it owns the measurement model of the
// file, loads the unit and time range that the user selected, keeps the window title with
// the unit, takes part in the data-change events of its file as a session, tells its views
// of every change, imports instrument data files, and runs the commands of the data menus.
// A device data file is never opened as a document: the shell hands it to the import of
// the active document.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/DocumentShell.h"
#include "fishtank/JXMonitor.h"
#include "model/ModelSession.h"
#include "model/RecalcDataInterface.h"
#include "model/ZynModelInterface.h"
#include "platform/Document.h"
#include "services/MacroManagerInterface.h"
#include "views/ViewInterface.h"

class CKVFImporter;
class CZynController;
class CZynImportModel;
class CZynModel;
class DataEvent;
class DataTable;
class DepthFilter;
class KommentarFeld;
class SQLiteDBConnection;
class ZynImportModelInterface;

class CZyntharDoc : public platform::Document,
                    public CZynModelObserverInterface,
                    public CZynMFCDocInterface,
                    public CRecalcDataInterface,
                    public JXObserverModelInterface,
                    public UnitMacroProcessorInterface {
public:
    // Commands of the document.
    enum Command : platform::CommandId {
        SelectData = 32771,
        ImportKvfFile = 33102,
        ImportWdFile = 33106,
        DocumentReady = 33247,
        SummaryView = 33249,
        SelectAllData = 33250,
        SelectLastDay = 33251,
        SelectLastWeek = 33252,
        SelectLastMonth = 33253,
        SelectLastYear = 33254,
        RunSqlScript = 33255,
        AutoUpdate = 33258,
        CommentFields = 1825,
        ExportKml = 33342,
        ExportVqProtocol = 33374,
        AsciiExportFirst = 33112,
        AsciiExportLast = 33131,
        RecalcCurrentParameters = 33288,
        DataRefit = 33289,
        RestoreOriginalParameters = 33290,
        SaveDataToDatabase = 33340,
        First = 33238,
        Back = 33239,
        Forward = 33240,
        Last = 33241,
        Interval6Hours = 33242,
        Interval1Day = 33243,
        Interval1Week = 33244,
        PreviousMeasurement = 33245,
        NextMeasurement = 33246,
        AccF8 = 33337,
        StartMeasurement = 1828,
        StartMeasurement2 = 33367,
        StopMeasurement = 33256,
        StopMeasurement2 = 1829,
        FishTankStopFirst = 33641,
        FishTankStopLast = 33643,
        DeleteData = 33480,
        DepthFilterCommand = 408,
        Interval1Hour = 33302,
        FishTankView = 33674,
        AlarmDisplayView = 33675,
    };
    // Range codes of selectDataForUnit.
    enum Range : int { AllData = 0, LastDay, LastWeek, LastMonth, LastYear };

    // Without an environment the document has no dialogs and no main frame to ask.
    CZyntharDoc();
    // `environment` outlives the document.
    explicit CZyntharDoc(const DocumentEnvironment& environment);
    ~CZyntharDoc() override;

    // What the program handed the document.
    const DocumentShellHooks& documentShellHooks() const { return m_environment->shell; }
    DocumentDialogsInterface* documentDialogs() const { return m_environment->dialogs; }

    // --- framework entry points -----------------------------------------------------------
    // File, New: a new database file chosen by the user, created from the script.
    bool onNewDocument() override;
    bool onOpenDocument(const std::string& path) override;
    void setPathName(const std::string& path) override;
    void setTitle(const std::string& title) override;
    bool canCloseFrame(int viewType, bool lastView) override;

    // Replaces model and controller by new ones.
    virtual void resetModel();

    // --- CZynMFCDocInterface ----------------------------------------------------------------
    CZynModelInterface* getModel() override;
    CZynControllerInterface* getController() override;
    platform::Document& getDocument() override { return *this; }
    ZynDocSessionInterface* getDocSession() override;
    std::vector<CZynDocViewInterface*> getViews() override { return m_views; }
    void addView(CZynDocViewInterface* view) override;
    void removeView(CZynDocViewInterface* view) override;
    void updateAllViews(const CViewUpdateHint* hint) override;
    bool isSummaryFlag() override { return m_summaryFlag; }
    void setSummaryUnit(const std::string& unitName) override { m_summaryUnit = unitName; }
    std::string getPathText() override { return m_pathText; }

    // The model's notification after every load (true when the unit type changed).
    void modelChanged(int hint) override { onModelChanged(hint != 0); }
    void onModelChanged(bool unitTypeChanged);

    // --- the fish-tank monitor's views: each new state goes to the first fish-tank view and the
    // first alarm view that registered -------------------------------------------------------
    void addClient(JXObserverClientInterface* client) override { m_jxObservers.addClient(client); }
    void removeClient(JXObserverClientInterface* client) override { m_jxObservers.removeClient(client); }
    void notifyClients(const JXMonitorState& state) override { m_jxObservers.notifyClients(state); }
    void sendLastState(JXObserverClientInterface* client) override { m_jxObservers.sendLastState(client); }
    // Window > "Fish Tank" (5) or "Alarmdisplay" (6): activates the open view of that kind or
    // opens one.
    void openMonitorView(int viewType);

    // --- data selection ---------------------------------------------------------------------
    // The selection on opening a database: from the ini store, else the only unit of the
    // configured type, for the day of its newest measurement. True with a main window and a model.
    bool loadSelectedData();
    // Loads the unit for a period ending at the midnight after its newest measurement.
    void selectDataForUnit(int range, const std::string& unitName);
    std::string getSummaryUnit() const { return m_summaryUnit; }

    // --- the session ---------------------------------------------------------------------------
    // The handling of a data-change event of the document's file.
    void reload(DataEvent* event);
    // Loads the event's unit and range (not stored).
    bool loadEventData(DataEvent event);
    // Moves the range with live data so that the newest data lie at three quarters of it.
    bool followLiveData(DataEvent event);
    // Updates every view with the hint "*" (every view rebuilds its columns).
    void refreshAllViews();
    bool getAutoUpdate() const { return m_autoUpdate; }
    void setAutoUpdate(bool on) { m_autoUpdate = on; }
    bool isTransferRunning();
    bool ensureDataLoaded();
    std::string getTitleText() const { return m_baseTitle; }
    void setTitleText(const std::string& title);
    // Whether the title names the model's unit: not while the unit type changed and no view
    // shows the unit any more (until the model changes or the unit type comes back).
    void showUnitInTitle(bool shown);
    bool isOnlineDocument();

    // --- imports ---------------------------------------------------------------------------------
    // A device data file into `target` (the active document); without a document of this
    // class the user is told to open a database first.
    static void importDeviceFile(platform::Document* target, const std::string& path);
    // Imports the kvf files in order, each in one reservation and savepoint of the database.
    void OnFileImportKvf(const std::vector<std::string>& paths);
    // Command 33106: Wendrik files chosen by the user, imported in order like kvf files.
    void OnFileImportWd();

    // --- commands ------------------------------------------------------------------------------
    void OnSelectData();
    void OnImportKvfFile();
    void OnDocumentReady();
    void OnSummaryView();
    void OnSelectPeriod(int range);
    void OnRunSqlScript();
    void OnAutoUpdate() { m_autoUpdate = !m_autoUpdate; }

    // --- comments ---------------------------------------------------------------------------
    // "Comment Fields": the comment fields of the document's unit type.
    void OnCommentFields();
    // The comments of the measurement at `time`, written after the dialog to it or to all
    // marked measurements.
    void editCommentsFor(double time) override;
    static std::string getCommentListNameFor(const std::string& unitType);
    // The loaded comment list of the unit for one time (to 0) or a range; null on failure.
    std::unique_ptr<DataTable> getCommentDaObFor(double from, double to);
    static bool readCommentFields(const DataTable* list, std::vector<KommentarFeld>& fields);
    static bool writeCommentFields(DataTable* list, int row, const std::vector<KommentarFeld>& fields);

    // --- the KMZ export ----------------------------------------------------------------------
    // "Export (KMZ / Google Earth)": the file chosen in the save dialog (after the question
    // whether to overwrite an existing one).
    void OnExportKml();
    // Enabled for a loaded Wendrik or Gowrin unit with measurements while the KMZ library is
    // loaded (the first call loads it).
    bool canExportKml();
    // The export into `path` with the message of success or failure; true when written.
    bool exportKml(const std::string& path);

    // --- the tox-test protocol ------------------------------------------------------------------
    // "Export (Veqtal protocol)": the measurement chosen in the export dialog to the clipboard.
    void OnExportVqProtocol();
    // Enabled for a document of the tox-test unit type.
    bool canExportVqProtocol();
    // Header, CR LF and data line of the measurement at `time` to the clipboard, with the
    // message of success or failure.
    void exportVqProtocolToClipboard(double time) override;
    // The parameter manager on the document's unit (or `unitName`) from the page `startPage`,
    // with the set of `date` shown first (-1 the newest); the date of the set current at OK,
    // -1 otherwise.
    double openParameterManager(int startPage, double date = -1.0, const std::string& unitName = "");
    void showParameterHistoryAt(double time) override;
    // The main frame's "Online" parameters: on the active document, or without one the
    // connected device's parameters alone.
    static void openOnlineParameters(platform::Document* active, const DocumentEnvironment& environment);
    // The protocol's header and data line of the measurement at `time`; empty on failure.
    std::string getVQExportHeaderData(double time);
    std::string buildVQExportData(double time);
    // The text on the clipboard; false when it could not be put there.
    bool copyToClipboard(const std::string& text) const;

    // --- recalculation ------------------------------------------------------------------------
    // The calculators recalculate the loaded range with the parameter sets the results are
    // bound to; then the document reloads that range.
    void OnRecalcCurrentParameters();
    // The loaded results bound to a parameter set chosen and changed in the parameter sheet.
    void OnDataRefit();
    // The loaded results bound back to their own parameter sets.
    void OnRestoreOriginalParameters();
    bool canRecalcData() override;
    bool hasRecalculatedData() override;
    bool recalcWithParameterSet(double date) override;

    // --- time navigation -------------------------------------------------------------------------
    // First, Back, Forward, Last, 6 Hours, 1 Day, 1 Week: the new range loaded and stored.
    void moveRange(int command);
    // The previous or next measuring session of the unit.
    void stepSession(bool next);

    // --- depth filter ------------------------------------------------------------------------------
    // Switches the depth filter off, or on after its dialog with valid values; the model reloads.
    void OnDepthFilter();
    bool isDepthFilterActive() const override { return m_activeFilter != nullptr; }
    // The last hour before the end of the selected range, loaded and stored.
    void OnInterval1Hour();

    // --- measurement ------------------------------------------------------------------------------
    // Posts the main frame's start (33334); nothing without a main window.
    void OnStartMeasurement();
    // The main frame's stop, handled when this returns.
    void OnStopMeasurement();

    // Whether the model shows the unit type configured in the ini store.
    bool isConfiguredUnitType();
    // F8: the list description assigned to the configured unit type shown in fullscreen form.
    void OnAccF8();

    // --- view layouts ------------------------------------------------------------------------------
    // Adds a "View" element per view (type, number, frame rectangle and state, description)
    // and the client-area size to the macro; nothing without a main window.
    void storeLayout(MacroInterface& macro) override;
    // Loads the data selection when nothing is loaded, then opens the macro's views in order
    // (the views there before close after the first one); a maximised one is maximised last.
    void applyStdMakro(MacroInterface& macro, int width, int height) override;
    // One "View" element opened as a new view and placed, scaled from the stored client
    // area `width` x `height` to the current one.
    virtual void openStoredView(const MacroElement& element, int width, int height);
    // The view's face; an unknown view type is logged and thrown.
    static QELViewInterface* getViewInterfaceFromCView(CZynDocViewInterface* view);
    bool hasSummaryView();
    bool getSummaryFlag() const { return m_summaryFlag; }
    // The frame placement of a stored rectangle from a client area of `width` x `height`
    // at the current one (`currentWidth` x `currentHeight`); a stored size of 0 or less
    // leaves that direction unscaled.
    static FramePlacement scaleStoredRect(FramePlacement stored, int width, int height, int currentWidth,
                                          int currentHeight);

    // --- exports -------------------------------------------------------------------------------
    // The names of the unit type's "asciiexport" descriptions, at most one per command id.
    std::vector<std::string> asciiExportNames();
    // Command 33112 + k: the k-th "asciiexport" description to a text file.
    void OnAsciiExport(platform::CommandId id);
    // The text of an "asciiexport" description (names, units, rows; only the marked rows
    // when `markedOnly`).
    std::string buildAsciiExport(const std::string& descriptionName, bool markedOnly);
    // The names of the "tableexport" descriptions of the shown unit type, at most one per
    // "Copy as..." slot.
    static constexpr std::size_t kTableExportSlots = 20;
    std::vector<std::string> tableExportNames() override;
    // The table export of the measurement at `time` (its parameter set's values included);
    // empty when no row has that time, nothing when the parameter set cannot be read.
    std::optional<std::string> buildTableExport(const std::string& descriptionName, double time);
    // "Copy as...": the table export to the clipboard; a "KV correction" export without
    // missing values is also appended to a text file chosen by the user. When the parameter
    // set cannot be read the clipboard keeps its content and the user is told.
    void copyTableExportToClipboard(const std::string& descriptionName, double time) override;
    // Appends the text and CR LF to a file chosen in a save dialog.
    void saveTextToFile(const std::string& text);
    // "Export (Database)": the unit's loaded data into a new database file.
    void OnSaveDataToDatabase();
    // Copies the source's unit data into the target's database in one transaction; false
    // after a rollback.
    static bool exportFromModelToModel(CZynImportModel& target, CZynModelInterface& source, bool selectedOnly);
    // Removes the rows whose time in `column` is not one of the model's marked measurements.
    static int removeUnselectedRows(DataTable* table, CZynModelInterface* model, const std::string& column);
    // For a tox-test unit the analyser unit whose measurements its tests in the range used,
    // with the range widened to cover them; empty when there is none.
    static std::string findRelatedAnalyserUnit(SQLiteDBConnection* connection, const std::string& unitType,
                                               const std::string& unitName, double& from, double& to);
    // Whether only the marked data sets are exported (dialog 247) or deleted (248): asks when
    // some are marked or when `force`; empty when cancelled.
    std::optional<bool> askExportOptions(int dialogId, bool force);
    // "Delete Data": the marked or all loaded measurements deleted with all their data.
    void OnDeleteData();

private:
    class Session;

    // The save dialog of "Export (Database)" until a usable target is chosen; empty when cancelled.
    std::string chooseExportDatabase();

    void registerCommands();
    void registerRecalcCommands();
    void registerParameterManagerCommands();
    void registerExportCommands();
    void registerNavigationCommands();
    void registerDeleteCommand();
    void registerFishTankCommands();
    void registerMeasurementCommands();
    // The save dialog of File, New until a usable path is chosen; the database is created
    // there and the model connected. Empty when cancelled or failed.
    std::string chooseNewDatabase();
    void registerSession();
    // The file loop of the kvf (`kvf`) and the Wendrik imports on a connected import model.
    void importFiles(const std::vector<std::string>& paths, ZynImportModelInterface& model, CKVFImporter& importer,
                     bool kvf);
    void applyPendingStartMacro();
    // Asks whether the comment-field template applies to the new database.
    void offerCommentTemplate();
    // Tells the other sessions of the file that the data of the unit in the range changed.
    void announceCommentChange(double from, double to);
    bool hasMainWindow() const;

    const DocumentEnvironment* m_environment;
    std::string m_pathText;
    bool m_summaryFlag = false;
    std::string m_summaryUnit;
    std::unique_ptr<CZynModel> m_model;
    std::unique_ptr<CZynController> m_controller;
    std::string m_baseTitle;
    bool m_unitInTitle = true;  // the title names the model's unit
    bool m_autoUpdate = false;
    bool m_refreshPending = false;
    bool m_newDataPending = false;
    DataFilterInterface* m_activeFilter = nullptr;
    std::unique_ptr<DepthFilter> m_depthFilter;
    std::unique_ptr<Session> m_session;
    std::vector<CZynDocViewInterface*> m_views;
    JXObserverList m_jxObservers;
    // The view maximised at the end of applyStdMakro (null outside it).
    CZynDocViewInterface* m_frameToMaximise = nullptr;
};

