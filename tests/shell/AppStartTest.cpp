// The program's start in this process: services, default database, main window, menus,
// refused second instance, crash dialog and shut-down.

#include <fcntl.h>
#include <sys/file.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <memory>

#include "DBCommon/YXOLiteException.h"
#include "model/RefusedResults.h"
#include "ShellFixture.h"
#include "platform/TestPace.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/ElidedLabel.h"
#include "resources/SqlScript.h"
#include "services/Lockfile.h"
#include "services/ZynLanguageFormatter.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrame.h"
#include "support/HeldDatabase.h"
#include "support/ShortHeldFileWaits.h"
#include "support/ScriptDatabase.h"
#include "services/AppControler.h"
#include "shell/ShellIds.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"
#include "views/graph/ui/XYDocumentView.h"
#include "views/ui/SummaryView.h"

namespace {

// Takes the expected text from the compiled "en" table rather than from the formatter instance, so
// an expectation does not change with the language the program happens to run in.
std::string english(std::uint32_t id) { return ZynLanguageFormatter::compiledTable("en").at(id); }

// Searches depth first for the action whose object name is the id, with a stack in place of
// recursion. The titles in the bar itself are not compared, and no aboutToShow is emitted, so an
// entry that a menu adds when it opens is found only if that has already happened. Gives nullptr
// when nothing matches.
QAction* menuItem(QMenuBar* bar, const std::string& id) {
    for (QAction* top : bar->actions()) {
        if (!top->menu()) continue;
        std::vector<QMenu*> pending{top->menu()};
        while (!pending.empty()) {
            QMenu* m = pending.back();
            pending.pop_back();
            for (QAction* a : m->actions()) {
                // Pushed before the name is compared, so a popup's own action can be found by its
                // id as well as the entries inside it.
                if (a->menu()) pending.push_back(a->menu());
                if (a->objectName().toStdString() == id) return a;
            }
        }
    }
    return nullptr;
}

// Looks one level below the bar and compares both texts exactly, so the callers have to write the
// ampersand of the shortcut, as in "&Window". Gives nullptr when either title is missing.
QMenu* submenu(QMenuBar* bar, const QString& top, const QString& sub) {
    for (QAction* t : bar->actions()) {
        if (!t->menu() || t->text() != top) continue;
        for (QAction* a : t->menu()->actions()) {
            if (a->menu() && a->text() == sub) return a->menu();
        }
    }
    return nullptr;
}

// The titles keep their ampersands and the order of the bar, so comparing two results also notices
// menus that were moved.
std::vector<std::string> popupTitles(QMenuBar* bar) {
    std::vector<std::string> titles;
    for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
    return titles;
}

}  // namespace

TEST_F(ShellTest, FirstStartCreatesTheDefaultDatabaseAndOpensItOnceTheLoopRuns) {
    std::string db = tmp.file("lab.qdb");
    // The settings have to be on disk before start(), which reads them. The database file does not
    // exist yet; start() is expected to create it.
    writeIni({{"autoopen", "true"}, {"defaultDB", db}});
    // Installed before start(), so that a message shown during the start is recorded in "asked"
    // and the test can require that there was none.
    testsupport::ScriptedMessageBox boxes;
    ASSERT_TRUE(start());

    CMainFrame* frame = CZyntharApp::mainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(boxes.asked.empty());
    // Prepared while the frame was built, opened by the posted start-up command.
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_NE(testsupport::openChecked(db), nullptr);
    // The opening is a posted command, so the event loop has to run before the document is there;
    // asking directly after start() would be too early.
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() != nullptr; }));
    EXPECT_EQ(frame->getActiveDocument()->getPathName(), db);
    EXPECT_FALSE(frame->hasPendingAutoOpen());
    // A database without units shows its summary.
    auto* view = frame->mdiArea()->currentSubWindow()->widget();
    EXPECT_NE(dynamic_cast<CZyntharViewSummary*>(view), nullptr);
    EXPECT_EQ(frame->windowTitle().toStdString(), "Qel++ - lab.qdb");
    ASSERT_FALSE(app->recentFiles().entries().empty());
    EXPECT_EQ(app->recentFiles().entries().front(), db);

    // First-start defaults and the frame's automatic settings.
    EXPECT_EQ(iniValue("appVersion"), "1.88");
    EXPECT_EQ(iniValue("unittype"), "kv");
    EXPECT_EQ(iniValue("first"), "false");
    EXPECT_EQ(iniValue("measurementinterval"), "5");
    EXPECT_EQ(iniValue("autoarchivetrigger"), "60");
    EXPECT_TRUE(std::filesystem::exists(dataDir + "Error.log"));
    EXPECT_NE(fileText(dataDir + "Error.log").find("Programmstart abgeschlossen"), std::string::npos);


    // The next start, with its settings and files in place, leaves no warning in the log.
    app->ExitInstance();
    app.reset();
    SingleInstance::destroyInstance();
    CZynLogRotate::destroyInstance();
    resetApplicationDirs();
    // The log of the first run stays in the file, so its length marks where the second run's lines
    // begin.
    const std::size_t before = fileText(dataDir + "Error.log").size();
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitFor([&] { return CZyntharApp::mainFrame()->getActiveDocument() != nullptr; }));
    const std::string log = fileText(dataDir + "Error.log");
    // With 800 bytes before and 1200 now, the last 400 belong to the second start. A log that is
    // not longer than before cannot have been merely appended to, so then its whole text is taken;
    // substr() would also throw for a position beyond the end.
    const std::string second = log.size() > before ? log.substr(before) : log;
    EXPECT_NE(second.find("Programmstart abgeschlossen"), std::string::npos) << second;
    EXPECT_EQ(second.find("Modul: WARN"), std::string::npos) << second;
}

