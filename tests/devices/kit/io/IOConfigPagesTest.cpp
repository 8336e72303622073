// The analogue page over the Yxolind model and a real IO manager: what the user picks reaches
// "io.xml" at once, what the user types when its field is left; typing stores nothing. The two
// sheets as the main frame opens them: their channel numbers, OK, Cancel, and the numbers of
// the program's language.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <fstream>
#include <functional>
#include <iterator>

#include "calc/FrameTestSupport.h"
#include "comm/PtyPair.h"
#include "devices/kit/io/AdamSimulator.h"
#include "devices/kit/io/IOConfigModel.h"
#include "devices/kit/io/ModuleTiming.h"
#include "devices/kit/io/ui/IOConfigPages.h"
#include "model/ZynModel.h"
#include "platform/ui/ModalDialog.h"
#include "services/TypedNumber.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ui/UiText.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

TEST(IOConfigPageWidget, ChoicesAndValuesAreStored) {
    testsupport::ensureQtApp("test_kit_io");
    testsupport::TempDir dir;
    CIOManager io(dir.file("io.xml"));
    io.setUnitType("yxo");
    CIOConfigModelYXO model(&io, nullptr, nullptr, 2, 0);
    CIOConfigPage page(&model, 2, true, 2);
    auto* sources = page.findChild<QListWidget*>("2204");
    ASSERT_NE(sources, nullptr);
    ASSERT_EQ(sources->count(), 105);  // "(none)" and the 104 keys
    sources->setCurrentRow(3);
    EXPECT_EQ(model.getAOutSource(3), "conc2_f");
    auto* lower = page.findChild<QLineEdit*>("2217");
    auto* upper = page.findChild<QLineEdit*>("2218");
    ASSERT_TRUE(lower && upper);
    page.show();
    QApplication::setActiveWindow(&page);
    lower->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(lower->hasFocus());
    lower->clear();
    QTest::keyClicks(lower, "-");
    EXPECT_EQ(model.getAOutLowerBound(3), 0.0);
    QTest::keyClicks(lower, "2");
    EXPECT_EQ(model.getAOutLowerBound(3), 0.0);  // nothing stored while typing
    upper->setFocus(Qt::TabFocusReason);  // the field is left
    EXPECT_EQ(model.getAOutLowerBound(3), -2.0);
    CIOManager reader(dir.file("io.xml"));
    reader.setUnitType("yxo");
    EXPECT_EQ(reader.getAOutChannel(3).lowerbound, -2.0);
}

// Values the page takes come back from "io.xml" exactly as taken, also where six significant
// digits would make them equal or change them, and the page shows them again as typed.
TEST(IOConfigPageWidget, ValuesThePageTakesComeBackFromIoXmlAsTaken) {
    testsupport::ensureQtApp("test_kit_io");
    const std::pair<const char*, const char*> pairs[] = {
        {"1.0000001", "1.0000002"},
        {"1234567", "1234568"},
        {"12.3456789", "12.345679"},
        {"-0.0000123456789", "0.000000000000001"},
        {"0.1", "0.30000000000000004"},
        {"99999.95", "99999.96"},
        {"123456789012.5", "123456789013"},
        {"-1000000000000000000000", "0.0000000000000000000001"},
    };
    for (const auto& [lowerText, upperText] : pairs) {
        SCOPED_TRACE(std::string(lowerText) + " / " + upperText);
        testsupport::TempDir dir;
        {
            CIOManager io(dir.file("io.xml"));
            io.setUnitType("yxo");
            CIOConfigModelYXO model(&io, nullptr, nullptr, 2, 0);
            CIOConfigPage page(&model, 0, true, 2);
            page.findChild<QListWidget*>("2203")->setCurrentRow(1);
            auto* lower = page.findChild<QLineEdit*>("2215");
            auto* upper = page.findChild<QLineEdit*>("2216");
            lower->clear();
            QTest::keyClicks(lower, lowerText);
            upper->clear();
            QTest::keyClicks(upper, upperText);
            ASSERT_TRUE(page.takeValues());
            ASSERT_EQ(model.getAOutLowerBound(0), *typednum::userInput(lowerText));
            ASSERT_EQ(model.getAOutUpperBound(0), *typednum::userInput(upperText));
        }
        // The next start.
        CIOManager io(dir.file("io.xml"));
        EXPECT_TRUE(io.setUnitType("yxo"));
        EXPECT_EQ(io.getAOutChannel(0).src, "conc0_f");
        EXPECT_EQ(io.getAOutChannel(0).lowerbound, *typednum::userInput(lowerText));
        EXPECT_EQ(io.getAOutChannel(0).upperbound, *typednum::userInput(upperText));
        CIOConfigModelYXO model(&io, nullptr, nullptr, 2, 0);
        CIOConfigPage page(&model, 0, true, 2);
        EXPECT_EQ(page.findChild<QLineEdit*>("2215")->text().toStdString(), lowerText);
        EXPECT_EQ(page.findChild<QLineEdit*>("2216")->text().toStdString(), upperText);
    }
}

