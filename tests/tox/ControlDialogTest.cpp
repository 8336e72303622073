// The tox-test control dialog as a window (offscreen), its controls found by their ids: the
// refresh of many notifications at once, Start with the algae-volume dialog, the comment
// editing on the sample tabs, the session reset, the summary with its clipboard copy, and the
// control's device menu with "DEMO mode".

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "comments/ZynKommentarParser.h"
#include "comments/ui/KommentarComboBox.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "model/ImportError.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "support/HeldDatabase.h"
#include "support/QtTestApp.h"
#include "support/ReferenceDatabase.h"
#include "support/ShortHeldFileWaits.h"
#include "support/TempDir.h"
#include "tox/ControlFakes.h"
#include "tox/ui/VeqtalDialogs.h"
#include "tox/ui/VeqtalerCtr.h"

namespace toxtest {
namespace {

struct Messages : platform::MessageBoxInterface {
    std::vector<std::string> texts;
    platform::MessageAnswer answer = platform::MessageAnswer::Ok;
    platform::MessageAnswer show(const platform::MessageRequest& request) override {
        texts.push_back(request.text);
        return answer;
    }
};

// Answers a modal dialog with a function of it.
struct Modal : platform::ModalAnswererInterface {
    std::function<int(QDialog&)> answerWith;
    int runs = 0;
    int answer(QDialog& dialog) override {
        ++runs;
        return answerWith ? answerWith(dialog) : QDialog::Rejected;
    }
};

void press(QWidget* widget, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
}

class ControlDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureQtApp("test_tox");
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        resetApplicationDirs();
        setUserDataDir(dir.dirWithSlash());
        testsupport::seedReferenceDatabase(dir.dirWithSlash());
        ZynKommentarParser::destroyInstance();
        mnd = std::make_unique<ZynDeviceSetting>(dir.file("mnd.xml"), nullptr);
        vq = std::make_unique<ZynDeviceSetting>(dir.file("vq.xml"), nullptr);
        platform::setMessageBoxAnswerer(&messages);
        platform::setModalAnswerer(&modal);
        VeqtalControl::Services services;
        services.mndSettings = mnd.get();
        services.vqSettings = vq.get();
        services.protocolHeader = [](double) { return std::string("Header"); };
        services.protocolData = [](double t) { return "Data " + std::to_string(static_cast<int>(t)); };
        services.postToMainWindow = [this](int command) { posted.push_back(command); };
        control = std::make_unique<VeqtalControl>(DeviceControlContext{.unitType = "vq"}, makeVeqtalControlWindow,
                                                  std::make_unique<CVeqtalerCtrModel>(session.environment()),
                                                  std::move(services));
        window = dynamic_cast<VeqtalerCtr*>(control->getWindow());
        ASSERT_NE(window, nullptr);
        settle();
    }
    void TearDown() override {
        control.reset();
        platform::setMessageBoxAnswerer(nullptr);
        platform::setModalAnswerer(nullptr);
        ZynKommentarParser::destroyInstance();
    }
    void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }
    template <class T>
    T* find(int id) {
        return window->findChild<T*>(QString::number(id));
    }
    QTabBar* tabs() { return find<QTabBar>(vqctr::IdTabs); }
    QTableWidget* comments() { return find<QTableWidget>(vqctr::IdComments); }
    // Two clicks on the text of a comment row open its editor.
    KommentarComboBox* edit(int row) {
        window->OnClickListComments(row, 1);
        window->OnClickListComments(row, 1);
        return window->editor();
    }
    void type(KommentarComboBox* editor, const std::string& text, int key = Qt::Key_Return) {
        editor->setEditText(QString::fromStdString(text));
        press(editor->lineEdit(), key);
        settle();
    }

    testsupport::TempDir dir;
    std::unique_ptr<ZynDeviceSetting> mnd;
    std::unique_ptr<ZynDeviceSetting> vq;
    Messages messages;
    Modal modal;
    std::vector<int> posted;
    FakeSession session;
    std::unique_ptr<VeqtalControl> control;
    VeqtalerCtr* window = nullptr;
};

