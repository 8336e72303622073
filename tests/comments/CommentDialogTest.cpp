// The comment dialogs as a user drives them: values typed into the in-place combo box row by
// row, a rejected number, the permanent mark; the comment fields dialog's edits and template.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>

#include "comments/CommentConfigModel.h"
#include "comments/ZynKommentarParser.h"
#include "comments/ui/CommentConfigDlg.h"
#include "comments/ui/CommentEditDlg.h"
#include "comments/ui/KommentarComboBox.h"
#include "CommentTestSupport.h"
#include "platform/ui/ModalDialog.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"

using testsupport::spinUntil;

namespace {

// sendEvent() delivers the event before it returns, so the event may live on the stack. It goes
// straight to the widget, which therefore needs no keyboard focus.
void press(QWidget* w, int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class CommentDialogTest : public commenttest::CommentDbTest {
protected:
    // The Qt application has to exist before any widget is created, so it comes ahead of the
    // database setup.
    void SetUp() override {
        testsupport::ensureQtApp("test_comments");
        CommentDbTest::SetUp();
    }
    // Types the text into the open editor and ends the edit with the key.
    static void type(CommentEditDlg& dialog, const QString& text, int key = Qt::Key_Return) {
        // The old editor is kept only to compare addresses: the edit has ended once the dialog
        // reports another editor or none. A failed ASSERT leaves just this helper, and the calling
        // test carries on.
        KommentarComboBox* editor = dialog.editor();
        ASSERT_NE(editor, nullptr);
        editor->setEditText(text);
        press(editor->lineEdit(), key);
        ASSERT_TRUE(spinUntil([&] { return dialog.editor() != editor; }));
    }
};

}  // namespace

TEST_F(CommentDialogTest, ReturnWalksThroughTheRowsAndANonNumberIsRefused) {
    CCommentConfigModel model(connection.get(), true);
    ASSERT_TRUE(model.setUnittype("kv"));
    model.setIsUsed(1, true);
    model.setCommentType(1, "Number");
    model.save();
    // The mode is switched only after the field settings are saved; the dialog below then works on
    // the stored configuration.
    model.setMode(2);
    ZynKommentarParser store(tmp.file("comments.xml"), &nls);
    testsupport::ScriptedMessageBox messages;
    CommentEditDlg dialog(&model, nullptr, 0, &store);
    // The dialog runs through its normal show and layout steps without a window appearing on the
    // screen.
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.show();
    ASSERT_TRUE(spinUntil([&] { return dialog.editor() != nullptr; }));  // the first row opens at once
    ASSERT_EQ(dialog.list()->rowCount(), 2);
    EXPECT_EQ(dialog.list()->item(0, CommentEditDlg::TitleColumn)->text(), "Comment");
    EXPECT_EQ(dialog.list()->horizontalHeaderItem(0)->text(), "Permanent comment");
    for (int column : {CommentEditDlg::MarkColumn, CommentEditDlg::TitleColumn, CommentEditDlg::TypeColumn}) {
        EXPECT_GE(dialog.list()->columnWidth(column), dialog.list()->horizontalHeader()->sectionSizeHint(column))
            << column;  // the header reads whole
    }
    // The text contains characters that have a meaning in XML, so its unchanged return from the
    // store further down also proves the escaping.
    type(dialog, "Lake & <north>");
    // Return opened the next row; a text in the number field is refused with a message naming it.
    ASSERT_TRUE(spinUntil([&] { return dialog.editor() != nullptr; }));
    type(dialog, "abc");
    // The refusal arrives through the event loop, so it is waited for. The cell stays empty, and
    // the row has to be opened again by hand for the next try.
    ASSERT_TRUE(spinUntil([&] { return !messages.asked.empty(); }));
    EXPECT_EQ(messages.asked.back().text, "Please enter a number for \"Comment [1]\".");
    EXPECT_EQ(dialog.list()->item(1, CommentEditDlg::TextColumn)->text(), "");
    dialog.editRow(1);
    type(dialog, "7");
    // The check mark of the row comes back twice: as the flag of the first field in the result,
    // and as the automatic comment in the store.
    dialog.list()->item(0, CommentEditDlg::MarkColumn)->setCheckState(Qt::Checked);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    KommentarListe result = dialog.getKommentarListe();
    ASSERT_EQ(result.getNumFields(), 2);
    EXPECT_EQ(result.fields[0].value.getAsString(), "Lake & <north>");
    EXPECT_TRUE(result.fields[0].flagged);
    EXPECT_EQ(result.fields[1].value.getAsString(), "7");
    EXPECT_TRUE(store.getKommentare("kv", 0).isAutoKommentar());

    // Next time the values typed before are offered, the newest selected.
    CommentEditDlg next(&model, nullptr, 0, &store);
    next.setAttribute(Qt::WA_DontShowOnScreen);
    next.show();
    ASSERT_TRUE(spinUntil([&] { return next.editor() != nullptr; }));
    EXPECT_EQ(next.editor()->currentText(), "Lake & <north>");
    // Escape ends only the edit in the row; the dialog itself stays open until it is rejected.
    press(next.editor()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return next.editor() == nullptr; }));
    next.reject();
}

