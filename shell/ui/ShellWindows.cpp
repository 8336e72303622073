/*
 * Supplies the frame's alarm log, log-full notice and autostart countdown, and the factory through
 * which the application opens these and its modal dialogs. A modal dialog lives on the stack for
 * one platform::execModal call, and its answer is read before it goes. The modeless windows are
 * allocated with the frame as Qt parent, which deletes them, and their button hides them instead
 * of destroying them. The ending window differs: its caller owns it through a unique_ptr.
 */
#include "shell/ui/ShellWindows.h"

#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/TestPace.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ModalDialog.h"
#include "shell/ui/AboutDlg.h"
#include "shell/ui/CrashHelper.h"
#include "shell/ui/MigrateDBPath.h"
#include "shell/ui/OptionsSheet.h"
#include "services/ui/AdminPasswdDlg.h"
#include "services/AppDirs.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The button is named "1" whatever its caption, also in the autostart window where it cancels.
// Connecting the click is left to the caller.
QPushButton* addButton(QDialog& dialog, QVBoxLayout& layout, std::uint32_t textId) {
    auto* b = new QPushButton(qs(shellText(textId)), &dialog);
    b->setObjectName("1");
    layout.addWidget(b, 0, Qt::AlignRight);
    return b;
}

}  // namespace

// --- CAlerter ------------------------------------------------------------------------------

CAlerter::CAlerter(QWidget* parent, unsigned titleId, unsigned dialogId) : QDialog(parent), m_log(titleId != 0) {
    setObjectName(QString::number(dialogId));
    // With titleId 0 the title falls back to text 0 of the dialog itself; m_log is told of the
    // same choice through its flag.
    setWindowTitle(qs(shellText(titleId ? titleId : ids::dialogText(dialogId, 0))));
    auto* layout = new QVBoxLayout(this);
    m_edit = new QTextEdit(this);
    m_edit->setObjectName("1647");
    m_edit->setReadOnly(true);
    layout->addWidget(m_edit);
    QPushButton* ok = addButton(*this, *layout, ids::dialogText(dialogId, 1));
    connect(ok, &QPushButton::clicked, this, [this] { acknowledge(); });
}

// m_log turns the message into the final text and a colour, and this method only displays the
// result. It writes through a cursor of its own, so a selection the user has made in the edit
// field is not replaced. The format is built afresh for each entry, so no colour carries over from
// the one before.
void CAlerter::addMessage(const std::string& text, const std::string* detail, double oleTime) {
    CAlerterLog::Entry entry = m_log.add(text, detail, oleTime);
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    switch (entry.colour) {
        case CAlerterLog::Black: format.setForeground(Qt::black); break;
        case CAlerterLog::Blue: format.setForeground(Qt::blue); break;
        case CAlerterLog::Red: format.setForeground(Qt::red); break;
    }
    cursor.insertText(qs(entry.text), format);
    // Must follow the insertion, because the new text is what raises the scroll bar's maximum.
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
    // Unlike a plain show(), this also brings back a window the user has minimised.
    showNormal();
}

// The text field and m_log keep separate state, so both are cleared together before the window
// goes.
void CAlerter::acknowledge() {
    m_edit->clear();
    m_log.acknowledge();
    hide();
}

std::string CAlerter::plainText() const { return m_edit->toPlainText().toStdString(); }

// --- CLogFullWarning -------------------------------------------------------------------------

CLogFullWarning::CLogFullWarning(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(ids::DlgLogFull));
    setWindowTitle(qs(shellText(ids::dialogText(ids::DlgLogFull, 0))));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(this);
    text->setObjectName("2191");
    // The file name is appended without a separator, so getUserDataDir() has to end in one.
    text->setText(qs(fillPlaceholder(shellText(ids::dialogText(ids::DlgLogFull, 2)), getUserDataDir() + "Error.log")));
    layout->addWidget(text);
    QPushButton* ok = addButton(*this, *layout, ids::dialogText(ids::DlgLogFull, 1));
    connect(ok, &QPushButton::clicked, this, &QDialog::hide);
}

// --- CAutostartDelay -------------------------------------------------------------------------

CAutostartDelay::CAutostartDelay(QWidget* parent, std::function<void()> onStart)
    : QDialog(parent), m_onStart(std::move(onStart)) {
    setObjectName(QString::number(ids::DlgAutostart));
    setWindowTitle(qs(shellText(ids::dialogText(ids::DlgAutostart, 0))));
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(qs(m_countdown.text()), this);
    m_text->setObjectName("1647");
    layout->addWidget(m_text);
    QPushButton* cancel = addButton(*this, *layout, ids::dialogText(ids::DlgAutostart, 1));
    connect(cancel, &QPushButton::clicked, this, [this] { cancelAutostart(); });
    m_timer = new QTimer(this);
    m_timer->setObjectName(QString::number(ids::DlgAutostart));
    // onStart runs inside this slot, and Qt does not support exceptions leaving a slot, hence the
    // guard around the tick.
    connect(m_timer, &QTimer::timeout, this, [this] { platform::guarded([this] { tick(); }); });
    // The pace divides the second: 1 gives 1000 ms, 4 gives 250 ms. It must not be zero, and above
    // 1000 the interval is cut to 0 ms.
    m_timer->start(static_cast<int>(1000 / platform::testPace()));
    show();
}