TEST_F(ControlDialogTest, TheWindowShowsItsControlsAndRefreshesOncePerBatchOfNotifications) {
    EXPECT_FALSE(window->isVisible());
    for (int id : {vqctr::IdResultType, vqctr::IdResultTime, vqctr::IdResultConc, vqctr::IdResultTrans,
                   vqctr::IdResultGenty, vqctr::IdHmax, vqctr::IdAlgaeVolume}) {
        EXPECT_NE(find<QLineEdit>(id), nullptr) << id;
    }
    for (int id : {vqctr::IdStart, vqctr::IdResetSession, vqctr::IdParameters, vqctr::IdHide}) {
        EXPECT_NE(find<QPushButton>(id), nullptr) << id;
    }
    ASSERT_NE(find<QTreeWidget>(vqctr::IdResults), nullptr);
    ASSERT_EQ(tabs()->count(), 1);
    EXPECT_EQ(tabs()->tabText(0).toStdString(), "New sample");
    ASSERT_EQ(comments()->rowCount(), 2);
    EXPECT_EQ(comments()->item(1, 0)->text().toStdString(), "Depth");
    EXPECT_FALSE(find<QPushButton>(vqctr::IdStart)->isEnabled());
    EXPECT_EQ(find<QLineEdit>(vqctr::IdAlgaeVolume)->text().toStdString(), "Volume of algae to add: n/a");
    EXPECT_EQ(find<QLineEdit>(vqctr::IdHmax)->text().toStdString().rfind("Hmax: ", 0), 0u);

    const int before = window->refreshCount();
    for (int i = 0; i < 10; ++i) window->modelChanged();
    settle();
    EXPECT_EQ(window->refreshCount(), before + 1);
    EXPECT_FALSE(window->refreshPending());

    // A connected analyser with a due task enables Start.
    session.process->connectionState = 2;
    window->OnTimer();
    EXPECT_TRUE(find<QPushButton>(vqctr::IdStart)->isEnabled());
}

TEST_F(ControlDialogTest, StartAsksForTheAlgaeVolumeBeforeTheFirstAlgaeMeasurement) {
    session.process->connectionState = 2;
    session.planner->stdInit1 = true;
    session.planner->nextRequest.set("resultid", Variant(0));
    // Cancel starts nothing.
    window->OnStart();
    EXPECT_EQ(modal.runs, 1);
    EXPECT_TRUE(session.process->calls.empty());

    // A text that is no number is refused by the dialog's name and the dialog stays; OK with 200
    // takes it.
    modal.answerWith = [this](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("1893");
        EXPECT_EQ(edit->text().toStdString(), "150");
        edit->setText("abc");
        dialog.accept();
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(messages.texts.back(), "Please enter a number for \"Algae Volume 1st preliminary test\".");
        edit->setText("200");
        dialog.accept();
        return dialog.result();
    };
    window->OnStart();
    ASSERT_EQ(session.process->calls.size(), 1u);
    EXPECT_EQ(session.process->calls[0].params.get("std_init1_algaevolume").getAsDouble(), 200.0);
    // Start stays locked right after the press, though the next task is due at once.
    window->OnTimer();
    EXPECT_FALSE(find<QPushButton>(vqctr::IdStart)->isEnabled());
}

