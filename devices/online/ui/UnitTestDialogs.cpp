/*
 * Builds four small dialogs in code: a cleaning test, a pump test, an error message box and an
 * activity notice. Each test dialog owns a model over the device interface it is given: button
 * clicks and a 100 ms timer drive the model, and refresh() copies the model's texts into the
 * labels. Closing a test goes through reject(), which stops the timer before the dialog finishes.
 * The two message dialogs are modeless and their OK button only hides them, so one object can be
 * shown again.
 */
#include "devices/online/ui/UnitTestDialogs.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineTexts.h"
#include "platform/MessageBox.h"

namespace {

QString text(std::uint32_t id) { return QString::fromStdString(onlineText(id)); }
// Text n of a dialog's resource (title 0, then its controls) in the active language.
QString dialogText(int dialog, int n) { return text(1000000u + static_cast<std::uint32_t>(dialog * 100 + n)); }

// The control's number becomes its object name in decimal, so a lookup by name needs that string,
// such as "2230".
QPushButton* button(QWidget* parent, const QString& caption, int id) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::number(id));
    return b;
}

// A framed label is a wrapping, top-left aligned text box of at least 200 by 80 pixels; an
// unframed one keeps Qt's defaults.
QLabel* label(QWidget* parent, int id, bool framed) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::number(id));
    if (framed) {
        l->setFrameShape(QFrame::Box);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setMinimumSize(200, 80);
    }
    return l;
}

// The dialog's 100 ms timer, running.
QTimer* refreshEvery100ms(QDialog* dialog, const std::function<void()>& tick) {
    // The dialog is the timer's parent and also the connection's context, so the timer dies with
    // it and no tick reaches a destroyed dialog.
    auto* timer = new QTimer(dialog);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, dialog, tick);
    timer->start();
    return timer;
}

}  // namespace

// --- cleaning test ---------------------------------------------------------------------------------

CTestCleaning::CTestCleaning(QWidget* parent, CCleaningDeviceInterface* unit, TickSource tick)
    : QDialog(parent), m_model(unit, tick) {
    setObjectName("382");
    // Text 0 is the title: 1000000 + 382 * 100 + 0 gives id 1038200, and the first button's
    // caption is 1038201.
    setWindowTitle(dialogText(382, 0));
    m_result = label(this, 1647, true);
    m_time = label(this, 2232, false);
    auto* up = button(this, dialogText(382, 1), 2230);
    auto* down = button(this, dialogText(382, 2), 2231);
    auto* cancel = button(this, dialogText(382, 3), 2);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_result, 0, 0, 2, 1);
    grid->addWidget(up, 0, 1, Qt::AlignTop);
    grid->addWidget(down, 1, 1, Qt::AlignBottom);
    grid->addWidget(m_time, 2, 0, 1, 2);
    grid->addWidget(cancel, 3, 0, 1, 2, Qt::AlignHCenter);
    connect(up, &QPushButton::clicked, this, [this] {
        m_model.up();
        refresh();
    });
    connect(down, &QPushButton::clicked, this, [this] {
        m_model.down();
        refresh();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The model advances first, so the labels show the state after this tick.
    m_timer = refreshEvery100ms(this, [this] {
        m_model.tick();
        refresh();
    });
}

void CTestCleaning::refresh() {
    m_result->setText(QString::fromStdString(m_model.resultText()));
    m_time->setText(QString::fromStdString(m_model.timeText()));
}

// Cancel and Escape both end here. The model decides whether a question comes first; with neither
// question pending the dialog closes at once.
void CTestCleaning::reject() {
    using Q = CTestCleaningModel::CloseQuestion;
    const Q question = m_model.closeQuestion();
    if (question == Q::RaisePiston) {
        // Yes sends the piston up and leaves the dialog open with its timer running, so the
        // movement can be followed; any other answer closes it with the piston as it is.
        if (platform::showMessage(onlineText(33557), platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
            platform::MessageAnswer::Yes) {
            m_model.up();
            refresh();
            return;
        }
    } else if (question == Q::StopTest) {
        // Only OK goes on to close; any other answer leaves the test running.
        if (platform::showMessage(onlineText(33558), platform::MessageIcon::Question,
                                  platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
            return;
        }
    }
    m_timer->stop();
    QDialog::reject();
}

// --- pump test -------------------------------------------------------------------------------------

CTestPump::CTestPump(QWidget* parent, CPumpDeviceInterface* pump, TickSource tick) : QDialog(parent), m_model(pump, tick) {
    setObjectName("383");
    setWindowTitle(dialogText(383, 0));
    m_start = button(this, dialogText(383, 1), 2233);
    m_stop = button(this, dialogText(383, 2), 2234);
    m_time = label(this, 2232, false);
    auto* cancel = button(this, dialogText(383, 3), 2);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_start, 0, 0);
    grid->addWidget(m_stop, 0, 1);
    grid->addWidget(m_time, 1, 0, 1, 2);
    grid->addWidget(cancel, 2, 0, 1, 2, Qt::AlignHCenter);
    // The focus moves to the opposite button only when the model accepts the command. The time
    // label follows at the next tick, at most about 100 ms later.
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_model.start()) m_stop->setFocus();
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_model.stop()) m_start->setFocus();
        refresh();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Fills the time label now, as the first tick comes only after 100 ms.
    refresh();
    m_timer = refreshEvery100ms(this, [this] {
        m_model.tick();
        refresh();
    });
}

void CTestPump::refresh() { m_time->setText(QString::fromStdString(m_model.timeText())); }

// Closes without a question. The timer stops first, so no tick reaches the model after its
// close().
void CTestPump::reject() {
    m_timer->stop();
    m_model.close();
    QDialog::reject();
}

// --- hardware error and activity notice -------------------------------------------------------

CHardwareError::CHardwareError(QWidget* parent) : QDialog(parent) {
    setObjectName("381");
    setWindowTitle(dialogText(381, 0));
    setModal(false);
    m_message = label(this, 1647, true);
    auto* ok = button(this, dialogText(381, 1), 1);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);
}

void CHardwareError::showErrorType(int type) { showError(onlinecmd::cleaningStatusTextId(type)); }

// A titleId of 0 passes an empty title, which showText() takes as a request for the dialog's own
// title.
void CHardwareError::showError(std::uint32_t textId, std::uint32_t titleId) {
    showText(onlineText(textId), titleId ? onlineText(titleId) : std::string());
}

void CHardwareError::showText(const std::string& message, const std::string& title) {
    // The dialog's own title is saved before the first replacement, so a later call without a
    // title restores it instead of keeping the previous message's title.
    if (m_keptTitle.isEmpty()) m_keptTitle = windowTitle();
    // Each call overwrites the previous message, even one still on screen; the time is that of the
    // call.
    m_message->setText(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss") + "\n" + QString::fromStdString(message));
    setWindowTitle(title.empty() ? m_keptTitle : QString::fromStdString(title));
    show();
}

QString CHardwareError::messageText() const { return m_message->text(); }

CSkipActivityForced::CSkipActivityForced(QWidget* parent) : QDialog(parent) {
    setObjectName("389");
    setWindowTitle(dialogText(389, 0));
    setModal(false);
    auto* notice = new QLabel(dialogText(389, 1), this);
    notice->setWordWrap(true);
    auto* ok = button(this, dialogText(389, 2), 1);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notice);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);
    // Wide enough for its title (the frame draws it bold) beside the frame's buttons.
    QFont titleFont = font();
    titleFont.setBold(true);
    // The width is measured in bold after the title is set, with 140 pixels added for the frame's
    // buttons; a title 200 pixels wide gives a minimum of 340.
    setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 140);
}
