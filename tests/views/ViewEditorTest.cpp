/*
 * Drives the view editor's dialog pages directly, without a GUI, and checks what ends up in the
 * views file, in the message boxes and in the windows opened. Most wizard tests start from a
 * chosen kind and view, step with next() and back(), set a page's controls, call its handlers and
 * end with finish(). One-page sheets are given a view description by the test and end with ok().
 * The later tests call the helpers behind the pages alone: field lists, axis values, alarm limits
 * and localised names. The active language is shared by the whole process, so a test that switches
 * to German sets English again before it ends.
 */
#include "views/ViewEditor.h"

#include <algorithm>
#include <filesystem>

#include "DBCommon/YXOLiteException.h"
#include "model/ZynImportModel.h"
#include "support/CaptureStdout.h"
#include "support/ScriptedMessageBox.h"
#include "views/ViewEditorTestSupport.h"

namespace fs = std::filesystem;
using platform::MessageAnswer;

namespace {

// Runs once per mode because the device list is the one control here whose state depends on it: it
// can be changed in viewer mode and is locked otherwise, while the configured device is
// preselected in both.
TEST_F(ViewEditorTest, StartPagePreselectsTheConfiguredDeviceAndOffersItsViews) {
    for (bool viewerMode : {false, true}) {
        CEditViewSheet sheet(context(viewerMode), true);
        sheet.addWizardPages(0, nullptr);
        sheet.start();
        auto& start = page<EditViewStartDlg>(sheet);
        // Stops the test when nothing is selected, since the next check uses the selection as an
        // index into the texts.
        ASSERT_GE(start.devices.selection, 0);
        EXPECT_EQ(start.devices.texts[start.devices.selection], "Kavrelscope");
        EXPECT_EQ(start.devices.enabled, viewerMode);
        EXPECT_EQ(start.unitType(), "kv");
        EXPECT_TRUE(start.kindsEnabled);
        EXPECT_FALSE(start.views.enabled);
        EXPECT_EQ(sheet.wizardButtons(), 0);
        EXPECT_FALSE(sheet.next());  // nothing chosen: the page stays

        // Choosing a kind fills the view list, but Next waits for a name. Entry 1 is "Default", a
        // built-in view, so the delete button reads "Reset" instead of "Delete".
        start.OnBtListView();
        EXPECT_EQ(start.views.texts, (std::vector<std::string>{"Cell count", "Default"}));
        start.OnSelchangeViewList(1);
        EXPECT_EQ(sheet.wizardButtons(), vieweditor::BtnNext);
        EXPECT_EQ(start.deleteText, "Reset");
        // Another kind withdraws Next until a name is chosen again.
        start.OnBtGraphView();
        EXPECT_EQ(sheet.wizardButtons(), 0);
        EXPECT_FALSE(start.deleteEnabled);
    }
}

TEST_F(ViewEditorTest, ListViewIsMadeFromAnotherAndStoredUnderItsNewName) {
    testsupport::ScriptedMessageBox box;
    // The stored text of the source view is kept so that the end of the test can show that saving
    // under a new name left it untouched.
    const std::string defaultBefore = viewElement("Default", "list");
    auto sheet = wizardOn("list", "Default");
    ASSERT_TRUE(sheet->next());
    EXPECT_EQ(sheet->current()->dialogId(), vieweditor::PageList);
    EXPECT_EQ(sheet->history(), (std::vector<int>{vieweditor::PageStart}));
    // Back and Next again: the history holds the start page once each time.
    ASSERT_TRUE(sheet->back());
    EXPECT_TRUE(sheet->history().empty());
    EXPECT_FALSE(sheet->back());
    ASSERT_TRUE(sheet->next());

    auto& list = page<SelectListDlg>(*sheet);
    const std::vector<std::string> before = list.selectedNames();
    // With at least three columns the loop below removes one or more, so two are left to swap.
    ASSERT_GE(before.size(), 3u);
    // Keep the first two columns, swap them, add the first free field at the end.
    while (list.selectedNames().size() > 2) {
        // Removes from the end, so the first two columns keep their order. The selection is set
        // anew on each pass because it has to point at the entry that is now last.
        list.selected.selection = static_cast<int>(list.selectedNames().size()) - 1;
        list.OnRemove();
    }
    // OnUp swaps entry 1 with entry 0 and the selection follows the moved entry. OnAdd then
    // appends and selects the new entry, so three columns leave the selection at 2.
    list.selected.selection = 1;
    list.OnUp();
    EXPECT_EQ(list.selected.selection, 0);
    ASSERT_FALSE(list.available.texts.empty());
    list.available.selection = 0;
    list.OnAdd();
    const std::vector<std::string> chosen = list.selectedNames();
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[0], before[1]);
    EXPECT_EQ(chosen[1], before[0]);
    EXPECT_EQ(list.selected.selection, 2);

    ASSERT_TRUE(sheet->next());
    auto& attrib = page<ViewEditorListAttrib>(*sheet);
    // The colour is written to the file as a decimal number: 0x00FF00 is 255 * 256, hence the
    // bgcolor of 65280 looked for below.
    attrib.OnBgColor(0x00FF00);
    ASSERT_TRUE(sheet->next());
    auto& save = page<ViewEditSaveDlg>(*sheet);
    EXPECT_TRUE(save.listOptionsVisible);
    EXPECT_EQ(sheet->wizardButtons(), vieweditor::BtnBack | vieweditor::BtnFinish);
    EXPECT_EQ(save.name, "Default");
    save.name = "Müller's list";
    // This choice affects only how the view is opened after saving. It reaches the window as
    // "fullscreen", while the stored element must not contain that word.
    save.radio = 1;
    // The lookup works on the raw file text, so the apostrophe has to be given in its XML form.
    // Before finish() the view must not be in the file: the pages alone write nothing.
    EXPECT_EQ(viewElement("Müller&apos;s list", "list"), "");
    ASSERT_TRUE(sheet->finish());

