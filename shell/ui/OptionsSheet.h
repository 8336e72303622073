#pragma once
// The options sheet "Settings" over its page models (shell/OptionsPages.h): one tab per page,
// controls named by their ids, OK ("1"), Cancel ("2") and Apply ("12321"). A page's
// controls are filled from its model when the page is shown and handed back to it before
// OK or Apply; a failed apply is shown and keeps the sheet open.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "shell/OptionsPages.h"

class QPushButton;
class QTabWidget;

class OptionsSheet : public QDialog {
public:
    OptionsSheet(OptionsSheetModel& model, std::size_t startIndex, QWidget* parent = nullptr);

    OptionsSheetModel& model() { return m_model; }
    // OK: applies the pages shown and closes, unless that failed.
    void onOk();
    // Apply: applies the pages shown and stays; false when that failed.
    bool onApply();

private:
    struct PageWidget {
        QWidget* widget = nullptr;
        std::function<void()> load;   // model to controls
        std::function<void()> store;  // controls to model
    };
    PageWidget makePage(OptionsPageModel& page);
    PageWidget databasePage(OptionDBPageModel& m);
    PageWidget displayPage(OptionDisplayPageModel& m);
    PageWidget accessPage(OptionAccessPageModel& m);
    PageWidget macrosPage(OptionMacrosPageModel& m);
    PageWidget loggerPage(OptionLoggingPageModel& m);
    PageWidget shortcutsPage(OptionShortcutsPageModel& m);
    PageWidget languagePage(OptionLanguagePageModel& m);
    template <class Model>
    PageWidget choicePage(Model& m, int dialogId, int comboId,
                          const std::vector<std::string>& (Model::*entries)() const);
    void showPage(int index);
    void updateApply();
    bool applyAll();

    OptionsSheetModel& m_model;
    QTabWidget* m_tabs;
    QPushButton* m_apply;
    std::vector<PageWidget> m_pages;
};