// The timer goes on repeating while the window exists, so m_countdown decides what a tick does:
// start when due, refresh the text while time remains, or nothing at zero.
void CAutostartDelay::tick() {
    bool due = m_countdown.tick();
    if (due) {
        // The window goes first, so it does not stand there while onStart works. An empty onStart
        // is skipped, since calling an empty std::function throws.
        hide();
        if (m_onStart) m_onStart();
        return;
    }
    if (m_countdown.remaining() != 0) {
        m_text->setText(qs(m_countdown.text()));
        activateWindow();
    }
}

// Hiding alone would not be enough: the timer would keep counting towards the start.
void CAutostartDelay::cancelAutostart() {
    m_countdown.cancel();
    hide();
}

// --- the shell's dialogs ---------------------------------------------------------------------

namespace {

// A busy bar under the text, and the button that ends the wait.
class QtEndingWindow : public ShellEndingWindow {
public:
    // The progress dialog is a member and also a Qt child of the frame, so this object must be
    // destroyed before the frame, which would otherwise delete the member itself.
    explicit QtEndingWindow(QWidget* frame) : m_dialog(frame) {
        m_dialog.setObjectName(QString::number(ids::StrEndingWindow));
        m_dialog.setWindowTitle(qs(shellText(ids::StrAppTitle)));
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setRange(0, 0);
        m_dialog.setMinimumDuration(0);
        // Without these two the dialog could hide or reset itself on reaching its maximum; the
        // owner alone decides when the wait is over.
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.setCancelButtonText(qs(shellText(ids::StrEndNow)));
        m_dialog.hide();
    }
    void show(const std::string& text) override {
        m_dialog.setLabelText(qs(text));
        if (!m_dialog.isVisible()) m_dialog.show();
    }
    // This is polled, and a click only registers while events are being processed, so the waiting
    // loop has to let Qt run.
    bool endNowChosen() const override { return m_dialog.wasCanceled(); }

private:
    QProgressDialog m_dialog;
};

class QtShellDialogs : public ShellDialogs {
public:
    void about(const std::string& version, QWidget* parent) override {
        CAboutDlg dialog(version, parent);
        platform::execModal(dialog);
    }
    void crash(const std::string& dataDirectory) override {
        CCrashHelper dialog(nullptr, dataDirectory);
        platform::execModal(dialog);
    }
    // Closing the dialog or pressing Esc rejects it, which counts as a no.
    bool confirmDatabaseMove(const std::string& from, const std::string& to, const std::string& relative) override {
        CMigrateDBPath dialog(from, to, relative, nullptr);
        return platform::execModal(dialog) == QDialog::Accepted;
    }
    ShellAlertLog* makeAlertLog(QWidget* frame, unsigned titleId, unsigned dialogId) override {
        return new CAlerter(frame, titleId, dialogId);
    }
    QDialog* makeLogFullWarning(QWidget* frame) override { return new CLogFullWarning(frame); }
    QDialog* makeAutostartDelay(QWidget* frame, std::function<void()> onStart) override {
        return new CAutostartDelay(frame, std::move(onStart));
    }
    void runOptions(OptionsSheetModel& model, std::size_t startIndex, QWidget* parent) override {
        // The sheet keeps a reference to the model and applies changes to it directly, so nothing
        // is returned here.
        OptionsSheet sheet(model, startIndex, parent);
        platform::execModal(sheet);
    }
    bool askAdminPassword(AccessCheck& check, QWidget* parent) override {
        AdminPasswdDlg dialog(check, parent);
        return platform::execModal(dialog) == QDialog::Accepted;
    }
    OptionsHost::ExpertAnswer askExpertPassword(AccessCheck& check, QWidget* parent) override {
        ExpertPasswdDlg dialog(check, parent);
        const bool accepted = platform::execModal(dialog) == QDialog::Accepted;
        // Access needs both an accepted dialog and an unlocked one. The other two values are
        // filled in after a cancel as well, so the caller has to look at the first one before
        // using them.
        return {accepted && dialog.isUnlocked(), dialog.isServicePassword(), dialog.getPassword()};
    }
    std::unique_ptr<ShellEndingWindow> makeEndingWindow(QWidget* frame) override {
        return std::make_unique<QtEndingWindow>(frame);
    }
};

}  // namespace

std::unique_ptr<ShellDialogs> makeShellDialogs() { return std::make_unique<QtShellDialogs>(); }