TEST_F(ShellTest, AnXyViewOfADocumentIsTheGraphView) {
    std::string db = tmp.file("lab.qdb");
    writeIni({{"autoopen", "true"}, {"defaultDB", db}});
    testsupport::ScriptedMessageBox boxes;
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() != nullptr; }));
    // Window, New XY graph window, first entry: the unit type's first xy description.
    const auto names = programViewDescriptor()->getViews("kv", "xy");
    ASSERT_FALSE(names.empty());
    ASSERT_TRUE(frame->runCommand(ids::OpenView2First));
    // The document's first window is current until the new one takes over, so the wait is for the
    // type of the current view and not just for a window. The cast is repeated afterwards because
    // waitFor() hands back no view.
    ASSERT_TRUE(waitFor([&] {
        return dynamic_cast<graph::XYDocumentView*>(frame->mdiArea()->currentSubWindow()->widget()) != nullptr;
    }));
    auto* view = dynamic_cast<graph::XYDocumentView*>(frame->mdiArea()->currentSubWindow()->widget());
    EXPECT_EQ(view->getViewType(), ViewKindXY);
    EXPECT_EQ(view->getViewDescriptionName(), names.front());
    EXPECT_TRUE(view->renderThread().isRunning());
}

TEST_F(ShellTest, MenusToolbarsAndStatusBarCarryTheirIdsAndTexts) {
    // The basic level's menu offers the settings and the way to the advanced level.
    ASSERT_TRUE(start());
    // No access level was written, so this start shows the basic menus: there is no Window menu,
    // and entry 33434 is missing.
    EXPECT_EQ(popupTitles(CZyntharApp::mainFrame()->menuBar()), (std::vector<std::string>{"&File", "&View", "&Tools", "&Help"}));
    EXPECT_NE(menuItem(CZyntharApp::mainFrame()->menuBar(), "33538"), nullptr);
    EXPECT_EQ(menuItem(CZyntharApp::mainFrame()->menuBar(), "33434"), nullptr);
    // The access level is changed through the settings file, which takes a new start to be read,
    // so the first program has to end before the second begins.
    endProgram();

    // The advanced level's full menu.
    writeIni({{"accesslevel", "expert"}});
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    QMenuBar* bar = frame->menuBar();
    EXPECT_EQ(bar->objectName().toStdString(), "59398");
    EXPECT_EQ(popupTitles(bar), (std::vector<std::string>{"&File", "&View", "&Tools", "&Window", "&Help"}));
    struct Item {
        const char* id;
        const char* text;
    };
    // The id is kept as text because it is compared with the object name; the same number must
    // also be in the action's data, so "57601" has to come with the data value 57601. The entries
    // lie in different menus, which menuItem() searches without being told where.
    for (const Item& item : std::initializer_list<Item>{{"57601", "&Open..."},
                                                        {"57665", "E&xit"},
                                                        {"32770", "View Editor"},
                                                        {"131", "&Windows..."},
                                                        {"33233", "Settings"},
                                                        {"33397", "Device Type"},
                                                        {"33360", "Macro"},
                                                        {"33635", "&Lock toolbars"},
                                                        {"210", "Visual Studio 200&8"},
                                                        {"33537", "Enable basic functionality"},
                                                        {"57664", "&About Qel++..."}}) {
        QAction* a = menuItem(bar, item.id);
        ASSERT_NE(a, nullptr) << item.id;
        EXPECT_EQ(a->text().toStdString(), item.text) << item.id;
        EXPECT_EQ(a->data().toUInt(), std::stoul(item.id));
    }
    // Only the standard toolbar shows; the panels wait for their unit type.
    auto* standard = frame->findChild<QToolBar*>("59392");
    ASSERT_NE(standard, nullptr);
    EXPECT_TRUE(standard->isVisible());
    EXPECT_EQ(standard->windowTitle().toStdString(), "Standard");
    // The panels exist as hidden toolbars from the start, so a missing one and a visible one are
    // different failures: findChild() must succeed and isVisible() must be false.
    for (const char* panel : {"191", "198", "197", "32773", "33525", "33630", "33640", "200", "361", "256", "362", "211"}) {
        auto* p = frame->findChild<QToolBar*>(panel);
        ASSERT_NE(p, nullptr) << panel;
        EXPECT_FALSE(p->isVisible()) << panel;
    }
    // The macro panel starts hidden, so toggling shows it. It stays shown for the rest of this
    // test, which the check of the toolbars' menu further down builds on. A name that belongs to
    // no bar is reported as not visible.
    EXPECT_TRUE(frame->panels().toggleToolBar("ToolBar_MakroPanel"));
    EXPECT_TRUE(frame->panels().isToolBarVisible("ToolBar_MakroPanel"));
    EXPECT_FALSE(frame->panels().isToolBarVisible("ToolBar_Unknown"));
    for (const char* pane : {"33501", "59137", "59138", "59139"}) EXPECT_NE(frame->findChild<QLabel*>(pane), nullptr);

    // Menus state: the view lists without descriptions, the languages, the look.
    QMenu* tableMenu = submenu(bar, "&Window", "New Table Window");
    ASSERT_NE(tableMenu, nullptr);
    // This menu is filled when it is about to open. The signal is emitted by hand because the test
    // never opens it, and without that the entries would not be up to date.
    emit tableMenu->aboutToShow();
    // With no descriptions to list, the menu holds a single disabled entry that says so. It
    // carries 32774, the first id of the range of table views.
    ASSERT_EQ(tableMenu->actions().size(), 1);
    EXPECT_EQ(tableMenu->actions()[0]->text().toStdString(), english(33421));
    EXPECT_FALSE(tableMenu->actions()[0]->isEnabled());
    EXPECT_EQ(tableMenu->actions()[0]->objectName().toStdString(), "32774");

    QMenu* languages = submenu(bar, "&Tools", "&Language");
    ASSERT_NE(languages, nullptr);
    emit languages->aboutToShow();
    ASSERT_EQ(languages->actions().size(), 2);
    EXPECT_EQ(languages->actions()[0]->text().toStdString(), "English");
    EXPECT_TRUE(languages->actions()[0]->isChecked());
    EXPECT_EQ(languages->actions()[1]->objectName().toStdString(), "33215");

    // The toolbars' own menu names each bar once, by its title.
    std::unique_ptr<QMenu> bars(frame->createPopupMenu());
    ASSERT_NE(bars, nullptr);
    std::vector<std::string> titles;
    for (QAction* a : bars->actions()) {
        // Hidden actions and separators are left out, since the user cannot see them as names of
        // bars.
        if (a->isVisible() && !a->isSeparator()) titles.push_back(a->text().toStdString());
    }
    // Sorting a copy brings equal titles next to each other, where adjacent_find() notices them:
    // "A", "B", "A" becomes "A", "A", "B". Reaching the end means that no title occurs twice.
    std::vector<std::string> unique = titles;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
    for (const std::string& t : titles) EXPECT_EQ(t.find("ToolBar"), std::string::npos) << t;
    // The probe's panel is reachable from the Tools menu.
    EXPECT_NE(menuItem(bar, "33272"), nullptr);

    // The bars that the View menu shows and hides are offered by the toolbars' menu as the
    // View menu offers them: for a probe, no batch and no measurement-mode panel.
    for (const char* id : {"33526", "33631", "33360"}) {
        QAction* entry = bars->findChild<QAction*>(id);
        ASSERT_NE(entry, nullptr) << id;
        QAction* view = menuItem(bar, id);
        // The View menu is not opened here, so its entry is brought up to date by hand; otherwise
        // the comparison could be with an old enabled state.
        frame->updateCommandState(view);
        EXPECT_EQ(entry->isEnabled(), view->isEnabled()) << id;
        // The comparison is true for the macro bar alone, so 33360 must be enabled and 33526 and
        // 33631 must be disabled. The line before would also pass if both menus were wrong in the
        // same way.
        EXPECT_EQ(entry->isEnabled(), std::string(id) == "33360") << id;
    }
    // Its entries go through the View menu's commands.
    const bool macroShown = frame->panels().isToolBarVisible("ToolBar_MakroPanel");
    bars->findChild<QAction*>("33360")->trigger();
    EXPECT_NE(frame->panels().isToolBarVisible("ToolBar_MakroPanel"), macroShown);
}

