#pragma once
// The parameter value page: the values of one parameter category of one parameter set, with
// the writable ones edited in place, and the sheet that holds one such page per category.
// Both are models without widgets; parameters/ui shows them.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"
#include "model/ModelSession.h"
#include "parameters/ParameterManagerPages.h"
#include "parameters/ParameterValueEditors.h"

class DataTable;
class ParameterModelInterface;
class ParameterValuesSheet;
class ZynModelSessionHandler;

// An in-place editor over a value cell, as its owner reads it when the edit ends.
class CParamEditControlInterface {
public:
    virtual ~CParamEditControlInterface() = default;
    virtual bool isCancelled() = 0;
    virtual bool isConfirmed() = 0;
    virtual std::string getText() = 0;
    virtual std::string getOriginalText() = 0;
    virtual void resetValue() = 0;
};

class PropPageParameter_Dlg_1 {
public:
    // One row of the value list.
    struct Row {
        std::string name;         // "Name_CO_ParameterValue"
        std::string displayName;  // column 0
        std::string value;        // column 1, formatted
        std::string unit;         // column 2
        bool writable = false;
    };
    // The kinds of in-place editor.
    enum EditorKind { NoEditor = 0, TextEditor = 1, DropDownEditor = 2, DayEditor = 3 };

    // A set date of 0 stands for the unit's newest set.
    PropPageParameter_Dlg_1(ParameterModelInterface* model, std::string categoryName, double setDate,
                            std::string title, int accessLevel, bool readOnly);
    // A page without a model; it shows nothing.
    PropPageParameter_Dlg_1();
    ~PropPageParameter_Dlg_1();
    PropPageParameter_Dlg_1(const PropPageParameter_Dlg_1&) = delete;
    PropPageParameter_Dlg_1& operator=(const PropPageParameter_Dlg_1&) = delete;

    // --- for the sheet ---
    void setSheet(ParameterValuesSheet* sheet) { m_sheet = sheet; }
    const std::string& getTitle() const { return m_title; }
    const std::string& getCategoryName() const { return m_categoryName; }
    // First activation: the set combo and the sheet's date; throws without a sheet.
    void OnInitDialog();
    bool isInitialised() const { return m_initialised; }
    bool OnSetActive();
    void drawPage();
    void setNewSetDate(double date) { m_newSetDate = date; }
    ParameterModelInterface* model() const { return m_model; }
    double setDate() const { return m_setDate; }
    // Writes copies of the changed values tables through the model; false when it refused one.
    bool OnApply();
    // The sheet kept what OnApply wrote: the tables hold no change any more.
    void markApplied();
    std::string getClipboardText(const std::string& separator, const std::string& lineEnd);

    // --- what the widget shows ---
    const std::vector<Row>& rows() const { return m_rows; }
    const std::vector<std::string>& setTexts() const { return m_setTexts; }
    int setSelection() const { return m_setSelection; }
    const std::string& stateText() const { return m_stateText; }
    const std::string& unitName() const { return m_unitName; }
    bool isRowWritable(int row) const;
    void OnSelchangeSetDate(int index);

    // --- editing ---
    // A click on a row: the second click on a writable row prepares an editor and gives its
    // kind (NoEditor otherwise).
    int editValueInRow(int row);
    // What the open editor starts with: the cell's text, the texts of a drop-down, the date.
    std::string editorInitialText() const;
    std::vector<std::string> editorListTexts();
    double editorStartDate();
    // The in-place editor ended (the list got the focus back): its value is checked and, when
    // accepted, written into the page's table; a refused value shows its message.
    void OnSetfocusValueList(CParamEditControlInterface& editor);
    // The message of the last refused value ("" when none was shown).
    const std::string& lastError() const { return m_lastError; }

    // --- plausibility over other parameters ---
    bool checkPlausi();
    bool checkParentPlausi(const std::string& name, const Variant& newValue, const std::string& rule);
    bool checkNOutOffM(const std::string& name, const Variant& newValue, const std::string& ruleValue);

    // Display helpers.
    Variant getListValue(const std::string& valueType, const std::string& mappingList, const Variant& value);
    static Variant dateToText(double oleDate);

private:
    void fillSetCombo(double preselected);
    void addNewSet(double date);
    void updateReadOnly();
    void fillList();
    int indexOfSetDate(double date) const;
    int startEditingValueForRow(int row);
    static int getWidgetValueTypeFromString(const std::string& type);
    void proceedWidgetValueInstance(int kind);
    void stopEditingValue();
    std::string formattedValue(int tableRow);
    // The name the list shows for the parameter `name`.
    std::string displayNameOf(const std::string& name) const;