    const std::string element = viewElement("Müller&apos;s list", "list");
    ASSERT_FALSE(element.empty()) << bytesOf(viewsPath);
    // Each search starts where the previous name was found, so the columns must be present and
    // also stand in the chosen order. After a miss the position is npos and the remaining names
    // fail too.
    std::size_t at = 0;
    for (const std::string& name : chosen) {
        at = element.find("<Col name=\"" + name + "\"", at);
        EXPECT_NE(at, std::string::npos) << name;
    }
    EXPECT_NE(element.find("bgcolor=\"65280\""), std::string::npos);
    EXPECT_EQ(element.find("fullscreen"), std::string::npos);
    EXPECT_EQ(viewElement("Default", "list"), defaultBefore);
    // The new view is shown as a single value view.
    EXPECT_EQ(windows.opened, (std::vector<std::string>{"Müller's list|fullscreen"}));
    EXPECT_TRUE(box.asked.empty());
    // The name with characters outside ASCII is found again as it was typed.
    auto names = descriptor->getViews("kv", "list");
    EXPECT_NE(std::find(names.begin(), names.end(), "Müller's list"), names.end());
}

TEST_F(ViewEditorTest, SaveRefusesBadNamesAsksBeforeOverwritingAndReportsAFailedWrite) {
    auto sheet = wizardOn("list", "Cell count");
    ASSERT_TRUE(sheet->next());
    ASSERT_TRUE(sheet->next());
    ASSERT_TRUE(sheet->next());
    auto& save = page<ViewEditSaveDlg>(*sheet);
    // The whole file is compared byte for byte after each refusal, which also catches a rewrite
    // that would leave the views equal in meaning.
    const std::string original = bytesOf(viewsPath);

    struct Case {
        std::string name;
        std::vector<MessageAnswer> answers;
        bool closes;
        std::string said;  // a piece of the message shown
    };
    // Unusable names are refused with a plain message and need no scripted answer. Names of
    // existing views lead to a question, and No keeps the page open. A name of blanks counts as
    // empty.
    const Case cases[] = {
        {"", {}, false, "enter a name"},
        {"   ", {}, false, "enter a name"},
        // German "Default": a second "Standard" once German is active.
        {"Standard", {}, false, "default view in another language"},
        {"Cell count", {MessageAnswer::No}, false, "already exists"},
        {"Default", {MessageAnswer::No}, false, "already exists"},
    };
    for (const Case& c : cases) {
        // A new box for each case starts with an empty record, so the count of one below belongs
        // to this name alone.
        testsupport::ScriptedMessageBox box({c.answers.begin(), c.answers.end()});
        save.name = c.name;
        EXPECT_EQ(sheet->finish(), c.closes) << c.name;
        ASSERT_EQ(box.asked.size(), 1u) << c.name;
        EXPECT_NE(box.asked[0].text.find(c.said), std::string::npos) << box.asked[0].text;
        EXPECT_EQ(bytesOf(viewsPath), original) << c.name;
    }
    EXPECT_TRUE(windows.opened.empty());

    // The file system refuses the new text: said, nothing shown, the file as it was.
    fs::create_directory(viewsPath + ".bak");
    {
        testsupport::ScriptedMessageBox box;
        // A new name raises no overwrite question, so the single message recorded here is the
        // error itself.
        save.name = "Counts";
        EXPECT_FALSE(sheet->finish());
        ASSERT_EQ(box.asked.size(), 1u);
        EXPECT_NE(box.asked[0].text.find("could not be written"), std::string::npos);
        EXPECT_EQ(box.asked[0].icon, platform::MessageIcon::Error);
        EXPECT_EQ(bytesOf(viewsPath), original);
        EXPECT_TRUE(windows.opened.empty());
    }
    fs::remove(viewsPath + ".bak");
    {
        // Yes answers the overwrite question, and success adds no further message. The empty part
        // after the bar in "Cell count|" means that the view was opened without the single value
        // mode.
        testsupport::ScriptedMessageBox box({MessageAnswer::Yes});
        save.name = "Cell count";  // overwriting, now agreed
        EXPECT_TRUE(sheet->finish());
        EXPECT_EQ(box.asked.size(), 1u);
        EXPECT_FALSE(viewElement("Cell count", "list").empty());
        EXPECT_EQ(windows.opened, (std::vector<std::string>{"Cell count|"}));
        EXPECT_EQ(windows.activated, (std::vector<std::string>{"Cell count"}));
    }
}