// While a dialog or another program's window is active, the menu bar keeps the menus of the
// document window that was active last, and its commands reach that document.
TEST_F(ShellTest, TheMenusFollowTheLastActiveDocumentWindowWhileAnotherWindowIsActive) {
    const std::string db = tmp.file("menus.qdb");
    writeIni({{"autoopen", "true"}, {"defaultDB", db}, {"accesslevel", "expert"}});
    testsupport::ScriptedMessageBox boxes;
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() != nullptr; }));
    frame->activateWindow();
    // Activation is carried out by the window system through events, so the test waits until Qt
    // reports the frame as the active window.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == frame; }));
    const std::vector<std::string> documentMenus = popupTitles(frame->menuBar());
    // "&Edit" is missing from the frame's own expert menus, so finding it proves that the saved
    // list is the document's. Without this check the comparisons below could hold for the wrong
    // menus.
    ASSERT_NE(std::find(documentMenus.begin(), documentMenus.end(), "&Edit"), documentMenus.end());

    // The dialog is a child of the frame but lives on the stack. It is destroyed when the test
    // body ends, before the frame, which would otherwise delete it as its child.
    QDialog dialog(frame);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &dialog; }));
    EXPECT_EQ(popupTitles(frame->menuBar()), documentMenus);
    EXPECT_NE(frame->getActiveDocument(), nullptr);
    // Another program's window takes the focus from the whole program, and gives it back.
    QEvent away(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &away);
    QCoreApplication::processEvents();
    EXPECT_EQ(popupTitles(frame->menuBar()), documentMenus);
    EXPECT_NE(frame->getActiveDocument(), nullptr);
    QEvent back(QEvent::ApplicationActivate);
    QCoreApplication::sendEvent(qApp, &back);
    dialog.hide();
    frame->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == frame; }));
    EXPECT_EQ(popupTitles(frame->menuBar()), documentMenus);

    // Without a document window the frame's own menus come back.
    ASSERT_TRUE(frame->sendCommand(ids::FileClose));
    // The menus are waited for, as closing a window can finish in later events. The sign is that
    // "&Edit" has gone again.
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> menus = popupTitles(frame->menuBar());
        return std::find(menus.begin(), menus.end(), "&Edit") == menus.end();
    }));
    EXPECT_EQ(frame->getActiveDocument(), nullptr);
}