// Start while another program holds the database says so and hands nothing out; Start is not
// locked by it, and once the file is free it starts the task. A result the file then refuses
// is told as busy with where it is kept, once.
TEST_F(ControlDialogTest, StartOnAHeldDatabaseSaysTheDatabaseIsBusy) {
    testsupport::ShortHeldFileWaits heldWaits{10};
    session.databasePath = dir.file("online.qdb");
    auto held = std::make_unique<testsupport::HeldDatabase>(session.databasePath);
    ASSERT_TRUE(held->held());
    session.process->connectionState = 2;
    session.planner->nextRequest.set("resultid", Variant(0));
    window->OnStart();
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], ZynLanguageFormatter::getInstance()->getString(40082, true));
    EXPECT_TRUE(session.process->calls.empty());
    window->OnTimer();
    EXPECT_TRUE(find<QPushButton>(vqctr::IdStart)->isEnabled());

    held.reset();
    window->OnStart();
    ASSERT_EQ(session.process->calls.size(), 1u);
    EXPECT_EQ(session.process->calls[0].name, "StartMeasurement");
    EXPECT_EQ(messages.texts.size(), 1u);

    ParamSet refused;
    refused.set("err", Variant(errorCode(ImportError::DatabaseBusy)));
    refused.set("refusedfile", Variant(session.databasePath + ".refused.txt"));
    session.process->calls[0].client->processStateChanged(report("StartMeasurement", 2, refused));
    settle();
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[1], ZynLanguageFormatter::getInstance()->getString(40082, true) + "\r\n\r\n1 result(s) could not be stored in " +
                                     session.databasePath + "; they are kept in " + session.databasePath + ".refused.txt.");
    window->OnModelChanged();
    EXPECT_EQ(messages.texts.size(), 2u);
}

TEST_F(ControlDialogTest, CommentsAreEditedInPlaceAndTheFirstCommitMakesASampleTab) {
    window->OnClickListComments(0, 1);
    EXPECT_EQ(window->editor(), nullptr);  // the first click only selects
    window->OnClickListComments(0, 0);
    EXPECT_EQ(window->editor(), nullptr);  // the designation is never edited
    KommentarComboBox* editor = edit(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName().toStdString(), "6666");
    type(editor, "Lake Tennholt");
    EXPECT_EQ(comments()->item(0, 1)->text().toStdString(), "Lake Tennholt");
    ASSERT_EQ(tabs()->count(), 2);
    EXPECT_EQ(tabs()->tabText(0).toStdString(), "S1");
    EXPECT_EQ(tabs()->tabText(1).toStdString(), "New sample");
    EXPECT_EQ(control->model().getSampleComments(0)[0].second.getAsString(), "Lake Tennholt");
    // The text went into the comment history of "vq".
    EXPECT_EQ(ZynKommentarParser::peekInstance()->getKommentare("vq", 0).getComments().front(), "Lake Tennholt");

    // Return went on to the numeric row: a trailing letter is refused, a number taken.
    ASSERT_TRUE(testsupport::spinUntil([this] { return window->editor() != nullptr; }));
    type(window->editor(), "12a");
    EXPECT_EQ(comments()->item(1, 1)->text().toStdString(), "");
    EXPECT_EQ(messages.texts.back(), "Please enter a number for \"Depth\".");
    EXPECT_EQ(window->editor(), nullptr);
    type(edit(1), "12.5");
    EXPECT_EQ(comments()->item(1, 1)->text().toStdString(), "12.5");
    EXPECT_EQ(tabs()->count(), 2);  // no second new tab for the same sample
    // Escape never commits.
    type(edit(1), "7", Qt::Key_Escape);
    EXPECT_EQ(comments()->item(1, 1)->text().toStdString(), "12.5");

    // After the start of a series nothing can be edited any more.
    session.planner->canAdd = false;
    EXPECT_EQ(edit(0), nullptr);
    EXPECT_EQ(messages.texts.back(),
              "You may not add any samples or change any settings when a series of measurements has been started.");
    EXPECT_EQ(messages.texts.back(), ZynLanguageFormatter::compiledTable("en").at(40176));
}

