#pragma once
// The view editor without widgets: the sheet that walks its pages (wizard or one page), the
// page logic, and the field lists of the unit types. Every page works on the one view
// description the sheet holds; nothing reaches "Views.xml" before the save page's Finish
// (or the OK of a one-page sheet). The widgets in views/ui show what these models hold and
// hand them the user's choices.
//
// Lists are kept as the list boxes would hold them: the texts in order and the selected
// index (-1 none). Texts are UTF-8.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/ZynModelInterface.h"
#include "views/ViewDescription.h"

class AlarmLimitInterface;
class CZynModel;
class ViewDescriptorInterface;
class WindowsManagerInterface;

namespace vieweditor {
// Dialog ids of the pages.
inline constexpr int PageStart = 328;
inline constexpr int PageList = 332;
inline constexpr int PageListAttrib = 190;
inline constexpr int PageAsciiExport = 334;
inline constexpr int PageIndep = 344;
inline constexpr int PageColumns = 347;
inline constexpr int PageGrafAttrib = 335;
inline constexpr int PageSave = 333;
// Wizard buttons.
inline constexpr int BtnBack = 1;
inline constexpr int BtnNext = 2;
inline constexpr int BtnFinish = 4;
// Command of the view editor and of the views' one-page sheets.
inline constexpr unsigned CmdViewEditor = 32770;
inline constexpr unsigned CmdDataFieldsSelection = 33371;
inline constexpr unsigned CmdGraphicSettings = 33020;
}  // namespace vieweditor

// The text of a string id in the active language; the fallback when the table lacks it.
std::string editorText(std::uint32_t id, const char* fallback);

// A list box as the pages fill it.
struct EditViewList {
    std::vector<std::string> texts;
    int selection = -1;
    int top = -1;
    bool enabled = true;
    bool visible = true;
};

// The field lists of the unit types, from a data model of their own on a database.
class EditViewFieldsInterface {
public:
    virtual ~EditViewFieldsInterface() = default;
    // Display text of each unit type -> its code; the first of two equal texts stays.
    virtual std::map<std::string, std::string> getDeviceTypes() = 0;
    // The fields of a unit type for a view type, display texts carrying the units of the
    // loaded unit; an unknown unit type throws.
    virtual std::vector<FieldDescription> getAllFields(const std::string& unitType, const std::string& viewType,
                                                       const std::string& category) = 0;
};

class EditViewFields : public EditViewFieldsInterface {
public:
    // Connects to the database; a failed connection is logged and the lists then throw.
    explicit EditViewFields(const std::string& dbPath);
    ~EditViewFields() override;
    std::map<std::string, std::string> getDeviceTypes() override;
    std::vector<FieldDescription> getAllFields(const std::string& unitType, const std::string& viewType,
                                               const std::string& category) override;

private:
    std::unique_ptr<CZynModel> m_model;
};

// The operations every page shares.
class EditViewDlg {
public:
    using Names = std::vector<std::string>;
    using Fields = std::vector<FieldDescription>;

    static std::string getWindowsTextForNameKey(const Fields& fields, const std::string& name);
    static std::string getUnitOfField(const Fields& fields, const std::string& name);
    static std::string getCommonUnit(const Names& names, const Fields& fields);
    static int getAvailableFields(Names& result, const Names& selected, const Fields& fields,
                                  const std::string& viewType);
    static void fillFieldListBox(EditViewList& list, const Names& names, const Fields& fields);
    static bool replaceUnitInDisplayText(FieldDescription& field, const std::string& unit);
    static bool checkDisplayTextsUnique(const Fields& fields, bool warn);

    static bool containsName(const Names& names, const std::string& name);
    static int indexOfName(const Names& names, const std::string& name);
    static void moveName(Names& source, Names& target, const std::string& name);
    static void moveNameUp(Names& names, const std::string& name);
    static void moveNameDown(Names& names, const std::string& name);

    static void getColumnNames(Names& result, ViewDescriptionInterface& description, AchsenTyp axis);
    static void appendColumns(std::vector<ColumnProperty>& target, const std::vector<ColumnProperty>& columns);
    static std::vector<ColumnProperty> buildColumns(ViewDescriptionInterface& description, const Names& names,
                                                    AchsenTyp axis);
    static bool isDateTimeField(const std::string& name) { return name == "DateTime" || name == "datetime"; }
};

// What the editor uses of the program around it.
struct ViewEditorContext {
    ViewDescriptorInterface* descriptor = nullptr;  // required
    WindowsManagerInterface* windows = nullptr;     // may be null: no views to follow
    EditViewFieldsInterface* fields = nullptr;      // required
    // "unittype" and "isViewerMode" of "Qel++.ini".
    std::string iniUnitType = "null";
    bool viewerMode = false;
};