    ParameterModelInterface* m_model = nullptr;
    std::unique_ptr<DataTable> m_setList;
    bool m_readOnly = true;
    std::string m_unitType;
    std::unique_ptr<WidgetValue> m_editor;
    std::map<int, std::string> m_rowNames;
    bool m_refill = true;
    std::map<double, std::unique_ptr<DataTable>> m_valueTables;
    bool m_modified = false;
    std::map<std::string, std::map<int, std::string>> m_mappingCache;
    int m_accessLevel = 0;
    std::string m_categoryName;
    std::string m_title;
    DataTable* m_values = nullptr;
    double m_setDate = 0.0;
    double m_newSetDate = 999999.0;
    std::vector<double> m_setDates;
    std::vector<int> m_writeLevels;
    int m_lastClickedRow = -1;
    bool m_editorOpen = false;
    bool m_comboFilled = false;

    ParameterValuesSheet* m_sheet = nullptr;
    bool m_initialised = false;
    std::string m_unitName;
    std::vector<std::string> m_setTexts;
    int m_setSelection = -1;
    std::string m_stateText;
    std::vector<Row> m_rows;
    std::string m_lastError;
};

// The sheet of parameter values: one page per category over one parameter model. Besides the
// pages it copies the set as text, makes a named copy of it in the same database and exports it
// into another database file. While it runs it is a calculation session, so that an export can
// announce the new set to the documents of the target file.
class ParameterValuesSheet : public ZynModelSessionInterface {
public:
    // The buttons of the sheet's own commands.
    enum Button { ClipboardButton = 1911, CopyButton = 1806, ExportButton = 1809 };

    ParameterValuesSheet(std::string unitName, bool copyAllowed);
    ~ParameterValuesSheet() override;
    ParameterValuesSheet(const ParameterValuesSheet&) = delete;
    ParameterValuesSheet& operator=(const ParameterValuesSheet&) = delete;

    void addPage(std::unique_ptr<PropPageParameter_Dlg_1> page);
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    PropPageParameter_Dlg_1& page(int index) { return *m_pages.at(static_cast<std::size_t>(index)); }
    const std::string& getUnitName() const { return m_unitName; }
    bool isCopyAllowed() const { return m_copyAllowed; }

    double getDate() const { return m_date; }
    void setDate(double date) { m_date = date; }
    void setApplied(bool on) { m_applied = on; }
    bool isApplied() const { return m_applied; }
    // Tells the widget through the handler (copy button).
    void setModified(bool on);
    bool isModified() const { return m_modified; }
    // Runs the sheet's Apply command (installed by the widget); false when nothing was applied.
    bool applyNow();
    void setApplyCommand(std::function<bool()> command) { m_applyCommand = std::move(command); }
    void setModifiedHandler(std::function<void(bool)> handler) { m_modifiedHandler = std::move(handler); }

    // Apply: every page that was shown writes its tables, all in one savepoint of the set's
    // file; `byApplyButton` marks the sheet applied and the modified flag is cleared. False
    // (the user told, busy when another program's hold refused it, every change kept for
    // another try) when nothing was stored.
    bool apply(bool byApplyButton);
    // The result of the modal run: 1 after an Apply, else the dialog's own result.
    int result(int dialogResult) const { return m_applied ? 1 : dialogResult; }
    // The whole set as text; each page is made ready first.
    std::string getClipboardText();

    // The buttons shown: the clipboard always; with a unit name the copy (when allowed) and
    // the export. Copy and export are disabled while a page holds unapplied changes.
    std::vector<int> buttons() const;
    bool isEnabled(int button) const;
    // The name of a copy (setName, set mode) and the database file of an export (exportFile).
    void setPrompts(ParameterManagerPrompts prompts) { m_prompts = std::move(prompts); }
    // The handler the sheet is registered with while it runs (not owned; may be null).
    void setSessionHandler(ZynModelSessionHandler* handler) { m_handler = handler; }
    // "Create a copy": a named copy of the active page's set; every page shows it from then on.
    // False when nothing was made (a failed precondition or database step is logged).
    bool copyParameterSet(int activePage);
    // "Export": the sheet's set into an existing database file, asking before it overwrites a
    // set of the same date; the user is told the outcome.
    void exportParameterSet(int activePage);

    std::string getSessionName() override { return m_sessionName; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    // The active page when a command may run on it (on the page's date or the sheet's), else
    // null, logged under `function`.
    PropPageParameter_Dlg_1* commandPage(int activePage, bool pageDate, const std::string& function);

    std::string m_unitName;
    bool m_copyAllowed;
    std::string m_sessionName = "*";
    ParameterManagerPrompts m_prompts;
    ZynModelSessionHandler* m_handler = nullptr;
    bool m_modified = false;
    bool m_applied = false;
    double m_date = 0.0;
    std::vector<std::unique_ptr<PropPageParameter_Dlg_1>> m_pages;
    std::function<bool()> m_applyCommand;
    std::function<void(bool)> m_modifiedHandler;
};

// One page per parameter category of the model's unit that has values at the access level,
// in catalogue order, each on the newest set.
std::vector<std::unique_ptr<PropPageParameter_Dlg_1>> makeParameterPages(ParameterModelInterface& model,
                                                                          int accessLevel);