// In German the algae volume and a numeric comment show and take a decimal comma, whatever the
// system's locale; a thousand written with a point is refused by the field's name, not taken as 1.
TEST_F(ControlDialogTest, InGermanNumbersAreShownAndTypedWithAComma) {
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    session.process->connectionState = 2;
    session.planner->stdInit1 = true;
    session.planner->nextRequest.set("resultid", Variant(0));
    modal.answerWith = [this](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("1893");
        edit->setText("1.000");
        dialog.accept();
        EXPECT_EQ(dialog.result(), 0);
        const std::string said = messages.texts.empty() ? std::string() : messages.texts.back();
        EXPECT_EQ(said.rfind(dialog.windowTitle().toStdString() + ": \"1.000\" würde mit", 0), 0u) << said;
        edit->setText("150,5");
        dialog.accept();
        return dialog.result();
    };
    window->OnStart();
    ASSERT_EQ(session.process->calls.size(), 1u);
    EXPECT_EQ(session.process->calls[0].params.get("std_init1_algaevolume").getAsDouble(), 150.5);

    type(edit(1), "12,5");
    EXPECT_EQ(comments()->item(1, 1)->text().toStdString(), "12,5");
    EXPECT_EQ(control->model().getSampleComments(0)[1].second.getAsString(), "12.5");
    type(edit(1), "1.000");
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back().rfind(comments()->item(1, 0)->text().toStdString() + ": \"1.000\"", 0), 0u)
        << messages.texts.back();
    EXPECT_EQ(comments()->item(1, 1)->text().toStdString(), "12,5");
    type(edit(1), "0.75");
    EXPECT_EQ(comments()->item(1, 1)->text().toStdString(), "0,75");
    EXPECT_EQ(control->model().getSampleComments(0)[1].second.getAsString(), "0.75");
}

TEST_F(ControlDialogTest, ResetSessionClearsTheFieldsLeavesOneNewTabAndReconnects) {
    type(edit(0), "Lake");
    ASSERT_EQ(tabs()->count(), 2);
    find<QLineEdit>(vqctr::IdResultConc)->setText("12.00");
    mnd->setSingleParameter("COM", Variant("DEMO"));
    const std::string volume = find<QLineEdit>(vqctr::IdAlgaeVolume)->text().toStdString();
    window->resetSession();
    settle();
    EXPECT_EQ(tabs()->count(), 1);
    EXPECT_EQ(tabs()->tabText(0).toStdString(), "New sample");
    EXPECT_TRUE(find<QLineEdit>(vqctr::IdResultConc)->text().isEmpty());
    EXPECT_EQ(find<QLineEdit>(vqctr::IdAlgaeVolume)->text().toStdString(), volume);
    ASSERT_EQ(session.process->calls.size(), 1u);  // the new session's process
    EXPECT_EQ(session.process->calls[0].name, "Connect");
    EXPECT_EQ(session.process->calls[0].params.get("con").getAsString(), "DEMO");
    EXPECT_EQ(control->model().sampleCount(), 1u);
}

TEST_F(ControlDialogTest, AFinishedSessionShowsItsSummaryOnceAndCopiesTheProtocol) {
    type(edit(0), "Lake");
    std::vector<std::string> rows, titles;
    std::string copied;
    modal.answerWith = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName().toStdString(), "234");
        auto* list = dialog.findChild<QTreeWidget*>("1901");
        for (int c = 0; c < list->columnCount(); ++c) titles.push_back(list->headerItem()->text(c).toStdString());
        for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(list->topLevelItem(i)->text(2).toStdString());
        dialog.findChild<QPushButton*>("1900")->click();
        copied = QApplication::clipboard()->text().toStdString();
        return QDialog::Rejected;
    };
    session.planner->finished = true;
    window->modelChanged();
    settle();
    EXPECT_EQ(modal.runs, 1);
    EXPECT_EQ(titles, (std::vector<std::string>{"Sample", "G", "Site", "Depth"}));
    EXPECT_EQ(rows, (std::vector<std::string>{"Lake"}));
    EXPECT_EQ(copied, "Header\r\nData 0");
    EXPECT_EQ(messages.texts.back(), "Data have been copied to Clipboard successfully.");
    window->modelChanged();
    settle();
    EXPECT_EQ(modal.runs, 1);  // once per finished session
}

TEST_F(ControlDialogTest, ParametersGoToTheMainWindowOrToTheToxTestSheet) {
    bool handled = true;
    std::vector<int> sent;
    control->services().sendToMainWindow = [&](int command) {
        sent.push_back(command);
        return handled;
    };
    window->OnParam();
    EXPECT_EQ(sent, std::vector<int>{vqctr::CmdEditParameters});
    EXPECT_TRUE(session.process->calls.empty());
    handled = false;  // a main window without parameter editing
    window->OnParam();
    ASSERT_EQ(session.process->calls.size(), 1u);
    EXPECT_EQ(session.process->calls[0].name, "GetParameter");
    EXPECT_EQ(session.process->calls[0].client, nullptr);
    session.process->ready = false;  // busy: nothing
    window->OnParam();
    EXPECT_EQ(sent.size(), 2u);
}