class CEditViewSheet;

class CEditViewBasePage {
public:
    CEditViewBasePage(int dialogId, CEditViewSheet* sheet) : m_dialogId(dialogId), m_sheet(sheet) {}
    virtual ~CEditViewBasePage() = default;

    int dialogId() const { return m_dialogId; }
    virtual std::string caption() const = 0;
    CEditViewSheet* sheet() const { return m_sheet; }
    ViewDescriptionInterface* description() const { return m_description; }

    virtual void onInitDialog();
    virtual bool onSetActive();
    // The page to go to: a dialog id, 0 for the next page in sheet order, -1 to stay.
    virtual int onWizardNext() { return 0; }
    virtual int onWizardBack();
    virtual void onKillActive() {}
    // False keeps the sheet open.
    virtual bool onWizardFinish() { return true; }
    // The OK of a one-page sheet; false keeps the sheet open.
    virtual bool onOK() { return true; }

protected:
    void takeDescription();
    ViewEditorContext& context() const;
    void setWizardButtons(int buttons);

    ViewDescriptionInterface* m_description = nullptr;

private:
    int m_dialogId;
    CEditViewSheet* m_sheet;
};

class CEditViewSheet {
public:
    // A wizard walks its pages with Back, Next and Finish; otherwise the one page ends with
    // OK or Cancel.
    CEditViewSheet(ViewEditorContext context, bool wizard);
    ~CEditViewSheet();
    CEditViewSheet(const CEditViewSheet&) = delete;
    CEditViewSheet& operator=(const CEditViewSheet&) = delete;

    template <typename Page, typename... Args>
    Page& addPage(Args&&... args) {
        auto page = std::make_unique<Page>(this, std::forward<Args>(args)...);
        Page& ref = *page;
        m_pages.push_back(std::move(page));
        m_initialised.push_back(false);
        return ref;
    }
    // The nine pages of the view editor in their order.
    void addWizardPages(int numSources, AlarmLimitInterface* limits);

    void setViewDef(ViewDescriptionInterface* description) { m_description = description; }
    ViewDescriptionInterface* getViewDef() const { return m_description; }
    void pushPage(int page) { m_history.push_back(page); }
    int popPage();
    const std::vector<int>& history() const { return m_history; }

    bool isWizard() const { return m_wizard; }
    int wizardButtons() const { return m_buttons; }
    void setWizardButtons(int buttons) { m_buttons = buttons; }
    ViewEditorContext& context() { return m_context; }

    std::size_t pageCount() const { return m_pages.size(); }
    CEditViewBasePage& page(std::size_t index) { return *m_pages.at(index); }
    int currentIndex() const { return m_current; }
    CEditViewBasePage* current() { return m_current < 0 ? nullptr : m_pages[m_current].get(); }

    // Shows the first page.
    void start();
    // False when the page stays.
    bool next();
    bool back();
    // True when the sheet closes.
    bool finish();
    bool ok();

private:
    void activate(int index);
    int indexOf(int dialogId, int from) const;

    ViewEditorContext m_context;
    bool m_wizard;
    ViewDescriptionInterface* m_description = nullptr;
    std::vector<int> m_history;
    std::vector<std::unique_ptr<CEditViewBasePage>> m_pages;
    std::vector<bool> m_initialised;
    int m_current = -1;
    int m_buttons = 0;
};

// 328 "View Selection": device type, kind and name of the view to edit; delete or reset.
class EditViewStartDlg : public CEditViewBasePage {
public:
    explicit EditViewStartDlg(CEditViewSheet* sheet) : CEditViewBasePage(vieweditor::PageStart, sheet) {}
    ~EditViewStartDlg() override;
    std::string caption() const override { return editorText(1032800, "View Selection"); }

    void onInitDialog() override;
    bool onSetActive() override;
    int onWizardNext() override;

    void OnSelchangeDevice(int index);
    void OnBtListView() { chooseKind("list"); }
    void OnBtGraphView() { chooseKind("xy"); }
    void OnBtAsciiExport() { chooseKind("asciiexport"); }
    void OnSelchangeViewList(int index);
    void OnBtDeleteView();

    EditViewList devices;
    EditViewList views;
    bool kindsEnabled = false;
    bool deleteEnabled = false;
    std::string deleteText = editorText(40146, "Delete");
    // The checked kind: "list", "xy", "asciiexport" or "".
    std::string checkedKind;