namespace {

// Plays the user on a sheet when it would run modally; the sheet's result is what it returns.
class SheetUser : public platform::ModalAnswererInterface {
public:
    explicit SheetUser(std::function<int(QDialog&)> act) : m_act(std::move(act)) {
        m_previous = platform::setModalAnswerer(this);
    }
    ~SheetUser() override { platform::setModalAnswerer(m_previous); }
    int answer(QDialog& dialog) override { return m_act(dialog); }

private:
    std::function<int(QDialog&)> m_act;
    platform::ModalAnswererInterface* m_previous = nullptr;
};

// The two sheets as the main frame opens them: simulated modules with four analogue outputs
// (address 0) and four relays (address 1), and the data model of a Yxolind database.
class IOConfigSheetTest : public calctest::FrameTest {
protected:
    void SetUp() override {
        calctest::FrameTest::SetUp();
        testsupport::ensureQtApp("test_kit_io");
        ASSERT_TRUE(modules.ok()) << "socat";
        adam = std::make_unique<testsupport::AdamSimulator>(modules.deviceEnd());
        adam->addModule(0, "4024");
        adam->addModule(1, "4060");
        io = std::make_unique<CIOManager>(tmp.file("io.xml"));
        io->setModuleTiming(testsupport::briskModuleTiming());
        io->setUnitType("yxo");
        ASSERT_TRUE(testsupport::connectModules(*io, modules.programEnd(), 4, 4));
        data = std::make_unique<CZynModel>();
        ASSERT_TRUE(data->connect(path));
        data->setUnitType("yxo");
    }
    void TearDown() override {
        data.reset();
        io.reset();
        adam.reset();
        calctest::FrameTest::TearDown();
    }
    void run(bool relays, std::function<int(QDialog&)> act) {
        SheetUser user(std::move(act));
        runIOConfigSheet(nullptr, io.get(), data.get(), 1, relays);
    }
    static QPushButton* button(QDialog& sheet, const char* id) { return sheet.findChild<QPushButton*>(id); }
    // A field of the first page (channels 1 and 2).
    static QLineEdit* field(QDialog& sheet, const char* id) {
        return sheet.findChild<QTabWidget*>()->widget(0)->findChild<QLineEdit*>(id);
    }
    // The text typed into a field of the first page, clicked into first.
    static QLineEdit* typeInto(QDialog& sheet, const char* id, const char* text) {
        sheet.show();
        QApplication::setActiveWindow(&sheet);
        QLineEdit* edit = field(sheet, id);
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        return edit;
    }

    testsupport::PtyPair modules;
    std::unique_ptr<testsupport::AdamSimulator> adam;
    std::unique_ptr<CIOManager> io;
    std::unique_ptr<CZynModel> data;
};

}  // namespace

