#pragma once
// The document of one open database file (".qdb"): it owns the measurement model of the
// file, keeps the window title with the unit, takes part in the data-change events of its
// file as a session, tells its views of every change and runs the commands of the data menus
// through the parts it owns (document/DocumentParts.h), which reach it through its host face.
// A device data file is never opened as a document: the shell hands it to the import of the
// active document.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DocumentFace.h"
#include "document/DocumentCommands.h"
#include "document/DocumentHost.h"
#include "document/DocumentShell.h"
#include "model/ModelSession.h"
#include "model/ZynModelInterface.h"
#include "platform/Document.h"
#include "services/MacroManagerInterface.h"
#include "views/ViewInterface.h"

class CZynController;
class CZynModel;
struct DocumentParts;

class CZyntharDoc : public platform::Document,
                    public CZynModelObserverInterface,
                    public CZynMFCDocInterface,
                    public UnitMacroProcessorInterface,
                    private DocumentHost {
public:
    // Commands of the document.
    using enum doccmd::Command;

    // Without an environment the document has no dialogs and no main frame to ask.
    CZyntharDoc();
    // `environment` outlives the document.
    explicit CZyntharDoc(const DocumentEnvironment& environment);
    ~CZyntharDoc() override;

    // The parts of the document.
    DocumentParts& parts() { return *m_parts; }
    // What the families' document commands reach of the document (bound to it).
    DocumentFace familyFace();

    // --- framework entry points -----------------------------------------------------------
    // File, New: a new database file chosen by the user, created from the script.
    bool onNewDocument() override;
    bool onOpenDocument(const std::string& path) override;
    void setPathName(const std::string& path) override;
    void setTitle(const std::string& title) override;
    bool canCloseFrame(int viewType, bool lastView) override;

    // Replaces model and controller by new ones.
    void resetModel();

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
    void setSummaryUnit(const std::string& unitName) override;
    std::string getPathText() override { return m_pathText; }
    void editCommentsFor(double time) override;
    bool runMeasurementCommand(platform::CommandId id, double time) override;
    std::vector<std::string> tableExportNames() override;
    void copyTableExportToClipboard(const std::string& descriptionName, double time) override;
    bool isDepthFilterActive() const override;
    void showParameterHistoryAt(double time) override;

    // The model's notification after every load (true when the unit type changed).
    void modelChanged(int hint) override { onModelChanged(hint != 0); }
    void onModelChanged(bool unitTypeChanged) override;
    // Another program's hold refused a load: the user is told once, the views keep what they show.
    void loadRefused() override;

    // --- title ---------------------------------------------------------------------------------
    std::string getTitleText() const { return m_baseTitle; }
    void setTitleText(const std::string& title);
    // Whether the title names the model's unit: not while the unit type changed and no view
    // shows the unit any more (until the model changes or the unit type comes back).
    void showUnitInTitle(bool shown);
    // Updates every view with the hint "*" (every view rebuilds its columns).
    void refreshAllViews() override;

    // --- commands ------------------------------------------------------------------------------
    // A device data file into `target` (the active document); without a document of this
    // class the user is told to open a database first.
    static void importDeviceFile(platform::Document* target, const std::string& path);
    // The main frame's "Online" parameters: on the active document, or without one the
    // connected device's parameters alone.
    static void openOnlineParameters(platform::Document* active, const DocumentEnvironment& environment);
    void OnDocumentReady();
    void OnSummaryView();
    void OnRunSqlScript();

    // --- view layouts ------------------------------------------------------------------------------
    void storeLayout(MacroInterface& macro) override;
    void applyStdMakro(MacroInterface& macro, int width, int height) override;

private:
    class Session;

    // --- DocumentHost ------------------------------------------------------------------------------
    CZynModel* model() override { return m_model.get(); }
    DocumentDialogsInterface* dialogs() const override { return m_environment->dialogs; }
    const DocumentShellHooks& shellHooks() const override { return m_environment->shell; }
    bool hasMainWindow() const override;
    CZynMFCDocInterface& viewsDocument() override { return *this; }
    ZynDocSessionInterface* docSession() override { return getDocSession(); }
    platform::CommandTarget& commands() override { return *this; }
    const std::string& pathText() const override { return m_pathText; }
    void renewTitle() override { setTitleText(m_baseTitle); }
    DocumentDeviceSession& deviceSession() override;
    DocumentSelection& selection() override;

    void registerCommands();
    // The save dialog of File, New until a usable path is chosen; the database is created
    // there and the model connected. Empty when cancelled or failed.
    std::string chooseNewDatabase();
    void registerSession();
    void applyPendingStartMacro();

    const DocumentEnvironment* m_environment;
    std::string m_pathText;
    bool m_summaryFlag = false;
    std::unique_ptr<CZynModel> m_model;
    std::unique_ptr<CZynController> m_controller;
    std::string m_baseTitle;
    bool m_unitInTitle = true;  // the title names the model's unit
    std::unique_ptr<Session> m_session;
    std::vector<CZynDocViewInterface*> m_views;
    std::unique_ptr<DocumentParts> m_parts;
    // The commands the families entered on one measurement.
    std::map<platform::CommandId, std::function<void(double time)>> m_measurementCommands;
};