// The next step's text keeps its line end; the prefix is blue and the seconds on the second
// line red, both bold, and the editor is not asked for positions beyond its text.
TEST_F(ControlDialogTest, TheNextStepMarksItsPrefixAndSecondsOnTheirOwnCharacters) {
    std::vector<std::string> warnings;
    static std::vector<std::string>* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        sink->push_back(m.toStdString());
    });
    session.planner->nextText = "Inc. std_init1 \u00b5g\r\n42s";
    session.planner->secondsToNext = 42;
    window->OnTimer();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    QTextEdit* next = find<QTextEdit>(vqctr::IdNextStep);
    ASSERT_NE(next, nullptr);
    QTextDocument* document = next->document();
    ASSERT_EQ(document->blockCount(), 2);
    auto formatAt = [&](int position) {
        QTextCursor cursor(document);
        cursor.setPosition(position + 1);  // the format of the character before the cursor
        return cursor.charFormat();
    };
    EXPECT_EQ(formatAt(0).foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatAt(0).fontWeight(), QFont::Bold);
    const int seconds = document->lastBlock().position();
    EXPECT_EQ(document->lastBlock().text().toStdString(), "42s");
    EXPECT_EQ(formatAt(seconds).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(formatAt(seconds + 1).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(seconds - 2).foreground().color(), QColor(255, 0, 0));  // the first line's end
}

// The main frame's Online parameters come from the process through the model.
TEST_F(ControlDialogTest, TheOnlineParametersAreLentByTheProcess) {
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), nullptr);
    CParameterManagerModel model(nullptr);
    CParameterManagerModel* lent = &model;
    session.process->lent = lent;
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), lent);
    EXPECT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(lent));
    EXPECT_FALSE(control->parametersRole()->releaseOnlineParameterManagerModel(nullptr));
    EXPECT_EQ(session.process->closed, (std::vector<CParameterManagerModel*>{lent, nullptr}));
}

TEST_F(ControlDialogTest, TheDeviceMenuOffersDemoAndShowsTheHiddenWindow) {
    std::vector<DeviceActionItem> items;
    control->getDeviceActions(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].command, VeqtalControl::kShowControl);
    EXPECT_EQ(items[1].text, "DEMO mode");
    EXPECT_TRUE(control->performDeviceAction(items[1].command));
    ASSERT_EQ(session.process->calls.size(), 1u);
    EXPECT_EQ(session.process->calls[0].params.get("con").getAsString(), "DEMO");

    EXPECT_TRUE(control->performDeviceAction(VeqtalControl::kShowControl));
    EXPECT_TRUE(window->isVisible());
    session.process->connectionState = 2;
    control->getDeviceActions(items);
    ASSERT_EQ(items.size(), 1u);  // connected: no "DEMO mode"; visible: no command
    EXPECT_EQ(items[0].command, 0);
    find<QPushButton>(vqctr::IdHide)->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(posted, (std::vector<int>{vqctr::CmdHidden}));
    EXPECT_EQ(control->getSearchDevice(), nullptr);
}

// Closing the document ends a session under way: the user is asked first; a session that
// has not handed out a task yet goes without a question.
TEST_F(ControlDialogTest, TheDocumentClosesDuringASessionOnlyWhenTheUserAgrees) {
    EXPECT_TRUE(control->agreesToCloseDocument());
    EXPECT_TRUE(messages.texts.empty());
    session.planner->underWay = true;
    for (const auto answer : {platform::MessageAnswer::No, platform::MessageAnswer::Yes}) {
        messages.answer = answer;
        EXPECT_EQ(control->agreesToCloseDocument(), answer == platform::MessageAnswer::Yes);
    }
    EXPECT_EQ(messages.texts, std::vector<std::string>(2, ZynLanguageFormatter::compiledTable("en").at(33780)));
}

}  // namespace
}  // namespace toxtest