TEST_F(IOConfigSheetTest, EachSheetNumbersItsTabsAndGroupsOneWay) {
    struct Case {
        bool relays;
        std::vector<std::string> tabs, groups;
    } cases[] = {
        {false, {"Channel 1 and 2", "Channel 3 and 4"}, {"Channel 1", "Channel 2", "Channel 3", "Channel 4"}},
        {true, {"Channel 0 and 1", "Channel 2 and 3"}, {"Channel 0", "Channel 1", "Channel 2", "Channel 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relays);
        std::vector<std::string> tabs, groups;
        run(c.relays, [&](QDialog& sheet) {
            auto* pages = sheet.findChild<QTabWidget*>();
            for (int i = 0; pages && i < pages->count(); ++i) {
                tabs.push_back(pages->tabText(i).toStdString());
                for (const char* id : {"2198", "2199"}) {
                    if (auto* group = pages->widget(i)->findChild<QGroupBox*>(id)) groups.push_back(group->title().toStdString());
                }
            }
            return static_cast<int>(QDialog::Rejected);
        });
        EXPECT_EQ(tabs, c.tabs);
        EXPECT_EQ(groups, c.groups);
    }
}

TEST_F(IOConfigSheetTest, OkClosesTheSheetAfterAStoredChangeButNotWhileAValueFieldHoldsNoNumber) {
    for (bool relays : {false, true}) {
        SCOPED_TRACE(relays);
        testsupport::ScriptedMessageBox messages;
        int result = -1;
        run(relays, [&](QDialog& sheet) {
            int accepted = 0;
            QObject::connect(&sheet, &QDialog::accepted, [&accepted] { ++accepted; });
            auto* page = sheet.findChild<QTabWidget*>()->widget(0);
            page->findChild<QListWidget*>("2203")->setCurrentRow(1);
            // Stored at once: Cancel reads Close, and OK stays.
            EXPECT_EQ(button(sheet, "2")->text().toStdString(), "Close");
            EXPECT_TRUE(button(sheet, "1")->isEnabled());
            if (!relays) {
                auto* lower = page->findChild<QLineEdit*>("2215");
                lower->clear();
                QTest::keyClicks(lower, "4x");
                button(sheet, "1")->click();
                EXPECT_EQ(accepted, 0);
                EXPECT_EQ(messages.asked.size(), 1u);
                if (!messages.asked.empty()) {
                    EXPECT_EQ(messages.asked.back().text, "Please enter a number for \"Channel 1 (4mA)\".");
                }
                lower->clear();
                QTest::keyClicks(lower, "-2");
            }
            button(sheet, "1")->click();
            EXPECT_EQ(accepted, 1);
            result = sheet.result();
            return result;
        });
        EXPECT_EQ(result, QDialog::Accepted);
        CIOManager stored(tmp.file("io.xml"));
        stored.setUnitType("yxo");
        if (relays) {
            EXPECT_EQ(stored.getDOutChannel(0).src, "watchdog");
            EXPECT_FALSE(adam->module(1).relay[0]);
        } else {
            EXPECT_EQ(stored.getAOutChannel(0).src, "conc0_f");
            EXPECT_EQ(stored.getAOutChannel(0).lowerbound, -2.0);
            EXPECT_EQ(adam->module(0).current[0], 4.0);  // the page left drives its outputs to 4 mA
        }
    }
}

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(IOConfigSheetTest, TypedValuesAreTakenWhenTheirFieldIsLeftInTheProgramsLanguageAndCancelKeepsIoXml) {
    struct Case {
        const char* language;
        const char* shown;    // 2.5 as a field shows it
        const char* refusal;  // leaving "2,5x" for the next field of the page
        const char* close;    // Cancel once a value is stored
    };
    const Case cases[] = {
        {"English", "2.5", "Please enter a number for \"Channel 1 (4mA)\".", "Close"},
        {"Deutsch", "2,5", "Bitte geben Sie für \"Kanal 1 (4mA)\" eine Zahl ein.", "Schließen"},
    };
    const std::string xml = tmp.file("io.xml");
    auto setBounds = [&](double lower, double upper) {
        AOutChannelConfig channel = io->getAOutChannel(0);
        channel.id = 0;
        channel.src = "conc0_f";  // a channel without a source is not kept in the file
        channel.lowerbound = lower;
        channel.upperbound = upper;
        return io->setAOutChannel(0, channel);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        ASSERT_TRUE(setBounds(1.0, 5.0));
        const std::string before = fileText(xml);

        // Typed, then Cancel: nothing stored, "io.xml" as it was.
        run(false, [&](QDialog& sheet) {
            typeInto(sheet, "2215", "2,5");
            EXPECT_EQ(fileText(xml), before);
            QTest::mouseClick(button(sheet, "2"), Qt::LeftButton);
            return sheet.result();
        });
        EXPECT_EQ(io->getAOutChannel(0).lowerbound, 1.0);
        EXPECT_EQ(fileText(xml), before);

        // A text that is no number, left for the next field of the page: refused by the field's
        // name, the focus back in it, nothing stored, and Cancel still cancels.
        run(false, [&](QDialog& sheet) {
            testsupport::ScriptedMessageBox messages;
            QLineEdit* lower = typeInto(sheet, "2215", "2,5x");
            field(sheet, "2216")->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.asked.empty(); }, testsupport::kEventBoundMs));
            if (!messages.asked.empty()) {
                EXPECT_EQ(messages.asked[0].text, c.refusal);
            }
            EXPECT_TRUE(lower->hasFocus());
            EXPECT_EQ(lower->text().toStdString(), "2,5x");
            EXPECT_EQ(fileText(xml), before);
            EXPECT_EQ(button(sheet, "2")->text().toStdString(), uiText(90901).toStdString());
            QTest::mouseClick(button(sheet, "2"), Qt::LeftButton);
            return sheet.result();
        });
        EXPECT_EQ(fileText(xml), before);

        // A decimal comma, left for the next field: stored, and Cancel becomes Close.
        run(false, [&](QDialog& sheet) {
            typeInto(sheet, "2215", "2,5");
            field(sheet, "2216")->setFocus(Qt::TabFocusReason);
            EXPECT_EQ(button(sheet, "2")->text().toStdString(), c.close);
            QTest::mouseClick(button(sheet, "2"), Qt::LeftButton);
            return sheet.result();
        });
        EXPECT_EQ(io->getAOutChannel(0).lowerbound, 2.5);
        CIOManager stored(xml);
        stored.setUnitType("yxo");
        EXPECT_EQ(stored.getAOutChannel(0).lowerbound, 2.5);

        // Shown again in the language's form, with no digit grouping.
        ASSERT_TRUE(setBounds(2.5, 2000.0));
        std::string lowerShown, upperShown;
        run(false, [&](QDialog& sheet) {
            lowerShown = field(sheet, "2215")->text().toStdString();
            upperShown = field(sheet, "2216")->text().toStdString();
            return static_cast<int>(QDialog::Rejected);
        });
        EXPECT_EQ(lowerShown, c.shown);
        EXPECT_EQ(upperShown, "2000");
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
}

