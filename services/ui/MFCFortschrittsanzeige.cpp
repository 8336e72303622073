#include "services/ui/MFCFortschrittsanzeige.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <climits>

#include "platform/Tick.h"
#include "services/ZynLanguageFormatter.h"

MFCFortschrittsanzeige::MFCFortschrittsanzeige(QDialog* dialog, int progressId, int textId)
    : m_dialog(dialog), m_textId(textId), m_guard(std::make_unique<QObject>()) {
    if (!dialog) return;
    m_bar = dialog->findChild<QProgressBar*>(QString::number(progressId));
    QObject::connect(dialog, &QDialog::finished, m_guard.get(), [this] { m_finished = true; });
}

MFCFortschrittsanzeige::~MFCFortschrittsanzeige() {
    if (m_busy != 0) QApplication::restoreOverrideCursor();
}

bool MFCFortschrittsanzeige::live() const { return m_dialog && !m_finished; }

void MFCFortschrittsanzeige::setRange(unsigned upper, int lower) {
    if (!live() || !m_bar) return;
    m_bar->setRange(lower, upper > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(upper));
    m_bar->setValue(lower);
}

void MFCFortschrittsanzeige::setPos(int pos) {
    if (!live() || !m_bar) return;
    m_bar->setValue(pos);
    m_dialog->repaint();
    cancelCheck();
}

void MFCFortschrittsanzeige::stepBy(int delta) {
    if (!live() || !m_bar) return;
    m_bar->setValue(m_bar->value() + delta);
    m_dialog->repaint();
    cancelCheck();
}

void MFCFortschrittsanzeige::resetPos() {
    if (live() && m_bar) m_bar->setValue(0);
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
    m_dialog->repaint();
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
