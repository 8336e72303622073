#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"
#include "views/ViewEditorTestSupport.h"
#include "views/ui/InfoBarDialogs.h"
#include "views/ui/ViewEditorDialogs.h"

namespace {

class ViewEditorWidgetTest : public ViewEditorTest {
protected:
    void SetUp() override {
        testsupport::ensureQtApp("test_views_ui");
        ViewEditorTest::SetUp();
        vieweditorui::setColourChooser([](int, int& chosen, QWidget*) {
            chosen = 0x00FF00;
            return true;
        });
    }
    void TearDown() override {
        vieweditorui::setColourChooser({});
        ViewEditorTest::TearDown();
    }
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

TEST_F(ViewEditorWidgetTest, ListViewIsMadeThroughThePages) {
    testsupport::ScriptedMessageBox box;
    CEditViewSheet sheet(context(), true);
    sheet.addWizardPages(0, nullptr);
    vieweditorui::EditViewSheetDialog dialog(sheet, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "View Selection");
    auto* next = dialog.findChild<QPushButton*>("12324");
    auto* finish = dialog.findChild<QPushButton*>("12325");
    ASSERT_TRUE(next && finish);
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
    const int before = selected->count();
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

    const std::string element = viewElement("Green list", "list");
    ASSERT_FALSE(element.empty());
    EXPECT_NE(element.find("bgcolor=\"65280\""), std::string::npos);
    EXPECT_EQ(windows.opened, (std::vector<std::string>{"Green list|fullscreen"}));
}

TEST_F(ViewEditorWidgetTest, GraphicSettingsSheetSavesOnOk) {
    testsupport::ScriptedMessageBox box;
    auto d = descriptor->getViewDescription("kv", "xy", "Conc. / time");
    CEditViewSheet sheet(context(), false);
    sheet.addPage<EditViewGrafAttrib>(static_cast<AlarmLimitInterface*>(nullptr));
    sheet.setViewDef(d.get());
    vieweditorui::EditViewSheetDialog dialog(sheet, nullptr);
    dialog.show();
    find<QListWidget>(dialog, 1071)->setCurrentRow(0);
    find<QPushButton>(dialog, 1077)->click();
    find<QComboBox>(dialog, 1112)->setCurrentIndex(5);
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::string element = viewElement("Conc. / time", "xy");
    EXPECT_NE(element.find("pixel=\"6\""), std::string::npos) << element;
    EXPECT_NE(element.find("type=\"PrimYAxis\" rgb=\"65280\""), std::string::npos) << element;
}

TEST_F(ViewEditorWidgetTest, AxisDialogRefusesTextThatIsNoNumber) {
    testsupport::ScriptedMessageBox box;
    ViewDescription d;
    d.ensureAxis(Axis::PrimYAxis);
    AxisParameter model(d, Axis::PrimYAxis, false);
    vieweditorui::AxisParameterDialog dialog(model, nullptr);
    dialog.show();
    dialog.findChild<QLineEdit*>("32919")->setText("ten");
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(box.asked.size(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    dialog.findChild<QLineEdit*>("32919")->setText("10");
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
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
    EXPECT_EQ(list->item(0, 0)->text(), "2");
    EXPECT_FALSE(dialog.findChild<QPushButton*>("2331")->isEnabled());

    std::vector<int> typed = {7, 2};
    dialog.askNumber = [&](int& n) {
        n = typed.front();
        typed.erase(typed.begin());
        return true;
    };
    dialog.findChild<QPushButton*>("2330")->click();
    ASSERT_EQ(property.getMapping().size(), 2u);
    EXPECT_EQ(property.getMapping()[1].value, 7.0);
    EXPECT_EQ(property.getMapping()[1].colour, 0x00FF00u);  // the chosen colour
    EXPECT_EQ(list->item(1, 1)->background().color(), QColor(0, 0xFF, 0));
    EXPECT_TRUE(dialog.findChild<QPushButton*>("2332")->isEnabled());   // Up
    EXPECT_FALSE(dialog.findChild<QPushButton*>("2333")->isEnabled());  // Down on the last
    // The value 2 is there (2.7 is not 2): a third entry.
    dialog.findChild<QPushButton*>("2330")->click();
    EXPECT_EQ(property.getMapping().size(), 3u);
    dialog.findChild<QPushButton*>("2332")->click();
    EXPECT_EQ(property.getMapping()[1].value, 2.0);
    dialog.findChild<QPushButton*>("2331")->click();
    EXPECT_EQ(property.getMapping().size(), 2u);

    EnterNumber number(nullptr);
    number.show();
    number.findChild<QLineEdit*>("2334")->setText("1.5");
    number.accept();
    EXPECT_TRUE(number.isVisible());  // no integer: stays open
    number.findChild<QLineEdit*>("2334")->setText("-4");
    number.accept();
    EXPECT_EQ(number.number(), -4);
    EXPECT_EQ(number.result(), QDialog::Accepted);
}

}  // namespace