namespace {

// The entries of the menu bar without a status-bar help, each menu filled as when it opens.
std::vector<std::string> entriesWithoutHelp(QMenuBar* bar) {
    // Each missing entry is noted as its id and its text, for example "57601 &Open...", so a
    // failed comparison with an empty list names the entries at fault.
    std::vector<std::string> missing;
    std::vector<QMenu*> pending;
    for (QAction* top : bar->actions()) {
        if (top->menu()) pending.push_back(top->menu());
    }
    while (!pending.empty()) {
        QMenu* menu = pending.back();
        pending.pop_back();
        // Comes before actions() is read: a menu filled on opening would otherwise show old
        // entries or none. Submenus found afterwards go on the stack and get the same treatment
        // when their turn comes.
        emit menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            // An entry that opens a submenu is followed but not itself checked for a help text,
            // and separators are passed over.
            if (a->menu()) {
                pending.push_back(a->menu());
            } else if (!a->isSeparator() && a->statusTip().isEmpty()) {
                missing.push_back(a->objectName().toStdString() + " " + a->text().toStdString());
            }
        }
    }
    return missing;
}

}  // namespace

// Every entry of the frame's and the document's menus, at both access levels, and every
// toolbar button show their help in the status bar: the prompt of their command's text.
TEST_F(ShellTest, EveryMenuEntryAndToolbarButtonShowsItsHelpInTheStatusBar) {
    const std::string db = tmp.file("help.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    // The level is part of the settings, so each one gets its own start and its own end of the
    // program.
    for (const char* level : {"user", "expert"}) {
        SCOPED_TRACE(level);
        writeIni({{"accesslevel", level}});
        ASSERT_TRUE(start());
        CMainFrame* frame = CZyntharApp::mainFrame();
        ASSERT_TRUE(waitFor([frame] { return frame->started(); }));
        EXPECT_EQ(entriesWithoutHelp(frame->menuBar()), std::vector<std::string>{}) << "frame";
        ASSERT_NE(app->OpenDocumentFile(db), nullptr);
        ASSERT_TRUE(waitFor([frame] { return frame->getActiveDocument() != nullptr; }));
        // Shows that the document's menus have replaced the frame's before they are checked;
        // otherwise the second check could pass by looking at the frame's menus again.
        EXPECT_NE(menuItem(frame->menuBar(), "33465"), nullptr);
        EXPECT_EQ(entriesWithoutHelp(frame->menuBar()), std::vector<std::string>{}) << "document";
        for (QToolBar* bar : frame->findChildren<QToolBar*>()) {
            for (QAction* a : bar->actions()) {
                // A toolbar action without data carries no command id, so there is no prompt to
                // expect from it.
                if (!a->isSeparator() && a->data().isValid()) {
                    EXPECT_FALSE(a->statusTip().isEmpty()) << bar->objectName().toStdString() << " " << a->objectName().toStdString();
                }
            }
        }
        QAction* connect = menuItem(frame->menuBar(), "33434");
        // The entry may be missing at one of the levels, so its text is compared only where it is
        // offered.
        if (connect) {
            EXPECT_EQ(connect->statusTip().toStdString(), "Select COM port to use for device connection");
        }
        endProgram();
    }
    // The German prompts in German, the entries of a filled range share their first's.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    EXPECT_EQ(commandPrompt(33434), "COM-Port für die Geräteverbindung wählen");
    EXPECT_EQ(commandPrompt(33302), "Zeitintervall von 1 Stunde anzeigen");
    // Set back to English before the next checks, which expect English, and so that the change of
    // language does not stay behind.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    EXPECT_EQ(commandPrompt(32780), commandPrompt(32774));
    // Command 131 has the menu text "&Windows...", and its prompt is the same without the
    // ampersand. A number with no text, such as 4, gives an empty prompt and no error.
    EXPECT_EQ(commandPrompt(131), "Windows...");
    EXPECT_EQ(commandPrompt(4), "");
}

TEST_F(ShellTest, TheImportPopupIsOnlyOfferedForTheProbesAndTheWendrik) {
    const std::string db = tmp.file("menus.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    ASSERT_TRUE(start());
    ASSERT_NE(app->OpenDocumentFile(db), nullptr);
    QMenuBar* bar = CZyntharApp::mainFrame()->menuBar();
    QAction* kvf = menuItem(bar, "33102");
    QAction* wd = menuItem(bar, "33106");
    ASSERT_NE(kvf, nullptr);
    ASSERT_NE(wd, nullptr);
    QMenu* file = nullptr;
    QAction* import = nullptr;
    QAction* before = nullptr;
    for (QAction* top : bar->actions()) {
        if (!top->menu()) continue;
        QList<QAction*> items = top->menu()->actions();
        for (qsizetype i = 0; i < items.size(); ++i) {
            // The import popup is recognised by the entry it contains, not by its title. "before"
            // is the item just ahead of it, the separator that has to disappear along with it, and
            // stays nullptr if the popup comes first in its menu.
            if (items[i]->menu() && items[i]->menu()->actions().contains(kvf)) {
                file = top->menu();
                import = items[i];
                before = i > 0 ? items[i - 1] : nullptr;
            }
        }
    }
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(before && before->isSeparator());
    for (const char* type : {"mnd", "hdr", "wd", "kv"}) {
        iniStore()->setParam("unittype", Variant(type));
        // The visibility is worked out when a menu opens, so after each change of unit type the
        // signal is sent for the File menu and then for the popup, whose entries are checked too.
        emit file->aboutToShow();
        const bool probe = std::string(type) == "kv" || std::string(type) == "hdr";
        const bool wendrik = std::string(type) == "wd";
        emit import->menu()->aboutToShow();
        EXPECT_EQ(kvf->isVisible(), probe) << type;
        EXPECT_EQ(wd->isVisible(), wendrik) << type;
        // For "mnd" neither entry applies, so the popup and its separator both go. For "hdr" or
        // "wd" one entry is left, which is enough to keep them.
        EXPECT_EQ(import->isVisible(), probe || wendrik) << type;
        EXPECT_EQ(before->isVisible(), probe || wendrik) << type;
    }
}

TEST_F(ShellTest, ChoosingTheRunningLanguageAsksNothingAnotherOneAsksAndTakesEffectNextStart) {
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    // One Yes is scripted, for the single question expected. The same object stays in place
    // through all three commands, so "asked" counts over the whole test.
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Yes});
    frame->sendCommand(33214);
    EXPECT_TRUE(boxes.asked.empty());
    // The list has two languages, 33214 and 33215, so 33219 points past its end and must be
    // ignored without a question.
    frame->sendCommand(33214 + 5);  // beyond the list
    EXPECT_TRUE(boxes.asked.empty());
    frame->sendCommand(33215);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, english(40068));
    // The choice reaches the settings at once, while the running program keeps English until it is
    // started again.
    EXPECT_EQ(iniValue("language"), "Deutsch");
    EXPECT_EQ(ZynAppControler::getInstance()->getLanguage(), "English");
}

