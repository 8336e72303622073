#pragma once
// The sheet of parameter values (a dialog with one tab per parameter category) and its page:
// a name/value/unit table whose writable values are edited in place over the cell.

#include <QDialog>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "parameters/ParameterValuePage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;

// The page widget (dialog 106) over its page model.
class PropPageParameterWidget : public QWidget {
public:
    PropPageParameterWidget(PropPageParameter_Dlg_1& page, QWidget* parent);
    PropPageParameter_Dlg_1& page() { return m_page; }
    // Shows the page model again.
    void refresh();
    // A click on the value list's row (the second click on a writable row edits it).
    void clickRow(int row);
    // The open in-place editor, null when none.
    QWidget* inPlaceEditor() const { return m_editorWidget; }
    // The in-place editor ended: the page takes or drops its value.
    void endEdit();

private:
    void openDayEditor();

    PropPageParameter_Dlg_1& m_page;
    QLabel* m_state;
    QComboBox* m_sets;
    QTableWidget* m_list;
    QLineEdit* m_unitName;
    QWidget* m_editorWidget = nullptr;
    CParamEditControlInterface* m_editor = nullptr;
    bool m_ending = false;
};

class ParameterValuesDlg : public QDialog {
public:
    // The caption's string id, the unit name ("" for none), whether a copy may be made.
    ParameterValuesDlg(unsigned captionId, const std::string& unitName, bool copyAllowed, QWidget* parent,
                       int startPage = 0);
    ParameterValuesDlg(const std::string& caption, const std::string& unitName, bool copyAllowed, QWidget* parent,
                       int startPage = 0);
    ~ParameterValuesDlg() override;

    // Before the modal run.
    void addPage(std::unique_ptr<PropPageParameter_Dlg_1> page);
    // 1 after OK or an Apply, else 2.
    int DoModal();
    double getDate() const { return m_sheet.getDate(); }
    ParameterValuesSheet& sheet() { return m_sheet; }
    QTabWidget* tabs() const { return m_tabs; }
    PropPageParameterWidget* pageWidget(int index) const;

    // Apply (12321), OK (1), the clipboard command (1911), "Create a copy" (1806), "Export" (1809).
    bool OnApply();
    void OnCopyToClipboard();
    void OnCopyParamSet();
    void OnExportParamSet();
    void accept() override;
    // Puts the text on the clipboard; false when the clipboard did not take it.
    bool copyToClipboard(const std::string& text);

private:
    void build(const std::string& caption);
    void activate(int index);
    void updateButtons();

    ParameterValuesSheet m_sheet;
    int m_startPage;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_apply = nullptr;
    std::vector<QPushButton*> m_commands;
};
