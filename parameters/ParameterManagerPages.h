#pragma once
// The parameter manager sheet and its pages (History, Templates, Online, Recalc) as models
// without widgets: what each page shows of its parameter manager model, which of its buttons
// are enabled, and what its commands do. parameters/ui shows them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ParameterManagerModelInterface.h"

class CParameterManagerModel;
class CRecalcDataInterface;

// The page dialogs and the buttons of the pages.
namespace pmpage {
enum Dialog { History = 239, Templates = 240, Online = 241, Recalc = 242 };
enum Button {
    CreateCopy = 1806,
    Export = 1809,
    Clipboard = 1911,
    Recalculate = 1919,
    Undo = 1920,
    UploadSet = 1921,
    New = 1922,
    UploadTemplate = 1923,
    Delete = 1924,
    Matrix = 1931,
    Template = 1008,
    TemplateAndRecalc = 2338
};
}  // namespace pmpage

// What the parameter manager needs of the active device control.
class ParameterManagerDeviceInterface {
public:
    virtual ~ParameterManagerDeviceInterface() = default;
    // connect 1: connect first when needed; -1: only ask.
    virtual bool isConnected(int connect) = 0;
    virtual CParameterManagerModel* getOnlineParameterManagerModel() = 0;
    virtual bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) = 0;
};

// The services a page gets from its sheet.
class CParameterManagerSheetInterface {
public:
    virtual ~CParameterManagerSheetInterface() = default;
    // A null model means the sheet's parameter model.
    virtual bool copyToClipboard(bool allParameters, CParameterManagerModelInterface* model) = 0;
    virtual bool setActivePageByTemplate(int dialog) = 0;
    virtual CParameterManagerModelInterface* getOnlineModel() = 0;
    virtual bool releaseOnlineModel(CParameterManagerModelInterface* model) = 0;
};

// What a page asks of the user; the widgets install dialogs, tests scripted answers.
struct ParameterManagerPrompts {
    // The name of a new set or template (template mode); false on Cancel.
    std::function<bool(bool templateMode, std::string& name)> setName;
    // An existing database file to export into; false on Cancel.
    std::function<bool(std::string& path)> exportFile;
    // A scheme index and template name; false on Cancel.
    std::function<bool(const std::vector<std::string>& schemes, int& scheme, std::string& name)> templateFromScheme;
    // The sets to delete, by their index among the texts offered; false on Cancel.
    std::function<bool(const std::vector<std::string>& sets, std::vector<int>& chosen)> deleteSets;
    // The index of a template to apply; false on Cancel.
    std::function<bool(const std::vector<std::string>& templates, int& index)> selectTemplate;
    // The parameter matrix on the model (readOnly: nothing may change); true on OK.
    std::function<bool(CParameterManagerModelInterface* model, bool readOnly)> matrix;
};

// Exports the model's current set into an existing database file; a set of the same date there
// is overwritten only when the user agrees. The user is told the outcome (nothing after a No).
void exportParameterSetAsking(CParameterManagerModelInterface& model, const std::string& path);

class ParameterManagerPage : public CParameterManagerClientInterface {
public:
    struct Row {
        std::string name;
        std::string text;
        std::string value;
        std::string unit;
        bool writable = false;
    };
    enum EditorKind { NoEditor = 0, TextEditor = 1, ListEditor = 2, DayEditor = 3 };

    // The History page also gets the device and the template model; the Recalc page the
    // recalculation provider and the template model.
    ParameterManagerPage(int dialog, CParameterManagerModelInterface* model, CParameterManagerSheetInterface* sheet,
                         ParameterManagerDeviceInterface* device = nullptr,
                         CParameterManagerModelInterface* templateModel = nullptr,
                         CRecalcDataInterface* recalc = nullptr);
    ~ParameterManagerPage() override;
    ParameterManagerPage(const ParameterManagerPage&) = delete;
    ParameterManagerPage& operator=(const ParameterManagerPage&) = delete;

    int dialog() const { return m_dialog; }
    std::string title() const;
    std::string explanation() const;
    // The buttons the page's dialog has, in order.
    std::vector<int> buttons() const;
    std::string buttonText(int button) const;
    bool isEnabled(int button) const;
    // Whether the matrix may change the set (the Online and Recalc pages).
    bool matrixReadOnly() const { return m_dialog != pmpage::Online && m_dialog != pmpage::Recalc; }

