#pragma once
// The view editor's windows: the sheet (wizard or one page) over the page models of
// views/ViewEditor.h, one widget per page, the axis properties dialog (331). Each control's
// object name is its dialog id.

#include <QDialog>
#include <functional>
#include <vector>

#include "views/ViewEditor.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vieweditorui {

// Asks for a colour (Windows colour value); false when the user cancelled. Tests replace it.
using ColourChooser = std::function<bool(int initial, int& chosen, QWidget* parent)>;
void setColourChooser(ColourChooser chooser);
bool chooseColour(int initial, int& chosen, QWidget* parent);

// A page's window: shows what its model holds and hands it the user's choices.
class PageWidget : public QWidget {
public:
    PageWidget(CEditViewBasePage& page, QWidget* parent);
    CEditViewBasePage& page() { return m_page; }
    // Shows the model's state again.
    virtual void refresh() = 0;
    // Called after every change the page made (the sheet updates its buttons).
    std::function<void()> changed;

protected:
    // Runs a model action, shows a failure and refreshes.
    void act(const std::function<void()>& action);

private:
    CEditViewBasePage& m_page;
};

class EditViewSheetDialog : public QDialog {
public:
    // The sheet's pages must be added; the sheet is started here.
    EditViewSheetDialog(CEditViewSheet& sheet, QWidget* parent);

    void back();
    void next();
    void finish();
    void ok();
    PageWidget* currentWidget();

private:
    void showCurrent();
    bool guarded(const std::function<bool()>& step);

    CEditViewSheet& m_sheet;
    QStackedWidget* m_stack;
    std::vector<PageWidget*> m_widgets;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_ok = nullptr;
};

// The axis properties dialog over its model.
class AxisParameterDialog : public QDialog {
public:
    AxisParameterDialog(AxisParameter& model, QWidget* parent);
    void accept() override;

private:
    AxisParameter& m_model;
};

// The view editor of the command 32770: the nine pages in wizard mode, run modally.
void runViewEditor(const ViewEditorContext& context, int numSources, AlarmLimitInterface* limits, QWidget* parent);
// The one-page sheets of the views: the graph attributes of an XY description (33020) and the
// fields of a list description (33371). True when they ended with OK (the description is then
// saved).
bool runGraphicSettings(const ViewEditorContext& context, ViewDescriptionInterface& description, QWidget* parent);
bool runDataFieldsSelection(const ViewEditorContext& context, ViewDescriptionInterface& description,
                            QWidget* parent);

// The views' commands 33020 (graph attributes) and 33371 (list fields) on the program's view
// descriptor with the fields of the database at `dbPath`; on OK the views showing the
// description follow it. True when it ended with OK.
bool editViewOfDescription(bool graph, ViewDescriptionInterface& description, const std::string& dbPath,
                           QWidget* parent);

}  // namespace vieweditorui