TEST_F(CommentDialogTest, TheFieldsDialogEditsTheModelAndSavesTheTemplate) {
    CCommentConfigModel model(connection.get(), false);
    CCommentConfig dialog(&model, "mnd", nullptr);
    struct Answer : platform::ModalAnswererInterface {
        std::function<int(QDialog&)> run;
        int answer(QDialog& d) override { return run(d); }
    } answer;
    // DoModal() returns only when the dialog has ended, so the edits and checks have to run inside
    // this callback while it is open. OK starts out disabled and becomes available through the
    // edits.
    answer.run = [&](QDialog&) {
        EXPECT_FALSE(dialog.unitTypes()->isEnabled());
        EXPECT_FALSE(dialog.okButton()->isEnabled());
        EXPECT_EQ(dialog.list()->rowCount(), 19);
        dialog.list()->item(0, CCommentConfig::UsedColumn)->setCheckState(Qt::Checked);
        dialog.list()->item(1, CCommentConfig::TitleColumn)->setText("Station");
        dialog.chooseType(2, "Number");
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        EXPECT_TRUE(spinUntil([&] { return dialog.list()->item(1, CCommentConfig::TitleColumn)->text() == "Station"; }));
        dialog.saveAsTemplate();
        dialog.reject();  // after a saved template Cancel ends with OK
        return dialog.result();
    };
    // The answerer is installed globally but is a local object here, so the previous one must be
    // put back before the test ends.
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&answer);
    EXPECT_EQ(dialog.DoModal(), 1);
    platform::setModalAnswerer(previous);
    // The title is read straight from the tables, not from the model, to show that it was really
    // stored although the dialog was left through reject(). Row 1 of the list is the property
    // comment2.
    EXPECT_EQ(scalar(db, "select v.Name_short from T_Co_ViewProperty v, T_Co_Unit u where v.ID_Co_Unit = u.ID_Co_Unit "
                         "and u.Name = 'mnd' and v.Name = 'comment2'"),
              "Station");
    const std::string file = CCommentConfigModel::templatePath();
    ASSERT_TRUE(std::filesystem::exists(file));
}

TEST_F(CommentDialogTest, ATemplateThatCannotBeWrittenIsReportedAndCancelStaysCancel) {
    // A folder where the template should go: the replacement fails (also for root).
    std::filesystem::create_directories(CCommentConfigModel::templatePath() + "/x");
    CCommentConfigModel model(connection.get(), false);
    CCommentConfig dialog(&model, "kv", nullptr);
    testsupport::ScriptedMessageBox messages;
    struct Answer : platform::ModalAnswererInterface {
        CCommentConfig* dialog = nullptr;
        int answer(QDialog&) override {
            dialog->saveAsTemplate();
            dialog->reject();
            return dialog->result();
        }
    } answer;
    answer.dialog = &dialog;
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&answer);
    // The result 2 stands for Cancel, against 1 for OK in the test above: only a template that was
    // really saved turns the rejection into OK.
    EXPECT_EQ(dialog.DoModal(), 2);
    platform::setModalAnswerer(previous);
    ASSERT_EQ(messages.asked.size(), 1u);
    // Just the beginning is compared, which leaves the reason after the colon open.
    EXPECT_EQ(messages.asked[0].text.rfind("The comment-field template could not be saved:", 0), 0u);
}
