#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <filesystem>
#include <fstream>

#include "calc/EternalFPInterface.h"
#include "services/SettingsFile.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"
#include "views/ViewEditorTestSupport.h"
#include "views/ui/InfoBarDialogs.h"
#include "views/ui/SelectDyeCorrection.h"
#include "views/ui/ViewEditorDialogs.h"

namespace {

class ViewEditorWidgetTest : public ViewEditorTest {
protected:
    void SetUp() override {
        // Qt allows no widget before the application object exists, so this comes before
        // everything else.
        testsupport::ensureQtApp("test_views_ui");
        ViewEditorTest::SetUp();
        // The colour 0x00FF00 is 255 * 256 = 65280, the decimal number the tests look for in the
        // saved file. Returning true means a colour was chosen.
        vieweditorui::setColourChooser([](int, int& chosen, QWidget*) {
            chosen = 0x00FF00;
            return true;
        });
    }
    void TearDown() override {
        // The chooser is set for the whole process, so the empty function keeps this one from
        // reaching later tests.
        vieweditorui::setColourChooser({});
        ViewEditorTest::TearDown();
    }
    // Null when no visible control has both the id and the type W; isVisibleTo judges visibility
    // relative to the dialog, so controls of hidden pages are passed over.
    template <typename W>
    static W* find(QWidget& dialog, int id) {
        // The current page's control of that id (two pages may share ids).
        for (W* w : dialog.findChildren<W*>(QString::number(id))) {
            if (w->isVisibleTo(&dialog)) return w;
        }
        return nullptr;
    }
    static void selectText(QListWidget* list, const QString& text) {
        auto items = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << text.toStdString();
        list->setCurrentItem(items.first());
    }
};

// Walks the wizard from the start page to the save page and checks that the changed view is stored
// under its new name and shown once.
TEST_F(ViewEditorWidgetTest, ListViewIsMadeThroughThePages) {
    testsupport::ScriptedMessageBox box;
    CEditViewSheet sheet(context(), true);
    sheet.addWizardPages(0, nullptr);
    vieweditorui::EditViewSheetDialog dialog(sheet, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "View Selection");
    // These two belong to the dialog and not to a page, so the pointers serve for the whole walk,
    // while page controls are looked up again after each Next.
    auto* next = dialog.findChild<QPushButton*>("12324");
    auto* finish = dialog.findChild<QPushButton*>("12325");
    ASSERT_TRUE(next && finish);
    // Next stays disabled until a view is chosen from the list.
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(find<QComboBox>(dialog, 1035)->isEnabled());  // the configured device only
    find<QRadioButton>(dialog, 1032)->click();
    selectText(find<QListWidget>(dialog, 1034), "Default");
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(find<QPushButton>(dialog, 109)->text(), "Reset");
    next->click();
    EXPECT_EQ(dialog.windowTitle(), "Field Selection");

    auto* available = find<QListWidget>(dialog, 1039);
    auto* selected = find<QListWidget>(dialog, 1040);
    ASSERT_TRUE(available && selected);
    // The count is taken first so that the test does not depend on how many fields the view starts
    // with; the added field must come last, at index before.
    const int before = selected->count();
    // The text is copied before the click, as the click may take the item out of the list.
    const QString added = available->item(0)->text();
    available->setCurrentRow(0);
    find<QPushButton>(dialog, 1044)->click();
    EXPECT_EQ(selected->count(), before + 1);
    EXPECT_EQ(selected->item(before)->text(), added);
    next->click();
    EXPECT_EQ(dialog.windowTitle(), "General Properties");
    find<QPushButton>(dialog, 1785)->click();  // green from the chooser
    next->click();
    EXPECT_EQ(dialog.windowTitle(), "Save View");
    EXPECT_TRUE(finish->isVisible());
    auto* name = find<QLineEdit>(dialog, 1063);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Default");
    name->clear();
    finish->click();  // an empty name is refused
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    name->setText("Green list");
    find<QRadioButton>(dialog, 1842)->click();
    finish->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Read from disk after the dialog has closed, so this checks the file and not the descriptor's
    // memory.
    const std::string element = viewElement("Green list", "list");
    ASSERT_FALSE(element.empty());
    EXPECT_NE(element.find("bgcolor=\"65280\""), std::string::npos);
    // Exactly one request: the Finish refused for its empty name asked for no view.
    EXPECT_EQ(windows.opened, (std::vector<std::string>{"Green list|fullscreen"}));
}

// Edits one page of an existing view without the wizard, so OK alone must write both changes to
// the file.
TEST_F(ViewEditorWidgetTest, GraphicSettingsSheetSavesOnOk) {
    testsupport::ScriptedMessageBox box;
    auto d = descriptor->getViewDescription("kv", "xy", "Conc. / time");
    CEditViewSheet sheet(context(), false);
    sheet.addPage<EditViewGrafAttrib>(static_cast<AlarmLimitInterface*>(nullptr));
    // The sheet gets a raw pointer; d is declared before it and is therefore destroyed after it.
    sheet.setViewDef(d.get());
    vieweditorui::EditViewSheetDialog dialog(sheet, nullptr);
    dialog.show();
    // The row is selected first because the colour and width controls act on the selected entry,
    // here the primary Y axis.
    find<QListWidget>(dialog, 1071)->setCurrentRow(0);
    find<QPushButton>(dialog, 1077)->click();
    // The index counts from 0 and the saved width from 1, so index 5 is stored as pixel 6.
    find<QComboBox>(dialog, 1112)->setCurrentIndex(5);
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::string element = viewElement("Conc. / time", "xy");
    EXPECT_NE(element.find("pixel=\"6\""), std::string::npos) << element;
    // Type and colour are searched as one text, which ties the green to this axis; the width above
    // may match anywhere in the element.
    EXPECT_NE(element.find("type=\"PrimYAxis\" rgb=\"65280\""), std::string::npos) << element;
}

// Needs neither sheet nor file: the dialog writes through its model into the description, which is
// checked directly.
TEST_F(ViewEditorWidgetTest, AxisDialogRefusesTextThatIsNoNumber) {
    testsupport::ScriptedMessageBox box;
    ViewDescription d;
    d.ensureAxis(Axis::PrimYAxis);
    AxisParameter model(d, Axis::PrimYAxis, false);
    vieweditorui::AxisParameterDialog dialog(model, nullptr);
    dialog.show();
    dialog.findChild<QLineEdit*>("32919")->setText("ten");
    dialog.findChild<QPushButton*>("1")->click();
    // Asserted, because the next line reads the first entry.
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Please enter a number for \"Max\".");  // the field named
    EXPECT_TRUE(dialog.isVisible());
    dialog.findChild<QLineEdit*>("32919")->setText("10");
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The accepted text "10" has reached the description itself as 10.0.
    EXPECT_EQ(d.getScale().getAxis(Axis::PrimYAxis).max, 10.0);
}

}  // namespace