TEST_F(ViewEditorTest, GraphPathWalksItsPagesAndBackAndStoresAxesAndColours) {
    testsupport::ScriptedMessageBox box;
    auto sheet = wizardOn("xy", "Conc. / time");
    std::vector<int> path{sheet->current()->dialogId()};
    ASSERT_TRUE(sheet->next());
    path.push_back(sheet->current()->dialogId());
    auto& indep = page<SelectIndepDlg>(*sheet);
    EXPECT_EQ(indep.radio, 0);  // X is independent
    ASSERT_TRUE(sheet->next());
    auto& first = page<SelectColumnsDlg>(*sheet);
    EXPECT_FALSE(first.isDependent());
    EXPECT_EQ(first.axisType(), Axis::XAxis);
    EXPECT_EQ(first.selectedNames(), (std::vector<std::string>{"DateTime"}));
    // The page already holds DateTime, so its one place is taken and Add is off.
    EXPECT_FALSE(first.addEnabled);  // the independent axis takes one field
    ASSERT_TRUE(sheet->next());
    auto& second = page<SelectColumnsDlg>(*sheet);
    EXPECT_TRUE(second.isDependent());
    EXPECT_EQ(second.axisType(), Axis::PrimYAxis);
    const std::vector<std::string> curves = second.selectedNames();
    ASSERT_FALSE(curves.empty());
    // Only fields of the curves' unit are offered.
    const std::string unit = EditViewDlg::getUnitOfField(fields->getAllFields("kv", "xy", "undef"), curves[0]);
    // The list shows titles, not field names, so each text is looked up by title. One field with
    // this title and the curve's unit is enough, even if another field shares the title.
    for (const std::string& text : second.available.texts) {
        bool sameUnit = false;
        for (const FieldDescription& f : fields->getAllFields("kv", "xy", "undef")) {
            sameUnit = sameUnit || (f.title == text && f.unit == unit);
        }
        EXPECT_TRUE(sameUnit) << text;
    }
    // Leaves one curve fewer for the attribute page. That page lists the curves without the
    // independent field, hence curves.size() - 1 entries.
    second.selected.selection = 0;
    second.OnRemove();  // the first curve goes
    ASSERT_TRUE(sheet->next());
    EXPECT_EQ(sheet->current()->dialogId(), vieweditor::PageGrafAttrib);
    auto& graf = page<EditViewGrafAttrib>(*sheet);
    EXPECT_EQ(graf.columns.texts.size(), curves.size() - 1);
    // Colour and line settings belong to one column, so they stay disabled until a column is
    // picked.
    EXPECT_FALSE(graf.attributesEnabled);
    EXPECT_EQ(graf.pixels.texts.size(), 20u);
    graf.OnSelchangeColumn(0);
    EXPECT_TRUE(graf.attributesEnabled);
    EXPECT_TRUE(graf.connectedEnabled);
    graf.OnColour(0x0000FF);
    graf.OnConnected(false);
    // The list starts at one pixel, so the stored size is the index plus one: entry 4 becomes
    // pixel="5".
    graf.OnSelchangePixel(4);
    graf.OnBackground(0x123456);
    ASSERT_TRUE(sheet->next());
    EXPECT_EQ(sheet->current()->dialogId(), vieweditor::PageSave);
    // One entry for each page left. The three middle pages all appear as 0, so the entries do not
    // tell them apart, and the way back is therefore checked by page index.
    EXPECT_EQ(sheet->history(), (std::vector<int>{vieweditor::PageStart, 0, 0, 0, vieweditor::PageGrafAttrib}));

    // Back retraces the path: 335, the dependent 347, the independent 347, 344, 328.
    std::vector<int> backIndex;
    while (sheet->back()) backIndex.push_back(sheet->currentIndex());
    EXPECT_EQ(backIndex, (std::vector<int>{7, 6, 5, 4, 0}));
    // Forward again from the first page loads the description afresh.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(sheet->next());
    EXPECT_EQ(page<EditViewGrafAttrib>(*sheet).columns.texts.size(), curves.size());
    page<EditViewGrafAttrib>(*sheet).OnSelchangeColumn(0);
    page<EditViewGrafAttrib>(*sheet).OnColour(0x0000FF);
    page<EditViewGrafAttrib>(*sheet).OnSelchangePixel(4);
    ASSERT_TRUE(sheet->next());
    auto& save = page<ViewEditSaveDlg>(*sheet);
    EXPECT_FALSE(save.listOptionsVisible);
    save.name = "My graph";
    ASSERT_TRUE(sheet->finish());

    const std::string element = viewElement("My graph", "xy");
    ASSERT_FALSE(element.empty());
    // Saving under a new name also renames the scale's title. The first curve is back after the
    // reload and carries 0x0000FF, written as 255.
    EXPECT_NE(element.find("<Scale title=\"My graph\" pixel=\"5\""), std::string::npos) << element;
    EXPECT_NE(element.find("<Col name=\"" + curves[0] + "\" type=\"PrimYAxis\" rgb=\"255\""), std::string::npos)
        << element;
    EXPECT_NE(element.find("<Col name=\"DateTime\" type=\"XAxis\""), std::string::npos);
    EXPECT_FALSE(viewElement("Conc. / time", "xy").empty());
    EXPECT_EQ(windows.opened, (std::vector<std::string>{"My graph|"}));
}

TEST_F(ViewEditorTest, SwitchingTheIndependentAxisMovesTheRoles) {
    auto sheet = wizardOn("xy", "Conc. / time");
    ASSERT_TRUE(sheet->next());
    // Taken after the start page was left, because Next on that page loads the description. The
    // steps below go back no further than the axis choice, so the reference stays good.
    ViewDescriptionInterface& d = *sheet->getViewDef();
    const std::size_t yColumns = d.getColumnsOfAxis(Axis::PrimYAxis).size();
    ASSERT_GT(yColumns, 0u);
    // Making Y independent empties it, since an independent axis takes one field and the curves
    // would not fit. X keeps DateTime and becomes the dependent axis, so the first field page now
    // edits Y and the second edits X.
    page<SelectIndepDlg>(*sheet).radio = 1;
    ASSERT_TRUE(sheet->next());
    EXPECT_EQ(d.getIndependetAxis(), Axis::PrimYAxis);
    EXPECT_TRUE(d.getColumnsOfAxis(Axis::PrimYAxis).empty());
    EXPECT_EQ(d.getColumnsOfAxis(Axis::XAxis).size(), 1u);
    EXPECT_EQ(page<SelectColumnsDlg>(*sheet).axisType(), Axis::PrimYAxis);
    EXPECT_TRUE(page<SelectColumnsDlg>(*sheet).selectedNames().empty());
    ASSERT_TRUE(sheet->next());
    EXPECT_EQ(page<SelectColumnsDlg>(*sheet).axisType(), Axis::XAxis);
    EXPECT_EQ(page<SelectColumnsDlg>(*sheet).selectedNames(), (std::vector<std::string>{"DateTime"}));
    // Back to the radio page, X again: X is independent and the first field page edits X.
    ASSERT_TRUE(sheet->back());
    ASSERT_TRUE(sheet->back());
    // Choosing X again has to restore the page order as well as the role: the first field page is
    // the one for the independent axis, whichever axis that is.
    page<SelectIndepDlg>(*sheet).radio = 0;
    ASSERT_TRUE(sheet->next());
    EXPECT_EQ(d.getIndependetAxis(), Axis::XAxis);
    EXPECT_EQ(page<SelectColumnsDlg>(*sheet).axisType(), Axis::XAxis);
}