    // Called (once per burst of notices) when the page should be shown again.
    void setChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }
    void setPrompts(ParameterManagerPrompts prompts) { m_prompts = std::move(prompts); }
    void update() override;
    // Rebuilds what the page shows.
    void refresh();
    // The page became the active one (the Online page borrows the instrument's model).
    void activate();
    CParameterManagerModelInterface* model() const { return m_model; }
    // The sheet handed the page's model back to the device: the page lets it go and takes the
    // sheet's next online model at its next refresh.
    void forgetModel();

    // --- what the widget shows ---
    const std::vector<std::string>& tabTitles() const { return m_tabTitles; }
    int currentTab() const { return m_tab; }
    const std::vector<std::string>& setTexts() const { return m_setTexts; }
    int setSelection() const { return m_setSelection; }
    const std::string& stateText() const { return m_stateText; }
    bool stateVisible() const { return m_dialog != pmpage::Templates; }
    const std::vector<Row>& rows() const { return m_rows; }
    bool unitColumn() const { return m_unitColumn; }

    // --- user actions ---
    void selectTab(int tab);
    void selectSet(int index);
    int editorKind(int row);
    std::vector<std::string> mapping(int row);
    // The value typed for a row; the refusal's message, naming the parameter, in `error`.
    bool editValue(int row, const std::string& text, std::string& error);
    void command(int button);
    // OK: writes the pending changes; false keeps the sheet open.
    bool apply();

private:
    // Text n of the page's dialog (string id 1000000 + dialog × 100 + n).
    std::string pageText(std::uint32_t n) const;
    bool canEdit(int row);
    bool askApply(std::uint32_t question);
    void fillSets();
    // What refresh shows, read anew; throws when the file cannot be read.
    void rebuild();
    void updateButtons();
    void onExport();
    void onCreateCopy();
    void onUpload(CParameterManagerModelInterface* source);
    void onTemplateFromScheme();
    void onNewTemplate();
    void onDeleteTemplate();
    void onRecalc();
    void onDeleteSets();
    // Deletes the sets of `dates` (none: the current one); a refusal by another program's hold is told.
    void deleteSets(const std::vector<double>& dates);
    void onApplyTemplateAndRecalc();
    void setModel(CParameterManagerModelInterface* model);
    void takeOnlineModel();
    bool canApplyTemplate();

    int m_dialog;
    CParameterManagerModelInterface* m_model = nullptr;
    CParameterManagerSheetInterface* m_sheet;
    ParameterManagerDeviceInterface* m_device;
    CParameterManagerModelInterface* m_templateModel;
    CRecalcDataInterface* m_recalc;
    std::function<void()> m_changed;
    ParameterManagerPrompts m_prompts;
    bool m_refreshPending = false;
    bool m_handedBack = false;

    std::vector<std::string> m_categories;
    std::vector<std::string> m_tabTitles;
    int m_tab = 0;
    std::vector<double> m_setDates;
    std::vector<std::string> m_setTexts;
    int m_setSelection = -1;
    std::string m_stateText;
    std::vector<Row> m_rows;
    bool m_unitColumn = true;
    std::vector<std::pair<int, bool>> m_enabled;
};

// The sheet: the pages the opener's models allow, the online model lent by the device.
class ParameterManagerSheet : public CParameterManagerSheetInterface {
public:
    ParameterManagerSheet(int startPage, CParameterManagerModelInterface* parameterModel,
                          ParameterManagerDeviceInterface* device, CRecalcDataInterface* recalc,
                          CParameterManagerModelInterface* templateModel);
    ~ParameterManagerSheet() override;

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    ParameterManagerPage& page(int index) { return *m_pages.at(static_cast<std::size_t>(index)); }
    int startIndex() const { return m_startIndex; }
    int activeIndex() const { return m_active; }
    // Makes a page the active one; the widget follows through the handler.
    bool activate(int index);
    void setActivationHandler(std::function<void(int)> handler) { m_activated = std::move(handler); }
    // Puts the text on the clipboard (installed by the widget; without it nothing is copied).
    void setClipboardWriter(std::function<bool(const std::string&)> writer) { m_clipboard = std::move(writer); }
    // OK: every page applies; the index of a page that failed, -1 when all succeeded.
    int apply();
    // The text copyToClipboard puts on the clipboard.
    std::string clipboardText(bool allParameters, CParameterManagerModelInterface* model);

    bool copyToClipboard(bool allParameters, CParameterManagerModelInterface* model) override;
    bool setActivePageByTemplate(int dialog) override;
    CParameterManagerModelInterface* getOnlineModel() override;
    bool releaseOnlineModel(CParameterManagerModelInterface* model) override;

private:
    CParameterManagerModelInterface* m_parameterModel;
    ParameterManagerDeviceInterface* m_device;
    CParameterManagerModel* m_onlineModel = nullptr;
    std::vector<std::unique_ptr<ParameterManagerPage>> m_pages;
    int m_startIndex = 0;
    int m_active = -1;
    std::function<void(int)> m_activated;
    std::function<bool(const std::string&)> m_clipboard;
};
