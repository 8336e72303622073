#pragma once
// What a document asks of the program around it: the main frame's share of opening and
// closing documents, and the dialogs of its commands. The shell hands both to each document
// it makes; without them every question gets the answer that changes nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCommentConfigModelInterface;
class CKVFFileImportOptionsModelInterface;
class CSelectData;
struct DepthFilterParameters;
class KommentarListe;
class FortschrittsanzeigeInterface;
class PropPageParameter_Dlg_1;
class CParameterManagerModelInterface;
class CRecalcDataInterface;
class CZynMFCOnlineDeviceInterface;
class CZynModelInterface;
class ParameterManagerDeviceInterface;

namespace platform {
class Document;
}

// The main frame's part.
struct DocumentShellHooks {
    // The document of the active child frame.
    std::function<platform::Document*()> activeDocument;
    // Whether the open under way is the pending auto-open of the default database (cleared).
    std::function<bool()> takePendingAutoOpen;
    // Remembers the start macro the main frame runs after the auto-open.
    std::function<void(const std::string& name, const std::string& unitType)> setPendingStartMakro;
    // Runs the start macro of the unit type, or the default layout.
    std::function<void(const std::string& unitType)> applyStartMakro;
    // False while the device control is busy; otherwise destroys it and gives true. `closing`:
    // the database that closes with the online document ("" when another document takes its place).
    std::function<bool(const std::string& closing)> canCloseOnlineDocument;
    // The online document's database closes during a transfer: the measurement stops, the
    // results that wait for it have the close's last try, and the device session closes.
    std::function<void(const std::string& path)> closeDeviceSession;
    // What the question before that close says of the device's results that wait for the file
    // `path` (how many, where they go); empty while none wait.
    std::function<std::string(const std::string& path)> waitingResults;
    // The user closes the document of a database: results that wait for it are stored or set
    // aside beside it.
    std::function<void(const std::string& path)> databaseClosing;
    // Opens a database file as a document, as File > Open does.
    std::function<void(const std::string& path)> openDocumentFile;
    // The device control's measurement: whether it can start or stop now, and the stop,
    // handled before it returns (the start is posted to the main window as command 33334).
    std::function<bool()> canStartMeasurement;
    std::function<bool()> canStopMeasurement;
    std::function<void()> sendStopMeasurement;
    // The active device control, or null.
    std::function<CZynMFCOnlineDeviceInterface*()> activeDevice;
};

// The window of a running import: its progress display and its Cancel.
class ImportProgressWindow {
public:
    virtual ~ImportProgressWindow() = default;
    virtual FortschrittsanzeigeInterface* display() = 0;
    virtual void hide() = 0;
};

// The dialogs of the document's commands.
class DocumentDialogsInterface {
public:
    virtual ~DocumentDialogsInterface() = default;
    // The files chosen in an open-file dialog (several when `multiple`); empty when cancelled.
    // `filter` is "text|pattern|text|pattern|".
    virtual std::vector<std::string> chooseFilesToOpen(const std::string& title, const std::string& filter,
                                                       const std::string& defaultExtension, bool multiple) = 0;
    // The file chosen in a save dialog (the existing file is not questioned here); empty
    // when cancelled.
    virtual std::string chooseFileToSave(const std::string& title, const std::string& filter,
                                         const std::string& defaultExtension) = 0;
    // The same with `initialName` proposed and, when `confirmOverwrite`, the dialog's own
    // question before an existing file is chosen.
    virtual std::string chooseFileToWrite(const std::string& title, const std::string& filter,
                                          const std::string& defaultExtension, const std::string& initialName,
                                          bool confirmOverwrite) {
        (void)initialName;
        (void)confirmOverwrite;
        return chooseFileToSave(title, filter, defaultExtension);
    }
    // The air-pressure question of a kvf import; false when cancelled.
    virtual bool askAirPressure(CKVFFileImportOptionsModelInterface& options) = 0;
    // The progress window of an import (it sets the transfer flag while it is open).
    virtual std::unique_ptr<ImportProgressWindow> openImportProgress() = 0;
    // The data-selection dialog over its model; true for OK.
    virtual bool runSelectData(CSelectData& selection) = 0;
    // The wait cursor, nested.
    virtual void setBusy(bool on) = 0;
    // "Comment fields" over the model for the unit type; true for OK.
    virtual bool runCommentFields(CCommentConfigModelInterface& /*model*/, const std::string& /*unitType*/) {
        return false;
    }
    // "Comments" for stored measurements, preset with `list`; after OK `list` holds the
    // values with the fields to write marked. False when cancelled.
    virtual bool runCommentEdit(CCommentConfigModelInterface& /*model*/, KommentarListe& /*list*/) { return false; }
    // Puts the text on the clipboard; false when it is not there.
    virtual bool copyToClipboard(const std::string& /*text*/) { return false; }
    // "Export options" (dialog 247) or "Delete options" (248) with its text: marked data
    // sets only or all, the first preselected when asked.
    enum class ExportChoice { Cancel, MarkedOnly, All };
    virtual ExportChoice askExportOptions(int /*dialogId*/, const std::string& /*text*/, bool /*preselectMarkedOnly*/) {
        return ExportChoice::Cancel;
    }
    // "Depth filter" (dialog 409) preset with `values`; after OK they hold what was typed.
    virtual bool askDepthFilter(DepthFilterParameters& /*values*/) { return false; }
    // The parameter values sheet over `pages` (taken); true for OK (or a set made from the changed
    // values), with the date of the set the sheet shows in `date`.
    virtual bool runParameterSheet(const std::string& /*caption*/, const std::string& /*unitName*/,
                                   bool /*copyAllowed*/, std::vector<std::unique_ptr<PropPageParameter_Dlg_1>>& /*pages*/,
                                   double& /*date*/) {
        return false;
    }
    // The parameter manager sheet on the models (each may be null) from the page `startPage`
    // (239 to 242, 0 the first); 1 for OK, else 2.
    virtual int runParameterManager(int /*startPage*/, CParameterManagerModelInterface* /*sets*/,
                                    ParameterManagerDeviceInterface* /*device*/, CRecalcDataInterface* /*recalc*/,
                                    CParameterManagerModelInterface* /*templates*/) {
        return 2;
    }
};

// What the program hands each document: the main frame's part and the dialogs (not owned;
// null means none). The wiring that makes the documents owns it and outlives them.
struct DocumentEnvironment {
    DocumentShellHooks shell;
    DocumentDialogsInterface* dialogs = nullptr;
};

// The wait cursor of the dialogs (none without them) while it lives.
class BusyCursor {
public:
    explicit BusyCursor(DocumentDialogsInterface* dialogs);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    DocumentDialogsInterface* m_dialogs;
};

// Whether only the model's marked data sets are exported (dialog 247) or deleted (248): asks
// when some are marked or when `force`; empty when cancelled.
std::optional<bool> askExportOptions(DocumentDialogsInterface* dialogs, CZynModelInterface* model, int dialogId,
                                     bool force);
// The text on the clipboard; false when it could not be put there.
bool copyToClipboard(DocumentDialogsInterface* dialogs, const std::string& text);