    const std::string& unitType() const { return m_unitType; }
    const std::string& viewType() const { return m_viewType; }
    const std::string& viewName() const { return m_viewName; }
    bool viewChosen() const { return m_viewChosen; }
    ViewDescription* loaded() const { return m_loaded.get(); }

private:
    void chooseKind(const std::string& viewType);
    void resetSelection();
    void fillViewList();
    void posWidgetsOnCurrentPresentation();
    bool selectDeviceText(const std::string& text);

    std::vector<std::string> m_viewNames;
    std::string m_unitType;
    std::string m_viewType;
    std::string m_viewName;
    std::string m_presentation;
    bool m_viewChosen = false;
    std::unique_ptr<ViewDescription> m_loaded;
};

// The data filter list of the field pages: "None", "Source 1" ... as far as the sources go.
struct DataFilterChoice {
    EditViewList list;
    void init(int numSources);
    void show(const std::string& filterName);
    // The filter name of the selection; false without one.
    bool chosen(std::string& name) const;
};

// What the two field pages share: the lists of available and selected fields and the data
// filter.
class EditViewFieldPage : public CEditViewBasePage {
public:
    EditViewFieldPage(int dialogId, CEditViewSheet* sheet, int numSources)
        : CEditViewBasePage(dialogId, sheet), m_numSources(numSources) {}

    EditViewList available;
    EditViewList selected;
    DataFilterChoice dataFilter;
    bool addEnabled = false, removeEnabled = false, upEnabled = false, downEnabled = false;
    const EditViewDlg::Names& selectedNames() const { return m_selected; }

protected:
    // Reads the fields of the description's unit type and the columns of the axis (-1: all).
    void readFields(AchsenTyp axis);
    void refill();
    void writeDataFilter();

    int m_numSources;
    EditViewDlg::Names m_selected;
    EditViewDlg::Names m_available;
    EditViewDlg::Fields m_fields;
};

// 332 "Field Selection" of list and ASCII export views.
class SelectListDlg : public EditViewFieldPage {
public:
    SelectListDlg(CEditViewSheet* sheet, int numSources) : EditViewFieldPage(vieweditor::PageList, sheet, numSources) {}
    std::string caption() const override { return editorText(1033200, "Field Selection"); }

    void onInitDialog() override;
    bool onSetActive() override;
    int onWizardNext() override;
    bool onOK() override;

    void OnAdd();
    void OnRemove();
    void OnUp();
    void OnDown();

    bool noteVisible = true;

private:
    void updateControls();
};

// 344 "Independent Axes": X or Y as the independent axis of an XY view.
class SelectIndepDlg : public CEditViewBasePage {
public:
    explicit SelectIndepDlg(CEditViewSheet* sheet) : CEditViewBasePage(vieweditor::PageIndep, sheet) {}
    std::string caption() const override { return editorText(1034400, "Independent Axes"); }
    bool onSetActive() override;
    int onWizardNext() override;

    // -1 none, 0 "X-Axis", 1 "Y-Axis".
    int radio = -1;

private:
    int m_initial = -1;
};

// 347 "Field Selection" of one axis of an XY view.
class SelectColumnsDlg : public EditViewFieldPage {
public:
    SelectColumnsDlg(CEditViewSheet* sheet, AchsenTyp axis, int multiple, int numSources,
                     AlarmLimitInterface* limits)
        : EditViewFieldPage(vieweditor::PageColumns, sheet, numSources), m_axis(axis), m_multiple(multiple),
          m_limits(limits) {}
    std::string caption() const override { return editorText(1034700, "Field Selection"); }

    void setAxisType(AchsenTyp axis) { m_axis = axis; }
    AchsenTyp axisType() const { return m_axis; }
    bool isDependent() const { return m_multiple != 0; }

    void onInitDialog() override;
    bool onSetActive() override;
    int onWizardNext() override;

    void OnAdd();
    void OnRemove();
    void OnUp();
    void OnDown();
    void OnSelchangeLimit(int index);
    void OnSelchangeInfoBar(int index);
    // Before the axis dialog runs: the description holds a record of the page's axis; true
    // when the scaling is to be locked.
    bool prepareAxisProperties();
    // "Colorscheme": the dialog edits a copy of the description's info bar, which OK stores back.
    InfoBarProperty infoBarCopy() const;
    void storeInfoBar(const InfoBarProperty& edited);

    std::string groupTitle;
    EditViewList limit;
    EditViewList infoBar;
    bool colorSchemeVisible = false;
    bool colorSchemeEnabled = false;

private:
    void updateControls();

    AchsenTyp m_axis;
    int m_multiple;
    AlarmLimitInterface* m_limits;
    EditViewDlg::Names m_limitNames;
    EditViewDlg::Names m_infoBarNames;
};

