#pragma once
// The parameter manager window: a tree of its pages on the left (History, Templates, Online,
// Recalc), the shown page on the right, OK and Cancel; and the small dialogs of its pages (the
// name of a new set or template, the template to apply, the scheme of a new template, the sets
// to delete).

#include <QDialog>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "parameters/ParameterManagerPages.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QTreeWidget;
class CParamEditControlInterface;

class ParameterManagerPageWidget : public QWidget {
public:
    ParameterManagerPageWidget(ParameterManagerPage& page, QWidget* parent);
    ParameterManagerPage& page() { return m_page; }
    void refresh();
    // A click on a row: the second click on a writable row (or a double click) edits its value.
    void clickRow(int row, bool doubleClick = false);
    QWidget* inPlaceEditor() const { return m_editorWidget; }
    void endEdit();
    QPushButton* button(int id) const;
    QTableWidget* list() const { return m_list; }
    QComboBox* sets() const { return m_sets; }

private:
    void setUpList();
    QHBoxLayout* makeButtons();
    void connectSignals();
    void beginEdit(int row);
    void finishEdit(CParamEditControlInterface& editor, int row);

    ParameterManagerPage& m_page;
    QLabel* m_explanation;
    QComboBox* m_sets;
    QLabel* m_state;
    QTabBar* m_tabs;
    QTableWidget* m_list;
    std::vector<QPushButton*> m_buttons;
    QWidget* m_editorWidget = nullptr;
    CParamEditControlInterface* m_editor = nullptr;
    int m_editedRow = -1;
    int m_lastClicked = -1;
    bool m_ending = false;
    bool m_refreshPosted = false;
};

class CParameterManagerBaseSheet : public QDialog {
public:
    // Start page: the dialog of the page shown first (239 to 242), 0 for the first.
    CParameterManagerBaseSheet(QWidget* parent, int startPage, CParameterManagerModelInterface* parameterModel,
                               ParameterManagerDeviceInterface* device, CRecalcDataInterface* recalc,
                               CParameterManagerModelInterface* templateModel);
    ~CParameterManagerBaseSheet() override;

    ParameterManagerSheet& sheet() { return *m_sheet; }
    int pageCount() const { return m_sheet->pageCount(); }
    ParameterManagerPageWidget* pageWidget(int index) const;
    QTreeWidget* tree() const { return m_tree; }
    // IDOK (1) or IDCANCEL (2).
    int DoModal();
    void accept() override;

private:
    std::unique_ptr<ParameterManagerSheet> m_sheet;
    QTreeWidget* m_tree;
    QStackedWidget* m_stack;
    std::vector<ParameterManagerPageWidget*> m_widgets;
};

// The name of a new parameter set or template (at most 25 bytes).
class ParamSetNameDlg : public QDialog {
public:
    ParamSetNameDlg(QWidget* parent, bool templateMode);
    std::string getName() const { return m_name; }
    QLineEdit* edit() const { return m_edit; }
    void accept() override;

private:
    QLineEdit* m_edit;
    std::string m_name;
};

// The template the Recalc page applies before it recalculates.
class SelectTemplate : public QDialog {
public:
    SelectTemplate(QWidget* parent, const std::vector<std::string>& templates);
    int getSelectedIndex() const { return m_index; }
    QComboBox* combo() const { return m_combo; }
    QPushButton* applyButton() const { return m_apply; }

private:
    QComboBox* m_combo;
    QPushButton* m_apply;
    int m_index = -1;
};

// The scheme and name of a template made from the shown set.
class CTemplateFromScheme : public QDialog {
public:
    CTemplateFromScheme(QWidget* parent, const std::vector<std::string>& schemes);
    int getSelectedScheme() const { return m_scheme; }
    std::string getName() const { return m_name; }
    QComboBox* combo() const { return m_combo; }
    QLineEdit* edit() const { return m_edit; }
    void accept() override;

private:
    QComboBox* m_combo;
    QLineEdit* m_edit;
    int m_scheme = -1;
    std::string m_name;
};

// The parameter sets to delete: the user's own sets that no recalculation uses.
class CDeletePSet : public QDialog {
public:
    CDeletePSet(QWidget* parent, const std::vector<std::string>& sets);
    // The indices of the sets checked.
    std::vector<int> getSelected() const { return m_selected; }
    QListWidget* list() const { return m_list; }
    void accept() override;

private:
    QListWidget* m_list;
    std::vector<int> m_selected;
};

// The prompts of the pages as these dialogs, with `parent` as their parent.
ParameterManagerPrompts parameterManagerDialogs(QWidget* parent);