namespace {

TEST_F(ViewEditorWidgetTest, ColourSchemeAddsAColouredEntryAndItsButtonsFollowTheSelection) {
    InfoBarProperty property;
    property.setMapping({{2.7, 0x0000FF}});
    EditInfoBar dialog(nullptr, &property);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Color scheme");
    auto* list = dialog.findChild<QTableWidget*>("2328");
    ASSERT_NE(list, nullptr);
    // The fraction is cut and not rounded: 2.7 is shown as 2, where rounding would give 3.
    EXPECT_EQ(list->item(0, 0)->text(), "2");
    // With no row selected there is nothing to delete.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("2331")->isEnabled());

    std::vector<int> typed = {7, 2};
    // Stands in for the number dialog and hands out 7, then 2. Each click on Add uses up one
    // number, so a third click would read an empty vector.
    dialog.askNumber = [&](int& n) {
        n = typed.front();
        typed.erase(typed.begin());
        return true;
    };
    dialog.findChild<QPushButton*>("2330")->click();
    ASSERT_EQ(property.getMapping().size(), 2u);
    // The new entry goes to the end and becomes the selected one, which is why Up is enabled and
    // Down is not.
    EXPECT_EQ(property.getMapping()[1].value, 7.0);
    EXPECT_EQ(property.getMapping()[1].colour, 0x00FF00u);  // the chosen colour
    EXPECT_EQ(list->item(1, 1)->background().color(), QColor(0, 0xFF, 0));
    EXPECT_TRUE(dialog.findChild<QPushButton*>("2332")->isEnabled());   // Up
    EXPECT_FALSE(dialog.findChild<QPushButton*>("2333")->isEnabled());  // Down on the last
    // The value 2 is there (2.7 is not 2): a third entry.
    dialog.findChild<QPushButton*>("2330")->click();
    EXPECT_EQ(property.getMapping().size(), 3u);
    // Entries keep the order they were added in, so 2 stands third after 2.7 and 7; Up swaps it
    // with 7 and gives 2.7, 2, 7.
    dialog.findChild<QPushButton*>("2332")->click();
    EXPECT_EQ(property.getMapping()[1].value, 2.0);
    // Deletes the selected entry, which is still the one just moved.
    dialog.findChild<QPushButton*>("2331")->click();
    EXPECT_EQ(property.getMapping().size(), 2u);

    EnterNumber number(nullptr);
    number.show();
    number.findChild<QLineEdit*>("2334")->setText("1.5");
    // The check sits in accept itself, so the test can call it without pressing a button.
    number.accept();
    EXPECT_TRUE(number.isVisible());  // no integer: stays open
    number.findChild<QLineEdit*>("2334")->setText("-4");
    number.accept();
    // Negative whole numbers are allowed.
    EXPECT_EQ(number.number(), -4);
    EXPECT_EQ(number.result(), QDialog::Accepted);
}

}  // namespace