// Values at 4 mA and 20 mA that do not rise are refused by both fields' names, on leaving the
// pair of fields and on OK, and never reach "io.xml"; going from one field of the pair to the
// other lets the user mend them first, and then both are stored.
TEST_F(IOConfigSheetTest, ValuesThatDoNotRiseAreRefusedByBothFieldsAndNothingIsStored) {
    const std::string xml = tmp.file("io.xml");
    AOutChannelConfig channel;
    channel.src = "conc0_f";
    channel.lowerbound = 0.0;
    channel.upperbound = 5.0;
    ASSERT_TRUE(io->setAOutChannel(0, channel));
    const std::string before = fileText(xml);
    const std::string refusal = "Please enter for \"Channel 1 (4mA)\" a number below that of \"Channel 1 (20mA)\".";

    // Left for another control of the page, and OK: refused, the sheet stays open.
    run(false, [&](QDialog& sheet) {
        testsupport::ScriptedMessageBox messages;
        QLineEdit* lower = typeInto(sheet, "2215", "100");
        field(sheet, "2217")->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.asked.empty(); }, testsupport::kEventBoundMs));
        if (!messages.asked.empty()) {
            EXPECT_EQ(messages.asked[0].text, refusal);
        }
        EXPECT_TRUE(lower->hasFocus());
        EXPECT_EQ(fileText(xml), before);
        messages.asked.clear();
        button(sheet, "1")->click();
        EXPECT_FALSE(sheet.isHidden());
        EXPECT_EQ(messages.asked.size(), 1u);
        if (!messages.asked.empty()) {
            EXPECT_EQ(messages.asked[0].text, refusal);
        }
        EXPECT_EQ(fileText(xml), before);
        QTest::mouseClick(button(sheet, "2"), Qt::LeftButton);
        return sheet.result();
    });
    EXPECT_EQ(fileText(xml), before);
    EXPECT_EQ(io->getAOutChannel(0).lowerbound, 0.0);

    // From the value at 4 mA to the value at 20 mA and on: both are stored once they rise.
    run(false, [&](QDialog& sheet) {
        testsupport::ScriptedMessageBox messages;
        typeInto(sheet, "2215", "100");
        QLineEdit* upper = typeInto(sheet, "2216", "200");
        EXPECT_TRUE(upper->hasFocus());
        field(sheet, "2217")->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_TRUE(messages.asked.empty());
        button(sheet, "1")->click();
        return sheet.result();
    });
    CIOManager stored(xml);
    stored.setUnitType("yxo");
    EXPECT_EQ(stored.getAOutChannel(0).lowerbound, 100.0);
    EXPECT_EQ(stored.getAOutChannel(0).upperbound, 200.0);
}