TEST_F(ViewEditorTest, DeleteRefusesAShownUserViewAndResetPutsTheDefaultBack) {
    // A copy of a built-in view with its number cleared and a new name is stored as a separate
    // user view. The start page offers to delete such a view, not to reset it.
    auto user = descriptor->getViewDescription("kv", "list", "Default");
    user->setNumber(0);
    user->setName("Mine");
    ASSERT_TRUE(descriptor->saveView(*user, false));
    // Stores a built-in view with a changed background, so that the reset at the end has something
    // to undo.
    auto changed = descriptor->getViewDescription("kv", "list", "Cell count");
    changed->getListProperty().setBgColor(77);
    ASSERT_TRUE(descriptor->saveView(*changed, false));
    // Builds the XML of the unchanged default in an empty description. The file is searched for
    // exactly this text after the reset.
    const std::string cellCountDefault = [&] {
        ViewDescription d;
        descriptor->addDefaultView("kv", "list", "Cell count", d);
        return descriptor->toXml(d, true);
    }();

    CEditViewSheet sheet(context(), true);
    sheet.addWizardPages(0, nullptr);
    sheet.start();
    auto& start = page<EditViewStartDlg>(sheet);
    start.OnBtListView();
    select(start, "Mine");
    EXPECT_EQ(start.deleteText, "Delete");
    {
        // Shown in a window: refused.
        windows.openName = "Mine";
        // The single Yes answers the confirmation. The second message is the refusal, so the open
        // window is noticed only after the user has agreed, and the view stays in the file.
        testsupport::ScriptedMessageBox box({MessageAnswer::Yes});
        start.OnBtDeleteView();
        ASSERT_EQ(box.asked.size(), 2u);
        EXPECT_NE(box.asked[1].text.find("in use"), std::string::npos);
        EXPECT_FALSE(viewElement("Mine", "list").empty());
    }
    {
        // Declined: nothing happens.
        windows.openName.clear();
        testsupport::ScriptedMessageBox box({MessageAnswer::No});
        start.OnBtDeleteView();
        EXPECT_FALSE(viewElement("Mine", "list").empty());
    }
    {
        testsupport::ScriptedMessageBox box({MessageAnswer::Yes});
        // Besides removing the element, a deletion refills the list and clears the choice, so the
        // removed name cannot stay selected.
        start.OnBtDeleteView();
        EXPECT_EQ(viewElement("Mine", "list"), "");
        EXPECT_EQ(start.views.texts, (std::vector<std::string>{"Cell count", "Default"}));
        EXPECT_FALSE(start.viewChosen());
    }
    {
        // A shown default view is reset and its view refreshed.
        windows.openName = "Cell count";
        select(start, "Cell count");
        EXPECT_EQ(start.deleteText, "Reset");
        testsupport::ScriptedMessageBox box({MessageAnswer::Yes});
        start.OnBtDeleteView();
        ASSERT_EQ(box.asked.size(), 2u);
        EXPECT_NE(box.asked[1].text.find("reset successfully"), std::string::npos);
        EXPECT_NE(bytesOf(viewsPath).find(cellCountDefault), std::string::npos);
        EXPECT_EQ(windows.refreshed, (std::vector<std::string>{"Cell count"}));
    }
}

TEST_F(ViewEditorTest, ExportPageTakesSeparatorAndLineEnd) {
    auto export1 = descriptor->getViewDescription("kv", "asciiexport", "Export all");
    // The comma is not among the separators offered, so the page opens with no separator selected
    // (-1) and withholds Next. The view is saved before the wizard opens so that the wizard loads
    // this state.
    export1->getExportUnit().setSeparator(",");
    ASSERT_TRUE(descriptor->saveView(*export1, false));
    auto sheet = wizardOn("asciiexport", "Export all");
    ASSERT_TRUE(sheet->next());
    ASSERT_TRUE(sheet->next());
    auto& exp = page<EditViewAsciiExport>(*sheet);
    EXPECT_EQ(exp.separator, -1);
    EXPECT_EQ(exp.eol, 0);
    EXPECT_EQ(sheet->wizardButtons(), vieweditor::BtnBack);
    exp.separator = 1;
    exp.eol = 1;
    // Setting the fields directly triggers no handler, so the buttons must be updated by hand.
    // Entry 1 stands for a semicolon in the separator list and for Unix in the line end list.
    exp.updateWizardButtons();
    EXPECT_EQ(sheet->wizardButtons(), vieweditor::BtnBack | vieweditor::BtnNext);
    ASSERT_TRUE(sheet->next());
    EXPECT_FALSE(page<ViewEditSaveDlg>(*sheet).listOptionsVisible);
    // The name is left as it was, so finish() asks before overwriting and needs a Yes.
    testsupport::ScriptedMessageBox box({MessageAnswer::Yes});
    ASSERT_TRUE(sheet->finish());
    const std::string element = viewElement("Export all", "asciiexport");
    EXPECT_NE(element.find("separator=\";\" eol=\"Unix\""), std::string::npos) << element;
    EXPECT_TRUE(windows.opened.empty());  // an export opens no view
}

