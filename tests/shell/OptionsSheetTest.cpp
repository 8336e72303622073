// The options sheet as the user reaches it: its commands, the pages' controls by their ids,
// Apply and OK writing the ini keys, Cancel writing nothing, a failed write keeping the sheet
// open, and the unit-type switch of the access page closing and reopening the right views.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <map>

#include "ShellFixture.h"
#include "document/ZyntharDoc.h"
#include "import/KvfTestWriter.h"
#include "DBCommon/TextHelpers.h"
#include "model/ZynDBSessionManager.h"
#include "platform/ui/DocTemplate.h"
#include "services/AppControler.h"
#include "services/Chiffrierer.h"
#include "services/ZynMacroManager.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrame.h"
#include "shell/OptionsPages.h"
#include "shell/ShellIds.h"
#include "shell/ui/OptionsSheet.h"
#include "support/EnglishCaptions.h"
#include "support/ScriptDatabase.h"
#include "views/ui/ListView.h"
#include "views/ui/SummaryView.h"

namespace {

// Looks a control up by its object name, which on these pages is the numeric control id as text,
// and by its widget class. A miss is recorded as a failure with the id, but the test goes on and
// the caller receives null.
template <class W>
W* control(QDialog& sheet, const char* id) {
    W* w = sheet.findChild<W*>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Qt emits textEdited only for typing by the user, not for setText, so the signal is sent by hand
// once the new text is in place.
void type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

// As with `type`: setCurrentIndex does not emit activated, the signal for a choice made by the
// user, so it follows by hand after the index is set.
void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Brings a page to the front by its dialog id and not by its position, since positions shift when
// a page is left out. A page not found fails the test, but FAIL and ASSERT leave only this helper;
// the calling script continues.
void showTab(QDialog& sheet, const char* dialogId) {
    auto* tabs = sheet.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->objectName() == dialogId) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
    FAIL() << "no page " << dialogId;
}

// The dialog id of the page in front, or an empty text when there is no tab widget or no current
// page.
std::string currentTab(QDialog& sheet) {
    auto* tabs = sheet.findChild<QTabWidget*>();
    return tabs && tabs->currentWidget() ? tabs->currentWidget()->objectName().toStdString() : std::string();
}

// The dialog ids in the order of the tabs; the list is empty, not a failure, when the sheet has no
// tab widget.
std::vector<std::string> tabIds(QDialog& sheet) {
    std::vector<std::string> out;
    auto* tabs = sheet.findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i) out.push_back(tabs->widget(i)->objectName().toStdString());
    return out;
}

// Clicks the button "1" and returns the sheet's result. Accepted means the sheet took the changes
// and closed; any other value means it refused, and a script may then mend the cause and click
// again.
int clickOk(QDialog& sheet) {
    control<QPushButton>(sheet, "1")->click();
    return sheet.result();
}

// Runs a script on the options sheet when it is shown; the script's result ends it.
class SheetScript : public ModalAnswerer {
public:
    // Dialogs other than the options sheet are rejected without running the script, so a script
    // may rely on being given the sheet. A test that has to answer a second dialog as well uses
    // ModalAnswerer itself.
    explicit SheetScript(std::function<int(QDialog&)> script)
        : ModalAnswerer([script](QDialog& dialog) {
              if (dialog.objectName() != "OptionsSheet") return static_cast<int>(QDialog::Rejected);
              return script(dialog);
          }) {}
};

}  // namespace

// Starts the whole application for each test, so the sheet is opened through the main frame's
// commands and its effects are read back from the ini file, the frame and the documents.
class OptionsSheetTest : public ShellTest {
protected:
    // Writes the given ini keys with the expert level added, which the access-level test below
    // reads as 20000, then starts the program and waits until the frame reports itself started.
    // The ini file has to be written before the start. A missing frame is a recorded failure and
    // comes back as null.
    CMainFrame* startFrame(std::vector<std::pair<std::string, std::string>> ini = {}) {
        ini.push_back({"accesslevel", "expert"});
        writeIni(ini);
        EXPECT_TRUE(start());
        CMainFrame* frame = CZyntharApp::mainFrame();
        EXPECT_TRUE(waitFor([frame] { return frame && frame->started(); }));
        return frame;
    }
};

