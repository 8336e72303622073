/*
 * Supplies what the calibration dialogs have in common: controls registered under a numeric id,
 * one window timer, the flashing caption, the wait cursor and the run buttons. A derived dialog
 * builds its grid with these helpers, which enter the controls in m_controls, and later reaches
 * them again through control(), setText() or text(). While the window timer runs it calls the
 * derived tick(), and the dialog passes its model's state to showRun() and showRunButtons().
 * Closing ends in done(), which stops the flashing and gives the cursor back.
 */
#include "devices/kit/ui/CalibrationDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "platform/MessageBox.h"
#include "services/ui/UiText.h"

// --- CalibrationDialog -------------------------------------------------------------------------------

CalibrationDialog::CalibrationDialog(QWidget* parent, int templateId, std::uint32_t texts)
    : QDialog(parent), m_texts(texts) {
    setObjectName(QString::number(templateId));
    setWindowTitle(caption(0));
}

QString CalibrationDialog::caption(std::uint32_t n) const { return dialogText(m_texts, n); }

// A dialog destroyed without passing through done() must still take its cursor off the
// application-wide stack.
CalibrationDialog::~CalibrationDialog() { setWaitCursor(false); }

void CalibrationDialog::done(int result) {
    setWaitCursor(false);
    if (m_flash) m_flash->stop();
    QDialog::done(result);
}

// Qt stacks override cursors, so each set needs exactly one restore. The early return keeps them
// paired although showRun() calls this on every tick with the same value.
void CalibrationDialog::setWaitCursor(bool on) {
    if (on == m_waitCursor) return;
    m_waitCursor = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

bool CalibrationDialog::captionFlashing() const { return m_flash && m_flash->isActive(); }

// Safe to call on every tick: the flash timer starts only if it is idle and m_flashes is 0. After
// 1000 phases of 666 ms, about 11 minutes, the timer stops but the count stays at 1000, so the
// same run does not flash again. A call with `measuring` false resets the count for the next run.
void CalibrationDialog::showRun(const std::string& title, bool measuring, bool waiting) {
    static constexpr int kFlashMs = 666;
    static constexpr int kFlashes = 1000;
    m_caption = q(title);
    setWaitCursor(waiting);
    if (!measuring) {
        if (m_flash) m_flash->stop();
        m_flashPhase = false;
    } else if (!captionFlashing() && m_flashes == 0) {
        if (!m_flash) {
            m_flash = new QTimer(this);
            connect(m_flash, &QTimer::timeout, this, [this] {
                m_flashPhase = !m_flashPhase;
                setWindowTitle(m_flashPhase ? QStringLiteral("\u25CF ") + m_caption : m_caption);
                if (++m_flashes >= kFlashes) {
                    m_flash->stop();
                    m_flashPhase = false;
                    setWindowTitle(m_caption);
                }
            });
        }
        QApplication::alert(this);
        m_flash->start(kFlashMs);
    }
    if (!measuring) m_flashes = 0;
    setWindowTitle(m_flashPhase ? QStringLiteral("\u25CF ") + m_caption : m_caption);
}

QWidget* CalibrationDialog::control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void showReadOnly(QLineEdit& edit) {
    edit.setReadOnly(true);
    QPalette palette = edit.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    }
    edit.setPalette(palette);
}

QLineEdit* CalibrationDialog::edit(int id, bool readOnly) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    if (readOnly) showReadOnly(*e);
    e->setMinimumWidth(70);
    m_controls[id] = e;
    return e;
}

// Qt makes push buttons in a dialog auto-default, and Enter in a number field would then press one
// of them.
QPushButton* CalibrationDialog::button(int id, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    m_controls[id] = b;
    return b;
}

QLabel* CalibrationDialog::label(int id, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::number(id));
    m_controls[id] = l;
    return l;
}

// An editable field that has the focus is left alone, so a refresh from the timer does not
// overwrite what the user is typing. An id without a control gives null, which fails all three
// casts, and nothing happens.
void CalibrationDialog::setText(int id, const std::string& value) {
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (!e->hasFocus() || e->isReadOnly()) e->setText(q(value));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(q(value));
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        t->setPlainText(q(value));
    }
}

std::string CalibrationDialog::text(int id) const {
    if (auto* e = qobject_cast<QLineEdit*>(control(id))) return e->text().toStdString();
    return {};
}

// The timer is created once and connected once; a further call restarts it. A period set by
// setTimerInterval() takes precedence over `ms`.
void CalibrationDialog::startTimer(int ms) {
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    m_timer->start(m_timerMs > 0 ? m_timerMs : ms);
}

QComboBox* CalibrationDialog::addClassBox(QGridLayout* grid, const std::vector<std::string>& classNames) {
    auto* box = new QComboBox(this);
    box->setObjectName("1154");
    m_controls[1154] = box;
    for (const std::string& name : classNames) box->addItem(q(name));
    // Qt selects the first item added to an empty box, so the selection is taken back here, before
    // the caller connects to the box's signal.
    box->setCurrentIndex(-1);
    grid->addWidget(new QLabel(caption(1), this), 0, 0);
    grid->addWidget(box, 0, 1, 1, 3);
    return box;
}

// The timer stops first so that no tick reaches the model while or after it applies. The base
// class's accept() and reject() are named explicitly: derived dialogs override them to call this
// method, and a virtual call would recurse.
void CalibrationDialog::closeApplied(const std::function<bool()>& apply) {
    if (m_timer) m_timer->stop();
    if (apply()) {
        QDialog::accept();
    } else {
        QDialog::reject();
    }
}

void CalibrationDialog::closeRejected() {
    if (m_timer) m_timer->stop();
    QDialog::reject();
}

// Start and Stop share one grid cell, as do More and Less; showRunButtons() decides which of each
// pair is visible. Apply and Cancel reach a derived dialog's own accept() and reject(), because
// the slots are virtual.
void CalibrationDialog::addRunButtons(QGridLayout* grid, int row, Run run) {
    grid->addWidget(button(1234, caption(90)), row, 0);
    grid->addWidget(button(1872, caption(91)), row, 0);
    grid->addWidget(button(1697, caption(92)), row, 1);
    grid->addWidget(button(1873, caption(93)), row, 1);
    grid->addWidget(button(1, caption(94)), row, 2);
    grid->addWidget(button(2, caption(95)), row, 3);
    connect(static_cast<QPushButton*>(control(1234)), &QPushButton::clicked, this, [this, run] {
        startTimer(run.timerMs);
        run.start();
        run.refresh();
    });
    connect(static_cast<QPushButton*>(control(1872)), &QPushButton::clicked, this, [this, run] {
        if (m_timer) m_timer->stop();
        run.stop();
        run.refresh();
    });
    for (int id : {1697, 1873})
        connect(static_cast<QPushButton*>(control(id)), &QPushButton::clicked, this, [run] {
            run.toggleDac();
            run.refresh();
        });
    connect(static_cast<QPushButton*>(control(1)), &QPushButton::clicked, this, &QDialog::accept);
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
}

// Needs the controls of addRunButtons() and also 1713, which the dialog has to create itself,
// since the pointers are used unchecked.
void CalibrationDialog::showRunButtons(const calib::RunButtons& b) {
    control(1713)->setVisible(b.dacShown);
    control(1234)->setVisible(b.startShown);
    control(1872)->setVisible(!b.startShown);
    control(1697)->setVisible(!b.dacShown);
    control(1873)->setVisible(b.dacShown);
    control(1697)->setEnabled(b.moreEnabled);
    control(1)->setEnabled(b.applyEnabled);
    control(2)->setEnabled(b.cancelEnabled);
}