TEST_F(ViewEditorTest, OnePageSheetsSaveOnOk) {
    // Serves both sheets of this test. The later count of one message therefore also shows that
    // the graph was saved over its own name without a question.
    testsupport::ScriptedMessageBox box;
    auto d = descriptor->getViewDescription("kv", "xy", "Conc. / time");
    {
        CEditViewSheet sheet(context(), false);
        sheet.addPage<EditViewGrafAttrib>(nullptr);
        // The sheet edits the description passed in, which the test goes on owning, so d is
        // declared outside the block and outlives the sheet.
        sheet.setViewDef(d.get());
        sheet.start();
        auto& graf = page<EditViewGrafAttrib>(sheet);
        // Entry 8 is stored as 9 pixels, and 0x00AA00 is 170 * 256 = 43520 in the file.
        graf.OnSelchangePixel(8);
        graf.OnSelchangeColumn(1);
        graf.OnColour(0x00AA00);
        ASSERT_TRUE(sheet.ok());
    }
    const std::string element = viewElement("Conc. / time", "xy");
    EXPECT_NE(element.find("pixel=\"9\""), std::string::npos);
    EXPECT_NE(element.find("rgb=\"43520\""), std::string::npos);

    auto list = descriptor->getViewDescription("kv", "list", "Default");
    CEditViewSheet sheet(context(), false);
    // The argument is the number of data sources. With none there is nothing to filter by, so the
    // filter list is hidden.
    sheet.addPage<SelectListDlg>(0);
    sheet.setViewDef(list.get());
    sheet.start();
    auto& fieldsPage = page<SelectListDlg>(sheet);
    EXPECT_FALSE(fieldsPage.dataFilter.list.visible);
    fieldsPage.selected.selection = 0;
    fieldsPage.OnRemove();
    const std::vector<std::string> kept = fieldsPage.selectedNames();
    // After the failed write the sheet still holds the edit, so once the obstacle is gone a second
    // ok() stores the same columns without editing again.
    fs::create_directory(viewsPath + ".bak");
    EXPECT_FALSE(sheet.ok());  // the write failed: said, and the sheet stays
    ASSERT_EQ(box.asked.size(), 1u);
    fs::remove(viewsPath + ".bak");
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(descriptor->getViewDescription("kv", "list", "Default")->getColumns().size(), kept.size());
}

TEST_F(ViewEditorTest, AFieldOnBothYAxesTakesItsAttributesOnTheAxisChosen) {
    auto d = descriptor->getViewDescription("kv", "xy", "Conc. / time");
    const std::vector<ColumnProperty> primary = d->getColumnsOfAxis(Axis::PrimYAxis);
    ASSERT_FALSE(primary.empty());
    // The axis is added before a column is placed on it. The same field is then present twice, so
    // its name alone no longer identifies the column to edit.
    d->ensureAxis(Axis::SecYAxis);
    d->addColumn({primary[0].name, Axis::SecYAxis, 0x111111, false});
    CEditViewSheet sheet(context(), false);
    sheet.addPage<EditViewGrafAttrib>(nullptr);
    sheet.setViewDef(d.get());
    sheet.start();
    auto& graf = page<EditViewGrafAttrib>(sheet);
    // The secondary axis's entries follow the primary axis's.
    ASSERT_EQ(graf.columns.texts.size(), primary.size() + 1);
    // With n primary entries the secondary one has index n. Reading and writing must use the axis
    // of that entry: the primary column of the same name keeps its colour and line setting.
    graf.OnSelchangeColumn(static_cast<int>(primary.size()));
    EXPECT_EQ(graf.currentColour, 0x111111);
    EXPECT_FALSE(graf.connected);
    graf.OnColour(0x00AA00);
    graf.OnConnected(true);
    // The page writes to the description at once, so the changes are visible here although ok()
    // was not called.
    const ColumnProperty secondary = d->getColumnsOfAxis(Axis::SecYAxis).at(0);
    EXPECT_EQ(secondary.rgb, 0x00AA00);
    EXPECT_TRUE(secondary.drawConnected);
    const ColumnProperty first = d->getColumnsOfAxis(Axis::PrimYAxis).at(0);
    EXPECT_EQ(first.rgb, primary[0].rgb);
    EXPECT_EQ(first.drawConnected, primary[0].drawConnected);
}

TEST_F(ViewEditorTest, DataFilterFollowsTheSources) {
    auto d = descriptor->getViewDescription("kv", "list", "Default");
    // Entry 0 of the list is "None" and the channels count from 0, so channelN is entry N + 1:
    // channel2 selects entry 3, and choosing entry 1 stores channel0.
    d->getDataFilter().setName("channel2");
    CEditViewSheet sheet(context(), false);
    sheet.addPage<SelectListDlg>(3);
    sheet.setViewDef(d.get());
    sheet.start();
    auto& p = page<SelectListDlg>(sheet);
    EXPECT_TRUE(p.dataFilter.list.visible);
    EXPECT_EQ(p.dataFilter.list.texts, (std::vector<std::string>{"None", "Source 1", "Source 2", "Source 3"}));
    EXPECT_EQ(p.dataFilter.list.selection, 3);
    p.dataFilter.list.selection = 1;
    // Called directly because this sheet is no wizard. The call stores the filter and returns the
    // page that would follow.
    EXPECT_EQ(p.onWizardNext(), vieweditor::PageListAttrib);
    EXPECT_EQ(d->getDataFilter().getName(), "channel0");
}