namespace {

// Records the texts handed to the store.
class RecordingFingerprints : public EternalFPInterface {
public:
    // Answers true so that the import succeeds whenever it gets as far as handing over a text.
    bool parseText(const std::string& text) override {
        parsed.push_back(text);
        return true;
    }
    // The queries give constant answers, as the test looks only at the recorded texts.
    double getEternalDate(const std::string&) override { return -1; }
    double getTempDriftDate(const std::string&) override { return -1; }
    std::vector<double> getCorrectionFactors(const std::string&, const std::vector<unsigned>&) override { return {-1}; }
    std::vector<std::string> getCorrectionNames() override { return {}; }
    void setActiveCorrection(const std::string&) override {}
    std::vector<std::string> parsed;
};

}  // namespace

// The eternal-fingerprint import reads within the bound of the other readers: a larger file is
// refused with a message before anything of it is read.
TEST_F(ViewEditorWidgetTest, AnEternalFingerprintFileLargerThanTheReadersBoundIsRefused) {
    RecordingFingerprints store;
    // The store is registered by address for the whole process and lives on this test's stack, so
    // it must be taken out again before the test ends.
    setEternalFP(&store);
    testsupport::ScriptedMessageBox boxes;
    const std::string sound = dataDir + "fingerprint.txt";
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // read; binary mode keeps the line end as written.
    std::ofstream(sound, std::ios::binary) << "01.02.2020 10:20:30\teternal\tlake\t1\t1\t0.5\r\n";
    EXPECT_TRUE(importEternalFingerprintFile(sound, nullptr, false));
    const std::string large = dataDir + "large.txt";
    std::ofstream(large, std::ios::binary) << "01.02.2020 10:20:30\teternal\tlake\t1\t1\t0.5\r\n";
    // One byte over the bound is the smallest size to be refused. The file begins with the same
    // line as the accepted one, so only its size can make the difference.
    std::filesystem::resize_file(large, kMaxSettingsFileBytes + 1);  // sparse: no disk space taken
    EXPECT_FALSE(importEternalFingerprintFile(large, nullptr, false));
    // Done before the first assertion that can leave the test, so a failure cannot leave a
    // dangling pointer behind.
    setEternalFP(nullptr);
    ASSERT_EQ(store.parsed.size(), 1u);
    // The whole line arrives unchanged: 19 characters of date and time, 7 + 4 + 1 + 1 + 3 of
    // fields, 5 tabs and 2 for the line end make 42.
    EXPECT_EQ(store.parsed.front().size(), 42u);
    // The single message belongs to the large file; the accepted one was imported without any.
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_NE(boxes.asked.front().text.find("larger than 64 MiB"), std::string::npos) << boxes.asked.front().text;
}