TEST_F(ShellTest, CorruptDefaultDatabaseGetsAMessageAndIsNotOverwritten) {
    std::string db = tmp.file("broken.qdb");
    {
        // The stream sits in its own block so that it is closed, and the text written out, before
        // the program reads the file.
        std::ofstream out(db, std::ios::binary);
        out << "this is no database, but somebody's data";
    }
    writeIni({{"autoopen", "true"}, {"defaultDB", db}});
    testsupport::ScriptedMessageBox boxes;
    ASSERT_TRUE(start());
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, english(40084));
    EXPECT_EQ(fileText(db), "this is no database, but somebody's data");
    // Opening at the start is switched off in the settings, so the next start does not run into
    // the same file and show its message again.
    EXPECT_EQ(iniValue("autoopen"), "false");
    CMainFrame* frame = CZyntharApp::mainFrame();
    EXPECT_FALSE(frame->hasPendingAutoOpen());
    // The condition never holds, so this just lets the event loop run until the time limit of 100.
    // An opening that was wrongly posted would happen in that time and be caught by the next
    // check.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(frame->getActiveDocument(), nullptr);
    EXPECT_NE(fileText(dataDir + "Error.log").find("DefaultDB konnte nicht geöffent werden: " + db), std::string::npos);
}

// The default database held by another program at the start: the program says the database
// is busy and offers to try again. Cancelled, it opens nothing and keeps "autoopen"; the next
// start's retry, once the file is free, opens it. File > Open of a held file asks the same.
TEST_F(ShellTest, AHeldDefaultDatabaseIsBusyAtTheStartAndOpensOnceFree) {
    testsupport::ShortHeldFileWaits waits;
    const std::string db = tmp.file("lab.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    writeIni({{"autoopen", "true"}, {"defaultDB", db}});
    // Kept in a unique_ptr so that the file can be let go in the middle of the test, from inside
    // the question of the second start.
    auto held = std::make_unique<testsupport::HeldDatabase>(db);
    ASSERT_TRUE(held->held());
    const std::string busy = english(40082) + "\n\n" + db;
    {
        testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Cancel});
        ASSERT_TRUE(start());
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text, busy);
        EXPECT_EQ(boxes.asked[0].buttons, platform::MessageButtons::RetryCancel);
        // Unlike a corrupt file, a busy one leaves "autoopen" on, since the database may well be
        // free at the next start.
        EXPECT_EQ(iniValue("autoopen"), "true");
        EXPECT_FALSE(CZyntharApp::mainFrame()->hasPendingAutoOpen());
        waitFor([] { return false; }, 100);
        EXPECT_EQ(CZyntharApp::mainFrame()->getActiveDocument(), nullptr);
        EXPECT_EQ(fileText(dataDir + "Error.log").find("DefaultDB konnte nicht"), std::string::npos);

        // File > Open (and a recent file) of the held file: the same question, nothing else.
        EXPECT_EQ(app->OpenDocumentFile(db), nullptr);
        ASSERT_EQ(boxes.asked.size(), 2u);
        EXPECT_EQ(boxes.asked[1].text, busy);
        // A file that could not be opened must not enter the list of recent files.
        const std::vector<std::string> recent = app->recentFiles().entries();
        EXPECT_EQ(std::count(recent.begin(), recent.end(), db), 0);
    }
    endProgram();
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Retry});
    // The holder lets go while the question is on the screen, so the Retry that follows finds the
    // file free. Released before start(), the file would open without a question; released later,
    // the retry would fail and ask again.
    boxes.whileAsked = [&](const platform::MessageRequest&) { held.reset(); };
    ASSERT_TRUE(start());
    EXPECT_EQ(boxes.asked.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return CZyntharApp::mainFrame()->getActiveDocument() != nullptr; }));
    EXPECT_EQ(CZyntharApp::mainFrame()->getActiveDocument()->getPathName(), db);
    EXPECT_EQ(iniValue("autoopen"), "true");
}