TEST_F(ViewEditorTest, LimitLineIsOfferedForTimeGraphsOfTheLimitsDimension) {
    testsupport::ScriptedMessageBox box;
    auto all = fields->getAllFields("kv", "xy", "undef");
    // This first walk only finds out the unit of the first curve, so that one limit can be built
    // to match it. The other limit gets a unit made up not to match and must not be offered.
    auto sheet = wizardOn("xy", "Conc. / time", nullptr);
    ASSERT_TRUE(sheet->next());
    ASSERT_TRUE(sheet->next());
    ASSERT_TRUE(sheet->next());
    const std::string first = page<SelectColumnsDlg>(*sheet).selectedNames().at(0);
    const std::string unit = EditViewDlg::getUnitOfField(all, first);
    // Declared before the sheet that gets its address, so it is destroyed after that sheet.
    AlarmLimit limits({{"alarmhigh", "High alarm", unit}, {"alarmtemp", "Temperature alarm", "°C-none"}});

    auto withLimits = wizardOn("xy", "Conc. / time", &limits);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(withLimits->next());
    auto& dep = page<SelectColumnsDlg>(*withLimits);
    EXPECT_TRUE(dep.limit.visible);
    EXPECT_TRUE(dep.limit.enabled);
    EXPECT_EQ(dep.limit.texts, (std::vector<std::string>{"None", "High alarm"}));
    dep.OnSelchangeLimit(1);
    ASSERT_TRUE(withLimits->next());
    auto& graf = page<EditViewGrafAttrib>(*withLimits);
    // The chosen limit is listed after the curves. It takes a colour, but the setting for
    // connected points is off for it. In the file it becomes a Limit element under its key,
    // alarmhigh, not under its title.
    ASSERT_EQ(graf.columns.texts.back(), "High alarm");
    graf.OnSelchangeColumn(static_cast<int>(graf.columns.texts.size()) - 1);
    EXPECT_FALSE(graf.connectedEnabled);
    graf.OnColour(0x0000FF);
    ASSERT_TRUE(withLimits->next());
    page<ViewEditSaveDlg>(*withLimits).name = "Limited";
    ASSERT_TRUE(withLimits->finish());
    EXPECT_NE(viewElement("Limited", "xy").find("<Limit name=\"alarmhigh\" rgb=\"255\""), std::string::npos);
}

TEST_F(ViewEditorTest, FieldListOperations) {
    const EditViewDlg::Fields f = {
        {"DateTime", "Time", "undef"}, {"a", "A [µg/l]", "µg/l"}, {"b", "B [µg/l]", "µg/l"}, {"c", "C [%]", "%"}};
    struct Case {
        EditViewDlg::Names selected;
        std::string viewType;
        EditViewDlg::Names expected;
    };
    // With nothing selected, all fields are offered. For xy a selection narrows the offer to its
    // own unit: a leaves b. Mixed units, as with a and c, leave only the fields of unit "undef".
    // Lists and exports offer whatever is not selected, and a summary takes one field, so nothing
    // more is offered after it.
    const Case cases[] = {
        {{}, "xy", {"DateTime", "a", "b", "c"}},
        {{}, "summary", {"DateTime", "a", "b", "c"}},
        {{"a"}, "xy", {"b"}},
        {{"a", "c"}, "xy", {"DateTime"}},
        {{"DateTime"}, "xy", {}},
        {{"a"}, "list", {"DateTime", "b", "c"}},
        {{"a"}, "asciiexport", {"DateTime", "b", "c"}},
        {{"a"}, "summary", {}},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that the function replaces the old content instead of
        // appending to it.
        EditViewDlg::Names out{"stale"};
        EXPECT_EQ(EditViewDlg::getAvailableFields(out, c.selected, f, c.viewType),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(out, c.expected) << c.viewType;
    }

    EditViewDlg::Names source{"a", "b", "a"}, target{"b"};
    // Removes both occurrences of a from the source but adds it to the target once.
    EditViewDlg::moveName(source, target, "a");
    EXPECT_EQ(source, (EditViewDlg::Names{"b"}));
    EXPECT_EQ(target, (EditViewDlg::Names{"b", "a"}));
    EditViewDlg::moveName(source, target, "b");  // already there: only removed
    EXPECT_EQ(target, (EditViewDlg::Names{"b", "a"}));
    // The first name cannot go up and the last cannot go down: both calls leave the order as it
    // is.
    EditViewDlg::moveNameUp(target, "b");
    EditViewDlg::moveNameDown(target, "a");
    EXPECT_EQ(target, (EditViewDlg::Names{"b", "a"}));
    EditViewDlg::moveNameDown(target, "b");
    EXPECT_EQ(target, (EditViewDlg::Names{"a", "b"}));

    EditViewList box;
    // Refilling the box drops the old selection, which would otherwise point past the two new
    // entries.
    box.selection = 3;
    EditViewDlg::fillFieldListBox(box, {"a", "b"}, f);
    EXPECT_EQ(box.texts, (std::vector<std::string>{"A [µg/l]", "B [µg/l]"}));
    EXPECT_EQ(box.selection, -1);

    FieldDescription field{"a", "A [µg/l] total", "µg/l"};
    // Only the title changes. The field's unit stays µg/l, which the new title no longer contains,
    // so the second call finds nothing to replace and returns false.
    EXPECT_TRUE(EditViewDlg::replaceUnitInDisplayText(field, "mg/m³"));
    EXPECT_EQ(field.title, "A [mg/m³] total");
    EXPECT_EQ(field.unit, "µg/l");
    EXPECT_FALSE(EditViewDlg::replaceUnitInDisplayText(field, "x"));

    ViewDescription d;
    d.setColumns({{"a", Axis::PrimYAxis, 99, false}, {"b", Axis::XAxis, 42, false}});
    // The result follows the order of the names. A column keeps its attributes only if it was
    // already on the requested axis: a keeps 99, while b was on X and starts with colour 0 and
    // connected points.
    auto built = EditViewDlg::buildColumns(d, {"b", "a"}, Axis::PrimYAxis);
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].rgb, 0);
    EXPECT_TRUE(built[0].drawConnected);
    EXPECT_EQ(built[1].rgb, 99);
    EXPECT_FALSE(built[1].drawConnected);

    // An unknown field name dumps the field list to the standard output before the exception
    // leaves, so the capture has to start first.
    testsupport::CaptureStdout out;
    EXPECT_THROW(EditViewDlg::getWindowsTextForNameKey(f, "zz"), YXOLiteException);
    EXPECT_NE(out.text().find("DUMP FieldDescription BEGIN"), std::string::npos);
}

