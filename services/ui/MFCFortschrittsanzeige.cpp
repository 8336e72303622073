/*
 * Shows the progress of work that keeps the GUI thread busy, without a repaint for each step.
 * setPos() and stepBy() meet in moveTo(), which paints when a frame is due and otherwise keeps the
 * position in m_pos for a later frame or a timer. After a painted frame cancelCheck() may run the
 * event queue, where a handler can close the dialog, which is why live() guards access to the bar.
 */
#include "services/ui/MFCFortschrittsanzeige.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <climits>

#include "platform/Tick.h"
#include "services/ZynLanguageFormatter.h"

MFCFortschrittsanzeige::MFCFortschrittsanzeige(QDialog* dialog, int progressId, int textId)
    : m_dialog(dialog), m_textId(textId), m_guard(std::make_unique<QObject>()) {
    if (!dialog) return;
    m_bar = dialog->findChild<QProgressBar*>(QString::number(progressId));
    if (m_bar) m_pos = m_bar->value();
    // m_guard is the context object of this connection and of the timer in moveTo(): once it is
    // destroyed neither lambda can run and touch a display that is gone.
    QObject::connect(dialog, &QDialog::finished, m_guard.get(), [this] { m_finished = true; });
}

MFCFortschrittsanzeige::~MFCFortschrittsanzeige() {
    // setBusy() pushes one cursor however deep it nests, so one restore is enough at depth 3 as
    // well.
    if (m_busy != 0) QApplication::restoreOverrideCursor();
}

bool MFCFortschrittsanzeige::live() const { return m_dialog && !m_finished; }

void MFCFortschrittsanzeige::setRange(unsigned upper, int lower) {
    if (!live() || !m_bar) return;
    // A plain cast would turn a count such as 3000000000 negative, so it is capped at 2147483647.
    m_bar->setRange(lower, upper > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(upper));
    m_bar->setValue(lower);
    m_pos = m_bar->value();
}

bool MFCFortschrittsanzeige::frameDue() {
    const std::uint32_t now = platform::tickCount();
    // A true answer also claims the frame: after one at tick 1000, a call at 1039 gets false and
    // one at 1040 gets true.
    if (m_framed && platform::ticksSince(m_lastFrame, now) < kFrameMs) return false;
    m_framed = true;
    m_lastFrame = now;
    return true;
}

void MFCFortschrittsanzeige::moveTo(int pos) {
    // As the bar itself: a position outside its range is ignored.
    const bool noRange = m_bar->minimum() == 0 && m_bar->maximum() == 0;
    if (!noRange && (pos < m_bar->minimum() || pos > m_bar->maximum())) return;
    m_pos = pos;
    if (frameDue()) {
        m_bar->setValue(m_pos);
        m_dialog->repaint();
        // Comes last because it can run the Cancel handler, after which the dialog may be finished
        // or gone.
        cancelCheck();
    } else if (m_pos == m_bar->maximum()) {
        m_bar->setValue(m_pos);  // the end of a run shows at once
    } else if (!m_flushPending) {
        // The bar repaints itself on most changes: between frames only the position is kept,
        // and shown with the next frame or once the event loop runs again.
        m_flushPending = true;
        // Positions 41, 42 and 43 within one frame start one timer, which reads m_pos when it
        // fires and so shows 43.
        QTimer::singleShot(kFrameMs, m_guard.get(), [this] {
            m_flushPending = false;
            if (live() && m_bar) m_bar->setValue(m_pos);
        });
    }
}

void MFCFortschrittsanzeige::setPos(int pos) {
    if (!live() || !m_bar) return;
    moveTo(pos);
}

void MFCFortschrittsanzeige::stepBy(int delta) {
    if (!live() || !m_bar) return;
    // Counts from m_pos because the bar may lag: three steps of 1 from 10 inside one frame give
    // 13.
    moveTo(m_pos + delta);
}

void MFCFortschrittsanzeige::resetPos() {
    if (!live() || !m_bar) return;
    m_bar->setValue(0);
    // Zero may lie outside the range, and the bar then ignores it; reading back keeps m_pos equal
    // to what is shown.
    m_pos = m_bar->value();
}

void MFCFortschrittsanzeige::setStepText(int code, unsigned first, unsigned second) {
    if (!live()) return;
    setText(ProgressTexts::stepText(code, first, second, *ZynLanguageFormatter::getInstance()));
}

void MFCFortschrittsanzeige::setText(const std::string& text) {
    if (!live()) return;
    if (auto* label = m_dialog->findChild<QLabel*>(QString::number(m_textId))) {
        label->setText(QString::fromStdString(text));
    }
    if (frameDue()) m_dialog->repaint();
}

void MFCFortschrittsanzeige::setStep(int code) {
    setTitle(ProgressTexts::stepTitle(code, *ZynLanguageFormatter::getInstance()));
}

void MFCFortschrittsanzeige::setTitle(const std::string& title) {
    if (m_dialog) m_dialog->setWindowTitle(QString::fromStdString(title));
}

void MFCFortschrittsanzeige::setBusy(bool on) {
    if (on) {
        if (m_busy++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_busy > 0) {
        if (--m_busy == 0) QApplication::restoreOverrideCursor();
    }
}

void MFCFortschrittsanzeige::cancelCheck() {
    if (!live()) return;
    std::uint32_t now = platform::tickCount();
    if (platform::ticksSince(m_lastRedraw, now) > 500) {
        m_lastRedraw = now;
        m_dialog->update();
    }
    auto* cancel = m_dialog->findChild<QAbstractButton*>("2");
    if (!cancel || !cancel->isEnabled()) return;
    // Socket notifiers stay out, so device connections do not run in the middle of a run.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}