// 335 "Column Attributes": curve colours, connection lines, limit colour, point size and
// background of an XY view.
class EditViewGrafAttrib : public CEditViewBasePage {
public:
    EditViewGrafAttrib(CEditViewSheet* sheet, AlarmLimitInterface* limits)
        : CEditViewBasePage(vieweditor::PageGrafAttrib, sheet), m_limits(limits) {}
    std::string caption() const override { return editorText(1033500, "Column Attributes"); }

    bool onSetActive() override;
    int onWizardNext() override;
    int onWizardBack() override;
    bool onOK() override;

    void OnSelchangeColumn(int index);
    // A colour chosen for the selected entry.
    void OnColour(int colour);
    void OnConnected(bool connected);
    void OnBackground(int colour);
    void OnSelchangePixel(int index);

    EditViewList columns;
    EditViewList pixels;
    bool attributesEnabled = false;
    bool connected = true;
    bool connectedEnabled = false;
    int currentColour = 14215660;
    int backgroundColour() const { return m_background; }

private:
    void fillColumnList();
    void updateAttributeControls();
    void applyAttributes();

    AlarmLimitInterface* m_limits;
    int m_background = 0;
    ScaleProperty m_scale;
    EditViewDlg::Fields m_fields;
    EditViewDlg::Names m_entryNames;
    int m_limitEntry = 0;
};

// 334 "Export Attributes": separator and line end of an ASCII export description.
class EditViewAsciiExport : public CEditViewBasePage {
public:
    explicit EditViewAsciiExport(CEditViewSheet* sheet) : CEditViewBasePage(vieweditor::PageAsciiExport, sheet) {}
    std::string caption() const override { return editorText(1033400, "Export Attributes"); }
    bool onSetActive() override;
    int onWizardNext() override;
    void updateWizardButtons();

    // 0 TAB, 1 ";"; 0 "Windows", 1 "Unix"; -1 none.
    int separator = -1;
    int eol = -1;
};

// 190 "General Properties": background colour of a list view.
class ViewEditorListAttrib : public CEditViewBasePage {
public:
    explicit ViewEditorListAttrib(CEditViewSheet* sheet) : CEditViewBasePage(vieweditor::PageListAttrib, sheet) {}
    std::string caption() const override { return editorText(1019000, "General Properties"); }
    bool onSetActive() override;
    int onWizardNext() override;
    void OnBgColor(int colour);

    int swatch = 0;

private:
    ListProperty m_list;
};

// 333 "Save View": names the description, stores it and shows it.
class ViewEditSaveDlg : public CEditViewBasePage {
public:
    explicit ViewEditSaveDlg(CEditViewSheet* sheet) : CEditViewBasePage(vieweditor::PageSave, sheet) {}
    std::string caption() const override { return editorText(1033300, "Save View"); }
    bool onSetActive() override;
    void onKillActive() override;
    bool onWizardFinish() override;

    std::string name;
    // 0 "List view", 1 "Single value view".
    int radio = 0;
    bool listOptionsVisible = false;
};

// The axis properties dialog (331) without widgets: one axis record of a description's scale.
class AxisParameter {
public:
    AxisParameter(ViewDescriptionInterface& description, AchsenTyp axis, bool locked);

    // The values the controls show at the start.
    void onInitDialog();
    // OK with the four edit texts, numbers typed with "." or "," (services/TypedNumber.h); false
    // (nothing stored) when one is not a number.
    bool onOK(const std::string& minText, const std::string& maxText, const std::string& lowerText,
              const std::string& upperText);
    // The text onOK refused last: 0 minimum, 1 maximum, 2 lower, 3 upper limit; -1 none.
    int refusedField() const { return m_refused; }
    // A value as its edit shows it: the decimal sign of the program's language, no grouping.
    static std::string formatNumber(double value);

    bool locked() const { return m_locked; }
    double min = 0.0, max = 0.0, lowerLimit = 0.0, upperLimit = 0.0;
    bool lowerHigher = false, lowerLower = false, upperHigher = false, upperLower = false;
    bool invpos = false, invdir = false, autoscale = false;
    const AxisProperty& record() const { return m_axis; }

private:
    ViewDescriptionInterface& m_description;
    AxisProperty m_axis;
    bool m_locked;
    int m_refused = -1;
};

// The dye-correction choice: "(none)" and the store's corrections; the name of the chosen
// one, empty for "(none)".
class SelectDyeCorrectionModel {
public:
    SelectDyeCorrectionModel(std::string noneText, const std::vector<std::string>& names);
    void OnSelchange(int index);
    std::string getSelection() const { return m_selection; }
    EditViewList list;

private:
    std::string m_selection;
};