TEST_F(ViewEditorTest, AxisPropertiesEditOneAxisRecord) {
    ViewDescription d;
    AxisProperty y;
    y.type = Axis::PrimYAxis;
    y.min = 1;
    y.max = 9;
    y.lowerAutoMask = 2;
    y.autoscale = true;
    d.getScale().setAxis(y);
    {
        // A locked dialog shows zeros and cleared boxes instead of the stored limits, and OK must
        // not write those back: the maximum stays 9 and the mask stays 2. Only the direction and
        // position flags are taken.
        AxisParameter locked(d, Axis::PrimYAxis, true);
        locked.onInitDialog();
        EXPECT_EQ(locked.max, 0.0);
        EXPECT_FALSE(locked.lowerLower);
        locked.invpos = true;
        locked.invdir = true;
        ASSERT_TRUE(locked.onOK("0", "0", "0", "0"));
        const AxisProperty a = d.getScale().getAxis(Axis::PrimYAxis);
        EXPECT_TRUE(a.invpos && a.invdir && a.autoscale);
        EXPECT_EQ(a.max, 9.0);
        EXPECT_EQ(a.lowerAutoMask, 2);
    }
    {
        AxisParameter free(d, Axis::PrimYAxis, false);
        free.onInitDialog();
        EXPECT_EQ(free.max, 9.0);
        EXPECT_TRUE(free.lowerLower);
        // The lower mask combines two boxes: "higher" adds 1 and "lower" adds 2. The stored 2 has
        // already set lowerLower, so ticking lowerHigher gives 3.
        free.lowerHigher = true;
        free.upperHigher = false;
        free.autoscale = false;
        // All texts are parsed before anything is stored, so one bad number also keeps the cleared
        // autoscale box out of the record. The same dialog can then be confirmed with corrected
        // texts.
        EXPECT_FALSE(free.onOK("1", "x9", "0", "0"));  // not a number: nothing stored
        EXPECT_TRUE(d.getScale().getAxis(Axis::PrimYAxis).autoscale);
        // Blanks around a number and an exponent are accepted: 1e3 is stored as 1000.
        ASSERT_TRUE(free.onOK(" -2.5 ", "1e3", "0.25", "7"));
        const AxisProperty a = d.getScale().getAxis(Axis::PrimYAxis);
        EXPECT_EQ(a.min, -2.5);
        EXPECT_EQ(a.max, 1000.0);
        EXPECT_EQ(a.lowerAutoMask, 3);
        EXPECT_EQ(a.upperAutoMask, 0);
        EXPECT_EQ(a.lowerAutoLimit, 0.25);
        EXPECT_FALSE(a.autoscale);
    }
    // An axis the scale lacks is appended with its type.
    AxisParameter second(d, Axis::SecYAxis, false);
    second.onInitDialog();
    ASSERT_TRUE(second.onOK("0", "1", "0", "0"));
    EXPECT_TRUE(d.getScale().hasAxis(Axis::SecYAxis));
}

// In German the axis dialog shows its values with a comma whatever the system's locale, takes a
// comma or a point, and refuses a thousand written with a point (the field named by the dialog).
TEST_F(ViewEditorTest, InGermanTheAxisPropertiesShowAndTakeADecimalComma) {
    ViewDescription d;
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    EXPECT_EQ(AxisParameter::formatNumber(12.5), "12,5");
    EXPECT_EQ(AxisParameter::formatNumber(12345.6), "12345,6");
    AxisParameter axis(d, Axis::PrimYAxis, false);
    axis.onInitDialog();
    // With a comma as decimal sign, 1.000 could mean one or one thousand, so it is refused. The
    // refused field is counted from 0, which makes the maximum field 1, and no axis is created.
    EXPECT_FALSE(axis.onOK("0,5", "1.000", "0", "0"));
    EXPECT_EQ(axis.refusedField(), 1);
    EXPECT_FALSE(d.getScale().hasAxis(Axis::PrimYAxis));
    // A point is still accepted where it cannot group thousands: 0.25 has two digits after it and
    // 1.0000 has four. A successful OK resets the refused field to -1.
    EXPECT_TRUE(axis.onOK("0,5", "1000,5", "0.25", "1.0000"));
    EXPECT_EQ(axis.refusedField(), -1);
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    const AxisProperty a = d.getScale().getAxis(Axis::PrimYAxis);
    EXPECT_EQ(a.min, 0.5);
    EXPECT_EQ(a.max, 1000.5);
    EXPECT_EQ(a.lowerAutoLimit, 0.25);
    EXPECT_EQ(a.upperAutoLimit, 1.0);
}