// Each script notes what it sees and rejects the sheet, so the next command opens a fresh one on
// unchanged settings.
TEST_F(OptionsSheetTest, EachCommandOpensItsPageAndEveryPageCarriesItsControlIds) {
    CMainFrame* frame = startFrame();
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> opened;
    SheetScript script([&](QDialog& sheet) {
        opened.push_back(currentTab(sheet));
        EXPECT_EQ(tabIds(sheet),
                  (std::vector<std::string>{"337", "338", "339", "340", "343", "193", "243", "375", "385"}));
        return static_cast<int>(QDialog::Rejected);
    });
    for (platform::CommandId id : {ids::Options, ids::ViewMacros, ids::ChangeDeviceType}) EXPECT_TRUE(frame->runCommand(id));
    // The command decides the first page: the options command opens "337", the macro command "340"
    // and the device type command "339".
    EXPECT_EQ(opened, (std::vector<std::string>{"337", "340", "339"}));
    // Every tab fits the sheet's width, as far as the screen allows; beyond that the tabs scroll.
    SheetScript width([&](QDialog& sheet) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        // The two bounds work together. If the tabs want 1100 pixels on a screen 1920 wide, 1880
        // remain and the sheet may be 1100 to 1880 wide; on a screen 1024 wide, 984 remain and
        // both bounds demand exactly 984.
        const int screen = sheet.screen()->availableGeometry().width() - 40;
        EXPECT_GE(sheet.width(), std::min(tabs->tabBar()->sizeHint().width(), screen));
        EXPECT_LE(sheet.width(), std::max(780, screen));
        EXPECT_TRUE(tabs->usesScrollButtons());
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_TRUE(frame->runCommand(ids::Options));
    // Every page's controls carry their ids.
    SheetScript pages([&](QDialog& sheet) {
        // Walking through all pages first makes the lookup below hold whether a page builds its
        // controls at once or when it is first shown. The lookup covers the whole sheet, so it
        // does not tell which page carries an id.
        for (const char* page : {"337", "338", "339", "340", "343", "193", "243", "375", "385"}) showTab(sheet, page);
        for (const char* id : {"1113", "1115", "1114", "2235", "1636", "1638", "1639", "1117", "1116", "1011", "1930",
                               "1845", "1852", "1119", "1123", "1787", "1124", "1122", "1846", "1126", "1832", "1918",
                               "1839", "2247", "2237", "2239", "2240", "2251", "12321", "2"}) {
            EXPECT_NE(sheet.findChild<QWidget*>(id), nullptr) << id;
        }
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_TRUE(frame->runCommand(ids::Options));
}

TEST_F(OptionsSheetTest, OkWritesTheKeysOfThePagesShownAndCancelWritesNothing) {
    // The key holds minutes in total: 12 * 60 + 5 = 725.
    CMainFrame* frame = startFrame({{"measurementinterval", "725"}, {"first", "false"}});
    const std::string db = tmp.file("default.qdb");
    SheetScript script([&](QDialog& sheet) {
        // The display page shows 725 minutes as 12 hours and 5 minutes.
        showTab(sheet, "338");
        EXPECT_EQ(control<QLineEdit>(sheet, "1117")->text().toStdString(), "12");
        EXPECT_EQ(control<QLineEdit>(sheet, "1116")->text().toStdString(), "5");
        // More than 59 minutes are accepted as typed: 0 hours and 90 minutes are written as 0 * 60
        // + 90 = 90.
        type(control<QLineEdit>(sheet, "1117"), "0");
        type(control<QLineEdit>(sheet, "1116"), "90");
        showTab(sheet, "337");
        auto* autoStart = control<QCheckBox>(sheet, "2235");
        // The box is disabled at first and must be enabled once a database path is typed and the
        // box "1114" is ticked, all without leaving the page.
        EXPECT_FALSE(autoStart->isEnabled());
        type(control<QLineEdit>(sheet, "1113"), QString::fromStdString(db));
        control<QCheckBox>(sheet, "1114")->click();
        EXPECT_TRUE(autoStart->isEnabled());
        type(control<QLineEdit>(sheet, "1638"), "90");
        EXPECT_TRUE(control<QPushButton>(sheet, "12321")->isEnabled());
        return clickOk(sheet);
    });
    EXPECT_TRUE(frame->runCommand(ids::Options));
    EXPECT_EQ(iniValue("measurementinterval"), "90");
    EXPECT_EQ(iniValue("defaultDB"), db);
    EXPECT_EQ(iniValue("autoopen"), "true");
    EXPECT_EQ(iniValue("autoarchivetrigger"), "90");
    // The logger page was never shown: its key stays as it was.
    EXPECT_EQ(iniValue("loggermodulsUsed"), "<missing>");

    // Cancel after changes on every kind of page leaves the file as it was, and a later save
    // of something else takes none of them along.
    const std::string before = fileText(dataDir + "Qel++.ini");
    SheetScript cancel([&](QDialog& sheet) {
        showTab(sheet, "338");
        type(control<QLineEdit>(sheet, "1117"), "7");
        showTab(sheet, "339");
        control<QCheckBox>(sheet, "1852")->click();
        showTab(sheet, "343");
        auto* modules = control<QListWidget>(sheet, "1126");
        modules->item(0)->setCheckState(Qt::Checked);
        showTab(sheet, "193");
        control<QPushButton>(sheet, "2")->click();
        return sheet.result();
    });
    EXPECT_TRUE(frame->runCommand(ids::Options));
    EXPECT_EQ(fileText(dataDir + "Qel++.ini"), before);
    // Saving an unrelated key writes the store out again. Had the cancelled sheet left its changes
    // in the store, they would reach the file here: 7 hours typed over the stored 90 minutes,
    // shown as 1 and 30, would make 450.
    iniStore()->setParam("unrelated", Variant("1"));
    ASSERT_TRUE(iniStore()->save());
    EXPECT_EQ(iniValue("isViewerMode"), "false");
    EXPECT_EQ(iniValue("measurementinterval"), "90");
}

TEST_F(OptionsSheetTest, AFailedWriteIsReportedAndKeepsTheSheetOpenUntilItSucceeds) {
    CMainFrame* frame = startFrame();
    testsupport::ScriptedMessageBox boxes;
    // A folder where the store writes its new file refuses the write, also to root.
    const std::string blocker = dataDir + "Qel++.ini.bak";
    int firstResult = -1;
    SheetScript script([&](QDialog& sheet) {
        showTab(sheet, "343");
        auto* modules = control<QListWidget>(sheet, "1126");
        EXPECT_EQ(modules->count(), 7);
        for (int i = 0; i < modules->count(); ++i) {
            // Every module is set, not only "DBG", so the key written later does not depend on
            // what was ticked at the start.
            modules->item(i)->setCheckState(modules->item(i)->text() == "DBG" ? Qt::Checked : Qt::Unchecked);
        }
        // The obstacle is put up only now, with the changes already made, so that it is the write
        // caused by OK that fails.
        std::filesystem::create_directory(blocker);
        firstResult = clickOk(sheet);
        EXPECT_TRUE(sheet.isVisible() || sheet.result() != QDialog::Accepted);
        // With the obstacle gone, the second OK on the same sheet has to write the ticks made
        // before the failure; nothing is entered again in between.
        std::filesystem::remove(blocker);
        return clickOk(sheet);
    });
    EXPECT_TRUE(frame->runCommand(ids::Options));
    EXPECT_NE(firstResult, static_cast<int>(QDialog::Accepted));
    ASSERT_FALSE(boxes.asked.empty());
    EXPECT_NE(boxes.asked.front().text.find("Qel++.ini"), std::string::npos) << boxes.asked.front().text;
    // The key lists the ticked modules, here the single one. The store must therefore have kept
    // the sheet's choice through the failed attempt.
    EXPECT_EQ(iniValue("loggermodulsUsed"), "DBG");
    // The running logger follows at once.
    EXPECT_TRUE(LoggerInterface::getInstance()->isEnabled(LoggerInterface::DBG));
    EXPECT_FALSE(LoggerInterface::getInstance()->isEnabled(LoggerInterface::STD));
}

// The text results' maximum age is a whole number of days: "7,5" is refused by the field's name
// and keeps the sheet open. What is typed on the page stays while another page is looked at.
TEST_F(OptionsSheetTest, AMaximumAgeThatIsNoWholeNumberIsRefusedAndTypedTextsOutliveAnotherPage) {
    CMainFrame* frame = startFrame();
    testsupport::ScriptedMessageBox boxes;
    int firstResult = -1;
    std::string folderShown, ageShown;
    SheetScript script([&](QDialog& sheet) {
        // Made visible here, so that the check after the refused OK can tell a sheet still open
        // from a closed one.
        sheet.show();
        showTab(sheet, "385");
        type(control<QLineEdit>(sheet, "2237"), "/srv/results");
        type(control<QLineEdit>(sheet, "2240"), "7,5");
        showTab(sheet, "337");
        showTab(sheet, "385");
        // Read before OK is clicked, so the texts seen are those that survived the change of pages
        // and not something OK has put there.
        folderShown = control<QLineEdit>(sheet, "2237")->text().toStdString();
        ageShown = control<QLineEdit>(sheet, "2240")->text().toStdString();
        firstResult = clickOk(sheet);
        EXPECT_TRUE(sheet.isVisible());
        // The refused sheet has to be ended by the script itself; Cancel also discards the folder
        // typed above.
        control<QPushButton>(sheet, "2")->click();
        return sheet.result();
    });
    EXPECT_TRUE(frame->runCommand(ids::Options));
    EXPECT_EQ(folderShown, "/srv/results");
    EXPECT_EQ(ageShown, "7,5");
    EXPECT_NE(firstResult, static_cast<int>(QDialog::Accepted));
    // Exactly one message: the refusal comes with OK, while leaving the page with "7,5" in the
    // field and cancelling later ask nothing.
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Please enter a whole number of days for \"Max. age of files\".");
}

TEST_F(OptionsSheetTest, AccessLevelsFollowTheirPasswordsAndTheMenusFollowTheLevel) {
    CMainFrame* frame = startFrame();
    ZynAppControler* controler = ZynAppControler::getInstance();
    // A higher number means fewer rights: 20000 is the advanced level, 40000 the basic one.
    ASSERT_EQ(controler->getAccessLevel(), 20000);
    EXPECT_FALSE(frame->menus().hasBasicMenu());
    // Basic functionality: the reduced menu, which offers the way back.
    EXPECT_TRUE(frame->runCommand(ids::EnableBasic));
    EXPECT_EQ(controler->getAccessLevel(), 40000);
    EXPECT_TRUE(frame->menus().hasBasicMenu());
    // Searches the direct entries of the top-level menus, not their submenus, for the command id
    // kept in the action's data. The menu bar is read anew at each call, so the answer follows the
    // level in force.
    auto hasItem = [&](platform::CommandId id) {
        for (QAction* top : frame->menuBar()->actions()) {
            if (!top->menu()) continue;
            for (QAction* a : top->menu()->actions()) {
                if (a->data().toUInt() == id) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(hasItem(ids::EnableAdvanced));
    EXPECT_FALSE(hasItem(ids::EnableBasic));
    EXPECT_FALSE(hasItem(ids::ChangeDeviceType));
    // Without an expert password the advanced level needs none.
    EXPECT_TRUE(frame->runCommand(ids::EnableAdvanced));
    EXPECT_EQ(controler->getAccessLevel(), 20000);
    EXPECT_TRUE(hasItem(ids::EnableBasic));

    // Protecting the advanced level stores the digest of the password typed.
    std::string typedAt;
    // One answerer serves two nested dialogs. Its lower part drives the options sheet, and ticking
    // the protection there opens the password dialog "342", which comes back to the same function
    // and takes the first branch.
    ModalAnswerer dialogs([&](QDialog& dialog) {
        if (dialog.objectName() == "342") {
            dialog.findChild<QLineEdit*>("1788")->setText("secret");
            dialog.findChild<QPushButton*>("1")->click();
            return dialog.result();
        }
        showTab(dialog, "339");
        auto* protect = control<QCheckBox>(dialog, "1930");
        EXPECT_TRUE(protect->isEnabled());
        EXPECT_FALSE(protect->isChecked());
        // The click returns only after the password dialog has been answered, so the tick can be
        // checked on the next line.
        protect->click();
        EXPECT_TRUE(protect->isChecked());
        // The basic level needs no password.
        choose(control<QComboBox>(dialog, "1011"), 1);
        EXPECT_EQ(clickOk(dialog), static_cast<int>(QDialog::Accepted));
        return dialog.result();
    });
    EXPECT_TRUE(frame->runCommand(ids::Options));
    // The ini file holds the digest and not the typed text, so the expected value is computed the
    // same way.
    EXPECT_EQ(iniValue("expertpw"), SHA256Chiffrierer().digest("secret"));
    EXPECT_EQ(controler->getAccessLevel(), 40000);
    EXPECT_TRUE(frame->menus().hasBasicMenu());
    // Now the way up asks: a wrong password keeps the basic level.
    ModalAnswerer wrong([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("1788")->setText("wrong");
        dialog.findChild<QPushButton*>("1")->click();
        return dialog.result();
    });
    EXPECT_TRUE(frame->runCommand(ids::EnableAdvanced));
    EXPECT_EQ(controler->getAccessLevel(), 40000);
    // The dialog appears once: a wrong password ends the command without a second question, and
    // the command still counts as handled.
    EXPECT_EQ(wrong.shown, (std::vector<std::string>{"342"}));
}

// The access page's own rule, whatever the password dialog did to the store: accepted as the
// service password, it unlocks the advanced level and lifts the expert protection.
TEST_F(OptionsSheetTest, TheServicePasswordUnlocksTheAdvancedLevelAndLiftsTheProtection) {
    const std::string digest = SHA256Chiffrierer().digest("secret");
    // The stored digest is what makes the protection box start ticked on the access page.
    startFrame({{"expertpw", digest}});
    ZynAppControler* controler = ZynAppControler::getInstance();
    // Stands in for the main frame, so the page's model can be tested without a sheet or a
    // password dialog. It hands out the prepared answer and counts the questions; its other
    // methods do nothing or answer no, empty or unchanged.
    struct Host : OptionsHost {
        ExpertAnswer answer;
        int asked = 0;
        bool isActiveDocumentBusy() override { return false; }
        void unittypeChanged() override {}
        void viewerModeChanged() override {}
        bool hasActiveDocument() override { return false; }
        void storeLayout(MacroInterface&) override {}
        void runUnitMakro(const std::string&, const std::string&) override {}
        bool askAdminPassword() override { return false; }
        ExpertAnswer askExpertPassword() override {
            ++asked;
            return answer;
        }
        std::vector<std::pair<std::string, std::string>> unitTypes() override { return {}; }
        std::vector<std::string> optionViewNames(const std::string&, const std::string&) override { return {}; }
        std::string viewNameEnglish(const std::string&, const std::string&, const std::string& n) override { return n; }
        std::string viewNameLocalised(const std::string&, const std::string&, const std::string& n) override {
            return n;
        }
    };
    // The order matters: the service round removes the stored protection, which both rounds need
    // at their beginning, so the expert password goes first and must leave the digest alone.
    for (bool service : {false, true}) {
        SCOPED_TRACE(service ? "service password" : "expert password");
        // The first round ends at the advanced level, so each round goes back to the basic one;
        // otherwise there would be nothing to unlock.
        controler->setAccessLevel(40000);
        Host host;
        host.answer = {true, service, service ? "Qel++Master" : "secret"};
        OptionAccessPageModel page(*controler, *iniStore(), host);
        page.init();
        page.activate();
        EXPECT_TRUE(page.protectChecked());
        // Choosing the first entry, the advanced level, from the basic level on a protected page
        // is what makes the page ask. By the end of apply it must have asked exactly once.
        page.setLevelText(page.levels().at(0), 0);
        ASSERT_TRUE(page.apply());
        EXPECT_EQ(host.asked, 1);
        EXPECT_EQ(controler->getAccessLevel(), 20000);
        // Both passwords raise the level, but only the service password lifts the protection, on
        // the page as well as in the ini file.
        EXPECT_EQ(page.protectChecked(), !service);
        EXPECT_EQ(iniValue("expertpw"), service ? "" : digest);
    }
}

TEST_F(OptionsSheetTest, InGermanTheIoModulesAndTextResultsPagesShowNoEnglishCaption) {
    CMainFrame* frame = startFrame();
    std::map<std::string, std::vector<std::string>> shown;  // by language
    for (const char* language : {"English", "Deutsch"}) {
        // The language is switched before the sheet is opened, so the sheet is built from the
        // start with the texts of that language.
        ZynLanguageFormatter::getInstance()->setActiveLanguage(language);
        SheetScript script([&](QDialog& sheet) {
            auto* tabs = sheet.findChild<QTabWidget*>();
            for (const char* id : {"375", "385"}) {
                showTab(sheet, id);
                std::vector<std::string> captions = testsupport::captionsOf(*tabs->currentWidget());
                // The tab's title belongs to the tab widget and not to the page, so collecting the
                // page's captions misses it and it is added here.
                captions.push_back(tabs->tabText(tabs->currentIndex()).toStdString());
                shown[language].insert(shown[language].end(), captions.begin(), captions.end());
            }
            return static_cast<int>(QDialog::Rejected);
        });
        EXPECT_TRUE(frame->runCommand(ids::Options));
    }
    // The formatter is shared by the whole process, so the language is put back before the
    // assertion below can end the test.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    // Without any captions the comparison that follows would pass without having compared
    // anything.
    ASSERT_FALSE(shown["Deutsch"].empty());
    EXPECT_EQ(testsupport::leftInEnglish(shown["English"], shown["Deutsch"]), std::vector<std::string>{});
    // These captions must really appear, so a page that merely lost its English texts does not
    // pass as translated.
    for (const char* german : {"IO-Module", "Modul suchen", "Textergebnisse", "Dateiausgabe", "Tage"}) {
        EXPECT_NE(std::find(shown["Deutsch"].begin(), shown["Deutsch"].end(), german), shown["Deutsch"].end()) << german;
    }
}

TEST_F(OptionsSheetTest, TheDeviceTypeSwitchesControlAndViewsThereAndBack) {
    std::string db = tmp.file("lake.qdb");
    std::string kvf = tmp.file("probe.kvf");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    kvftest::KvfWriter().write(kvf);
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    platform::Document* document = app->OpenDocumentFile(db);
    ASSERT_NE(document, nullptr);
    testsupport::ScriptedMessageBox boxes;
    {
        // Rejects the dialogs that come up during the import. The block ends its life before the
        // sheet scripts below need to answer dialogs of their own.
        ModalAnswerer airPressure([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
        // A null result is expected here: the measurement file is imported into the open database
        // and does not become a document of its own.
        EXPECT_EQ(app->OpenDocumentFile(kvf), nullptr);
    }
    // Counts the document's child frames whose view is of the given class. The argument only
    // carries the type, which is why the callers pass a null pointer; it is never dereferenced.
    auto count = [&](auto* kind) {
        int n = 0;
        for (platform::MdiChildFrame* f : app->docTemplate()->framesOf(*document)) {
            n += dynamic_cast<decltype(kind)>(f->view()) != nullptr;
        }
        return n;
    };
    auto lists = [&] { return count(static_cast<CZyntharViewList*>(nullptr)); };
    auto summaries = [&] { return count(static_cast<CZyntharViewSummary*>(nullptr)); };
    // The list of the imported unit replaces the summary.
    ASSERT_TRUE(waitFor([&] { return lists() == 1 && summaries() == 0; }));

    // Switches the unit type as the user does, through the command, the box on the access page and
    // OK. Nothing is called on the device directly, so the closing and opening of views below
    // results from the sheet alone.
    auto switchTo = [&](const std::string& unitType) {
        SheetScript script([&](QDialog& sheet) {
            EXPECT_EQ(currentTab(sheet), "339");
            auto* device = control<QComboBox>(sheet, "1845");
            // Index 2 is the access page, the third tab. The cast to OptionsSheet holds because
            // SheetScript passes on only dialogs of that name.
            auto* model = dynamic_cast<OptionAccessPageModel*>(&static_cast<OptionsSheet&>(sheet).model().page(2));
            EXPECT_NE(model, nullptr);
            int index = -1;
            // The entry is found by its unit type key, as the shown names may differ by language.
            // The model's index is then used for the box, so both must list the devices in the
            // same order.
            for (std::size_t i = 0; model && i < model->devices().size(); ++i) {
                if (model->devices()[i].first == unitType) index = static_cast<int>(i);
            }
            EXPECT_GE(index, 0) << unitType;
            choose(device, index);
            return clickOk(sheet);
        });
        EXPECT_TRUE(frame->runCommand(ids::ChangeDeviceType));
    };
    // Kept for the end of the test: after switching there and back the title must be the same,
    // with the same unit chosen again.
    const std::string probeTitle = document->getTitle();
    ASSERT_NE(probeTitle.find(" ["), std::string::npos) << probeTitle;  // the probe's unit
    switchTo("mnd");
    EXPECT_EQ(iniValue("unittype"), "mnd");
    EXPECT_EQ(frame->device().deviceUnitType(), "mnd");
    // The probe's list closed; the summary shows what the file holds, the title no unit.
    EXPECT_TRUE(waitFor([&] { return lists() == 0; }));
    EXPECT_EQ(count(static_cast<CZyntharViewSummary*>(nullptr)), 1);
    EXPECT_EQ(document->getTitle().find(" ["), std::string::npos) << document->getTitle();
    EXPECT_EQ(frame->windowTitle().toStdString().find(" ["), std::string::npos) << frame->windowTitle().toStdString();

    switchTo("kv");
    EXPECT_EQ(iniValue("unittype"), "kv");
    EXPECT_EQ(frame->device().deviceUnitType(), "kv");
    EXPECT_TRUE(waitFor([&] { return lists() == 1; }));
    EXPECT_EQ(document->getTitle(), probeTitle);
}

TEST_F(OptionsSheetTest, MacrosAreSavedWithTheToolbarsAndRunFromThePanelAndAtTheStart) {
    std::string db = tmp.file("lake.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    testsupport::ScriptedMessageBox boxes;
    ASSERT_NE(app->OpenDocumentFile(db), nullptr);
    // The tool bar is shown before the macro is saved, so the macro stores it as visible and can
    // bring it back later.
    EXPECT_TRUE(frame->panels().toggleToolBar("ToolBar_NaviPos"));
    SheetScript save([&](QDialog& sheet) {
        EXPECT_EQ(currentTab(sheet), "340");
        auto* name = control<QLineEdit>(sheet, "1123");
        auto* saveButton = control<QPushButton>(sheet, "1787");
        EXPECT_FALSE(saveButton->isEnabled());
        // A colon is refused with its message.
        type(name, "a:b");
        // The name "a:b" enables the button but must not be stored, which is why the list further
        // down is expected to hold one entry and not two.
        saveButton->click();
        type(name, "Morning");
        EXPECT_TRUE(saveButton->isEnabled());
        control<QCheckBox>(sheet, "1122")->click();
        // Index 2 is stored as panel position 2, and the tick set just before makes this the start
        // macro of the unit type.
        choose(control<QComboBox>(sheet, "1846"), 2);
        saveButton->click();
        auto* list = control<QListWidget>(sheet, "1119");
        EXPECT_EQ(list->count(), 1);
        // The sheet is rejected on purpose: the macro is stored by its own button and must exist
        // although OK was never clicked.
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_TRUE(frame->runCommand(ids::ViewMacros));
    ASSERT_FALSE(boxes.asked.empty());
    EXPECT_EQ(boxes.asked.front().icon, platform::MessageIcon::Error);
    MacroInterface* macro = ZynStdStringMacroManager::getInstance()->getMacro("Morning", "kv");
    ASSERT_NE(macro, nullptr);
    EXPECT_TRUE(macro->isStartMakro());
    EXPECT_EQ(macro->getPanelPosition(), 2);
    EXPECT_TRUE(std::filesystem::exists(dataDir + "Makros.ini"));

    // The macro panel's second button runs it: the panes come back as stored.
    frame->panels().hideToolBar("ToolBar_NaviPos");
    // Panel positions count from 1 and the commands from MacroPanelFirst, so position 2 is run by
    // MacroPanelFirst + 1.
    EXPECT_TRUE(frame->runCommand(ids::MacroPanelFirst + 1));
    EXPECT_TRUE(frame->panels().isToolBarVisible("ToolBar_NaviPos"));
    EXPECT_TRUE(frame->panels().toolbarsLocked());
    // The start macro of the unit type runs at a unit-type change.
    frame->panels().hideToolBar("ToolBar_NaviPos");
    // The change is announced directly while the unit type stays "kv", so the start macro found is
    // again the one saved above. The tool bar was hidden before, so only the macro can have
    // brought it back.
    frame->device().unittypeChanged();
    EXPECT_TRUE(frame->panels().isToolBarVisible("ToolBar_NaviPos"));
}

TEST_F(OptionsSheetTest, TheAccessPageIsLeftOutWhileATransferHoldsTheOnlineDatabase) {
    std::string db = tmp.file("lake.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    platform::Document* document = app->OpenDocumentFile(db);
    ASSERT_NE(document, nullptr);
    std::vector<std::vector<std::string>> pages;
    // Notes the pages of each opening, first during the transfer and then after it.
    SheetScript script([&](QDialog& sheet) {
        pages.push_back(tabIds(sheet));
        return static_cast<int>(QDialog::Rejected);
    });
    ZynDBSessionManager* sessions = ZynDBSessionManager::getInstance();
    const std::string session = sessions->newSessionId();
    // The reservation is made under the database's full path and a session id of its own; the
    // release must name the same two. No data is transferred, the reservation alone makes the
    // database count as busy.
    ASSERT_TRUE(sessions->reserveTransaction(FileHelper::getFullPath(document->getPathName()), session));
    EXPECT_TRUE(frame->runCommand(ids::Options));
    ASSERT_TRUE(sessions->releaseTransaction(FileHelper::getFullPath(document->getPathName()), session));
    EXPECT_TRUE(frame->runCommand(ids::Options));
    ASSERT_EQ(pages.size(), 2u);
    // Only "339" is missing and the others keep their order. After the release it is back in its
    // old place, the third.
    EXPECT_EQ(pages[0], (std::vector<std::string>{"337", "338", "340", "343", "193", "243", "375", "385"}));
    EXPECT_EQ(pages[1].size(), 9u);
    EXPECT_EQ(pages[1][2], "339");
}

TEST_F(OptionsSheetTest, AMacroFloatsDocksAndHidesThePanelsAsStored) {
    std::string db = tmp.file("lake.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    ASSERT_NE(app->OpenDocumentFile(db), nullptr);
    QToolBar* navi = frame->toolBarByLayoutName("ToolBar_NaviPos");
    QToolBar* period = frame->toolBarByLayoutName("ToolBar_NaviDelta");
    QToolBar* session = frame->toolBarByLayoutName("ToolBar_NaviSession");
    ASSERT_TRUE(navi && period && session);
    // Remembered before any macro runs, since a docked element has to leave the bar on the side
    // where it was.
    const Qt::ToolBarArea periodArea = frame->toolBarArea(period);
    // Builds a stored panel element from a rectangle. QRect::right() and bottom() name the last
    // pixel inside, so 1 is added to store the edge beyond it: QRect(0, 60, 100, 30) becomes left
    // 0, top 60, right 100, bottom 90.
    auto element = [](const char* name, bool floating, QRect r, bool visible) {
        MacroElement e(name, "ControlBar");
        e.setField("isFloating", Variant(floating));
        e.setField("left", Variant(r.left()));
        e.setField("top", Variant(r.top()));
        e.setField("right", Variant(r.right() + 1));
        e.setField("bottom", Variant(r.bottom() + 1));
        e.setField("style", Variant(1));
        e.setField("isVisible", Variant(visible));
        return e;
    };
    MacroManagerInterface& macros = *ZynStdStringMacroManager::getInstance();
    std::unique_ptr<MacroInterface> macro = macros.createMacro();
    macro->setName("Field");
    macro->setUnitType("kv");
    // The bar's own preferred size is used, so the stored rectangle does not ask for a size the
    // bar would not take. Only the top left corner is compared later.
    const QRect floatingAt(QPoint(300, 200), navi->sizeHint());
    macro->addMakroElement(element("ToolBar_NaviPos", true, floatingAt, true));
    macro->addMakroElement(element("ToolBar_NaviDelta", false, QRect(0, 60, 100, 30), true));
    macro->addMakroElement(element("ToolBar_NaviSession", false, QRect(0, 90, 100, 30), false));
    // No tool bar has this name; the macro must still run and report success.
    macro->addMakroElement(element("ToolBar_Unknown", false, QRect(0, 0, 1, 1), true));
    // The macro is run by name and unit type, not through this object, so it has to be saved
    // first.
    ASSERT_TRUE(macros.saveMakro(macro));
    // Made visible first, so that finding it hidden afterwards is the macro's doing.
    session->show();
    ASSERT_TRUE(frame->macros().execUnitMakro("Field", "kv"));
    // Floating at the stored screen rectangle.
    EXPECT_TRUE(navi->isFloating());
    EXPECT_TRUE(navi->isVisible());
    EXPECT_EQ(navi->geometry().topLeft(), floatingAt.topLeft());
    // Docked and visible: on its side; docked and invisible: only hidden.
    EXPECT_FALSE(period->isFloating());
    EXPECT_TRUE(period->isVisible());
    EXPECT_EQ(frame->toolBarArea(period), periodArea);
    EXPECT_FALSE(session->isVisible());
    EXPECT_FALSE(session->isFloating());

    // Stored again, the floating panel keeps its screen rectangle; a docked element docks it again.
    std::unique_ptr<MacroInterface> stored = macros.createMacro();
    // Writes the present state of the bars into a macro that is not saved, so "Field" stays as it
    // is.
    frame->macros().storeControlBars(*stored);
    bool found = false;
    for (int i = 0; i < stored->getNumMakroElements(); ++i) {
        const MacroElement& e = stored->getMakroElement(i);
        // Other bars are stored as well and are skipped; `found` makes sure the loop did not pass
        // merely because the floating bar was missing.
        if (e.getName() != "ToolBar_NaviPos") continue;
        found = true;
        EXPECT_TRUE(e.getField("isFloating").getAsBool());
        EXPECT_EQ(e.getField("left").getAsInt(), 300);
        EXPECT_EQ(e.getField("top").getAsInt(), 200);
    }
    EXPECT_TRUE(found);
    std::unique_ptr<MacroInterface> docked = macros.createMacro();
    docked->setName("Office");
    docked->setUnitType("kv");
    docked->addMakroElement(element("ToolBar_NaviPos", false, QRect(0, 30, 100, 30), true));
    ASSERT_TRUE(macros.saveMakro(docked));
    // Runs while the bar still floats, so this is the way back from floating to docked. The side
    // is left open: the last check only asks that it lies in some tool bar area.
    ASSERT_TRUE(frame->macros().execUnitMakro("Office", "kv"));
    EXPECT_FALSE(navi->isFloating());
    EXPECT_TRUE(navi->isVisible());
    EXPECT_NE(frame->toolBarArea(navi), Qt::NoToolBarArea);
}