TEST_F(ShellTest, AutoOpenOnlyForTheExactTextTrue) {
    std::string db = tmp.file("lab.qdb");
    // Written with a capital T: the comparison is exact, so this counts as off, and the database
    // is neither created nor queued for opening.
    writeIni({{"autoopen", "True"}, {"defaultDB", db}});
    ASSERT_TRUE(start());
    EXPECT_FALSE(std::filesystem::exists(db));
    EXPECT_FALSE(CZyntharApp::mainFrame()->hasPendingAutoOpen());
}

// The test options set a pace only when they are given: a start without them keeps the paces
// the process has (1 in the shipped program; an in-process test's own).
TEST_F(ShellTest, AStartSetsOnlyThePacesItsCommandLineGives) {
    // The expected values follow from the paces 7 and 3 set before each start. "--testpace=20"
    // changes the first to 20 and leaves 3 alone; "--testpace=20abc" is not a number as a whole
    // and gives 1, neither the leading 20 nor the earlier 7.
    struct Case {
        std::vector<std::string> args;
        std::uint32_t testPace, heldFilePace;
    } cases[] = {
        {{}, 7, 3},
        {{"--testpace=20"}, 20, 3},
        {{"--heldfilepace=4"}, 7, 4},
        {{"--testpace=20abc"}, 1, 3},
    };
    writeIni({{"autoopen", "false"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no option") : c.args[0]);
        // Set anew in each pass, because the start before may have changed them.
        platform::setTestPace(7);
        platform::setHeldFilePace(3);
        ASSERT_TRUE(start(c.args));
        EXPECT_EQ(platform::testPace(), c.testPace);
        EXPECT_EQ(platform::heldFilePace(), c.heldFilePace);
        endProgram();
    }
    // The paces belong to the process and not to the program object, so they are put back to 1 for
    // the tests that run after this one.
    platform::setTestPace(1);
    platform::setHeldFilePace(1);
}

TEST_F(ShellTest, AFileOnTheCommandLineOpens) {
    std::string db = tmp.file("given.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    ASSERT_TRUE(start({db}));
    // No waiting here: a file named on the command line is open by the time start() returns, while
    // the default database is opened by a posted command.
    ASSERT_NE(CZyntharApp::mainFrame()->getActiveDocument(), nullptr);
    EXPECT_EQ(CZyntharApp::mainFrame()->getActiveDocument()->getPathName(), db);
}

// A file on the command line that another program holds (Cancel at its question) or that is no
// database of the program (its message): the program runs on with the default database, which
// opened while the user read the question; the default database's notice of its refused file
// waits until the question is answered, and the file named is left as it was.
TEST_F(ShellTest, AFileOnTheCommandLineThatDoesNotOpenLeavesTheProgramWithTheDefaultDatabase) {
    testsupport::ShortHeldFileWaits waits;
    const std::string db = tmp.file("lab.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    const std::string refused = RefusedResults::fileOf(db);
    // A result kept beside the default database gives that database something to report when it
    // opens. Without this record there would be no second message whose timing could be checked.
    RefusedResults::Record kept;
    kept.family = "probe";
    kept.unitType = "kv";
    kept.unit = "KV-01";
    kept.reason = "held";
    kept.result = "555 C1 1.0";
    ASSERT_TRUE(RefusedResults::append(refused, {RefusedResults::format(kept)}));
    const std::string held = tmp.file("held.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(held), 0);
    testsupport::HeldDatabase holder(held);
    ASSERT_TRUE(holder.held());
    const std::string notes = tmp.file("notes.qdb");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program is started with the file.
    std::ofstream(notes) << "notes";
    struct Case {
        std::string file;
        std::string told;
        platform::MessageButtons buttons;
    };
    const Case cases[] = {
        {held, english(40082) + "\n\n" + held, platform::MessageButtons::RetryCancel},
        {notes, english(40073), platform::MessageButtons::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeIni({{"autoopen", "true"}, {"defaultDB", db}});
        testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Cancel});
        std::size_t shownWhileAsked = 0;
        boxes.whileAsked = [&](const platform::MessageRequest&) {
            // The function also runs for the notice that comes later. Only the first question is
            // of interest, so a later call must not overwrite the count.
            if (boxes.asked.size() != 1) return;
            // The program's events run while the user reads the question.
            EXPECT_TRUE(waitFor([] {
                // The question is asked while start() is still running, so the frame is looked up
                // afresh and may still be nullptr.
                CMainFrame* frame = CZyntharApp::mainFrame();
                return frame && frame->getActiveDocument();
            }));
            // One more round of events gives a notice that does not wait the chance to show
            // itself. The count taken next is then 2; it stays at 1 when the notice is held back.
            QCoreApplication::processEvents();
            shownWhileAsked = boxes.asked.size();
        };
        ASSERT_TRUE(start({c.file}));
        CMainFrame* frame = CZyntharApp::mainFrame();
        EXPECT_TRUE(frame->isVisible());
        ASSERT_NE(frame->getActiveDocument(), nullptr);
        EXPECT_EQ(frame->getActiveDocument()->getPathName(), db);
        // One document means that the refused file has left no empty document behind beside the
        // default database.
        EXPECT_EQ(app->docTemplate()->documents().size(), 1u);
        ASSERT_EQ(boxes.asked.size(), 2u);
        // Searched for inside the message and not compared as a whole, so the box may say more
        // than this text.
        EXPECT_NE(boxes.asked[0].text.find(c.told), std::string::npos) << boxes.asked[0].text;
        EXPECT_EQ(boxes.asked[0].buttons, c.buttons);
        EXPECT_EQ(shownWhileAsked, 1u);
        EXPECT_TRUE(boxes.asked[1].modeless);
        EXPECT_NE(boxes.asked[1].text.find(refused), std::string::npos) << boxes.asked[1].text;
        endProgram();
    }
    EXPECT_EQ(fileText(notes), "notes");
}

// A status text longer than the room the status bar has (the German line of results kept
// beside a database in a deep folder) shows cut with "…" inside its pane, beside the device's
// pane; the pane keeps the whole text.
TEST_F(ShellTest, ALongStatusTextIsElidedWithinTheStatusBar) {
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    // The width is fixed so that the long line cannot fit, whatever size the frame would open
    // with.
    frame->resize(900, 600);
    const std::string file = "/home/labor/Messungen/2026/Seen/Nordbecken/Tiefenprofile/online.qdb.refused.txt";
    const QString line = QString::fromStdString(
        "12 Messwert(e) nicht gespeichert, aufbewahrt in " + file +
        ": die Datenbank wurde geschlossen, während ein anderes Programm sie belegte");
    QLabel* results = frame->statusPane(ids::StatusPaneResults);
    QLabel* device = frame->statusPane(ids::StatusPaneDevice);
    results->setText(line);
    results->show();
    device->setText("KV-17-09 12.5 V 18:40:31");
    // New texts make the layout ask for an update through a posted event. Delivering it now gives
    // the panes their final geometry before it is measured.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    const QRect room = frame->statusBar()->contentsRect();
    for (QLabel* pane : {results, device}) {
        SCOPED_TRACE(pane->objectName().toStdString());
        EXPECT_GE(pane->geometry().left(), room.left());
        EXPECT_LE(pane->geometry().right(), room.right());
    }
    EXPECT_EQ(results->text(), line);
    const QString shown = platform::ElidedLabel::shownText(*results);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its last character, the "…", the shown text must be the beginning of the line, so
    // the text is cut at its end and not in the middle. The device's short text fits and is shown
    // unchanged.
    EXPECT_TRUE(line.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_EQ(platform::ElidedLabel::shownText(*device), device->text());
}

TEST_F(ShellTest, AnotherInstanceWithoutAWindowGetsTheMessageAndTheStartEnds) {
    // A process that holds the instance lock but answers nobody.
    std::string lock = MFCLockfile::lockDirectory() + "Qel++_instance";
    // flock() locks belong to the opened file and not to the process, so this lock stands in the
    // way of the program's own attempt even though both run in one process.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // With LOCK_NB a lock that is already taken makes the test fail at once instead of blocking
    // it.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    testsupport::ScriptedMessageBox boxes;
    // The result is checked with EXPECT so that the test goes on to close the file, which gives
    // the lock back before any check that could end the test early.
    EXPECT_FALSE(start());
    ::close(fd);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, english(33607));
    EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(CZyntharApp::mainFrame(), nullptr);
}

TEST_F(ShellTest, ExceptionInTheEventLoopShowsTheCrashDialogAndEndsTheLoop) {
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    // The handler throws when the command arrives. It is posted and not sent, so the exception
    // comes up inside Run() and not in the test body.
    frame->onCommand(40999, [](platform::CommandId) { YXO_THROW("Test::command", "kaputt"); });
    frame->postCommand(40999);
    std::string text;
    // Has to be in place before Run(), because the dialog is modal and the test gets no control
    // back until it is closed. The label is read while the dialog still exists.
    ModalAnswerer answerer([&](QDialog& d) {
        if (auto* label = d.findChild<QLabel*>("1914")) text = label->text().toStdString();
        return static_cast<int>(QDialog::Accepted);
    });
    // The exit code is 0 after a crash too, so crashed() is what tells the two endings apart.
    EXPECT_EQ(app->Run(), 0);
    EXPECT_TRUE(app->crashed());
    EXPECT_EQ(answerer.shown, std::vector<std::string>{"374"});
    EXPECT_EQ(text, english(33535));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_NE(fileText(dataDir + "Error.log").find("kaputt"), std::string::npos);
}

TEST_F(ShellTest, ShutDownDestroysTheServicesAndWritesNoSettings) {
    ASSERT_TRUE(start());
    // Both the time and the content are kept: rewriting the file with the same settings would
    // leave the text equal and show in the time alone.
    auto before = std::filesystem::last_write_time(dataDir + "Qel++.ini");
    std::string ini = fileText(dataDir + "Qel++.ini");
    CZyntharApp::mainFrame()->close();
    EXPECT_EQ(app->ExitInstance(), 0);
    app.reset();
    // peekInstance() can answer with nullptr, so it tells whether a service still exists.
    // SingleInstance is the exception here and survives the application object.
    EXPECT_EQ(ZynParameterPool::peekInstance(), nullptr);
    EXPECT_EQ(ZynAppControler::peekInstance(), nullptr);
    EXPECT_EQ(ZynLanguageFormatter::peekInstance(), nullptr);
    EXPECT_NE(SingleInstance::peekInstance(), nullptr);
    EXPECT_EQ(std::filesystem::last_write_time(dataDir + "Qel++.ini"), before);
    EXPECT_EQ(fileText(dataDir + "Qel++.ini"), ini);
}

TEST_F(ShellTest, ShutDownWritesTheRangeAMeasurementFollowed) {
    ASSERT_TRUE(start());
    ZynParameterPool* pool = iniStore();
    // This save starts the interval, so the saveAtMostEvery() that follows within the hour holds
    // its change back. It still returns true, and the file is read to show that the value has not
    // been written.
    ASSERT_TRUE(pool->save());
    pool->setParam("selectdatato", Variant(46000.5));
    ASSERT_TRUE(pool->saveAtMostEvery(std::chrono::hours(1)));
    EXPECT_EQ(fileText(dataDir + "Qel++.ini").find("selectdatato"), std::string::npos);
    CZyntharApp::mainFrame()->close();
    EXPECT_EQ(app->ExitInstance(), 0);
    app.reset();
    // Ending the program writes the change that was held back, as the name, a tab and the value.
    // With nothing held back, as in the test before, the file is left alone.
    EXPECT_NE(fileText(dataDir + "Qel++.ini").find("selectdatato\t46000.5"), std::string::npos);
}