TEST_F(ViewEditorTest, DyeCorrectionChoice) {
    SelectDyeCorrectionModel none("(none)", {});
    EXPECT_EQ(none.list.texts, (std::vector<std::string>{"(none)"}));
    EXPECT_EQ(none.getSelection(), "");
    SelectDyeCorrectionModel m("(none)", {"lake", "river"});
    // The "(none)" text is entry 0 and moves the corrections down by one, so index 2 is the second
    // of them, river. Choosing entry 0 again withdraws the choice and does not return the text
    // shown.
    m.OnSelchange(2);
    EXPECT_EQ(m.getSelection(), "river");
    m.OnSelchange(0);
    EXPECT_EQ(m.getSelection(), "");
}

TEST_F(ViewEditorTest, AlarmLimitsByDimension) {
    AlarmLimit limits({{"alarm1", "A1", "mg"}, {"alarm2", "A2", "%"}, {"alarm3", "A3", "mg"}});
    EXPECT_TRUE(limits.hasLimits());
    EXPECT_EQ(limits.getLimits("").size(), 3u);
    ASSERT_EQ(limits.getLimits("mg").size(), 2u);
    // Limits of one dimension keep the order in which they were given: alarm1, then alarm3.
    EXPECT_EQ(limits.getLimits("mg")[1].name, "alarm3");
    EXPECT_EQ(limits.getLimits("%").size(), 1u);
    AlarmLimit empty(nullptr, 20000);
    EXPECT_FALSE(empty.hasLimits());
    EXPECT_TRUE(empty.getLimits("mg").empty());
    // A database without parameter sets for the unit gives none.
    EXPECT_EQ(loadAlarmLimits(dbPath, "nobody"), nullptr);
}

TEST_F(ViewEditorTest, NamesEqualOnceLocalisedAreListedOnce) {
    auto user = descriptor->getViewDescription("kv", "list", "Default");
    user->setNumber(0);
    // Saving through the descriptor goes past the check of the save page, which refuses this name.
    // In German the built-in "Default" is also called "Standard", so both then carry the same
    // name.
    user->setName("Standard");  // written by hand, or by an older version of the program
    ASSERT_TRUE(descriptor->saveView(*user, false));
    descriptor.reset();
    // The language is set before the second descriptor is created, so that this one works with the
    // German names from the start.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    ZynViewDescriptor german(viewsPath, nullptr);
    testsupport::CaptureStdout out;
    // The duplicate is dropped from the list and reported on the standard output, while both the
    // file and the user's view in it are left alone.
    EXPECT_EQ(german.getViews("kv", "list"), (std::vector<std::string>{"Standard", "Zellzahlen"}));
    EXPECT_NE(out.text().find("Mehfacheintr"), std::string::npos);
    EXPECT_NE(bytesOf(viewsPath).find("name=\"Standard\""), std::string::npos);  // kept in the file
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    // The names of the built-in views are shared between descriptors, so they are filled again
    // after the language is back to English. Otherwise later tests could meet the German names.
    ZynViewDescriptor::fillDefaultViewNames();
}

}  // namespace

namespace {

TEST_F(ViewEditorTest, AlarmLimitsOfAStoredSetAreNamedAlarmOrHeatingrequiredWithADimension) {
    {
        CZynImportModel m;
        ASSERT_TRUE(m.connect(dbPath));
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("jx", "JX-1"));
        ParamSet attributes;
        attributes.set("IsOrig", Variant(1));
        ASSERT_EQ(m.addDataParaSet("JX-1", 45000.0,
                                   {{"alarmwarningtime", Variant(5)},       // collected
                                    {"alarmminact", Variant(1.5)},           // collected
                                    {"confirmhardwarealarm", Variant(1)},    // "alarm" only later
                                    {"heatingrequired", Variant(20)}},       // collected
                                   attributes, false),
                  45000.0);
        (void)m.commit();
    }
    std::unique_ptr<AlarmLimit> limits = loadAlarmLimits(dbPath, "JX-1");
    // The loader returns null when there is nothing for the unit, so the pointer is checked before
    // it is used.
    ASSERT_NE(limits, nullptr);
    std::vector<std::string> names;
    // The stored values carry no dimension, so these texts also show that the loader supplied one
    // for each name.
    for (const AlarmLimitRecord& r : limits->getLimits("")) names.push_back(r.name + " [" + r.dimension + "]");
    EXPECT_NE(std::find(names.begin(), names.end(), "alarmwarningtime [min]"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "alarmminact [1/fish/min]"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "heatingrequired [°C]"), names.end());
    for (const std::string& n : names) {
        EXPECT_EQ(n.find("confirmhardwarealarm"), std::string::npos);
        // The blank after heatingrequired makes 16 characters, so only the complete name matches
        // and not a longer one starting the same way. For alarm the first five characters are
        // enough.
        EXPECT_TRUE(n.compare(0, 5, "alarm") == 0 || n.compare(0, 16, "heatingrequired ") == 0) << n;
    }
    const std::vector<AlarmLimitRecord> perMinute = limits->getLimits("1/fish/min");
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(perMinute.empty());
    for (const AlarmLimitRecord& r : perMinute) EXPECT_EQ(r.dimension, "1/fish/min");
    EXPECT_EQ(limits->getLimits("°C").size(), 1u);
}

}  // namespace
