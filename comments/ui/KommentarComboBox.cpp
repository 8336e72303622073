/*
 * Turns an editable combo box into a one-time cell editor: an end key caught by the event filter
 * or the focus moving elsewhere, whichever comes first, sets m_ended and calls m_onEnd, and later
 * events no longer report an end.
 */
#include "comments/ui/KommentarComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>

#include "parameters/ui/ParamEditControls.h"

KommentarComboBox::KommentarComboBox(const std::string& text, unsigned style, QWidget* parent, int controlId,
                                     int itemHeight, std::function<void()> onEnd)
    : QComboBox(parent),
      m_text(text),
      m_rightAligned((style & kRightAligned) != 0),
      m_itemHeight(itemHeight),
      m_onEnd(std::move(onEnd)) {
    setObjectName(QString::number(controlId));
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->clear();
    if (m_rightAligned) lineEdit()->setAlignment(Qt::AlignRight);
    if (m_itemHeight > 0) setMinimumHeight(m_itemHeight);
    if (parent) setFont(parent->font());
    // Keys can arrive at the inner line edit or at the box itself, so both are watched.
    lineEdit()->installEventFilter(this);
    installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

KommentarComboBox::~KommentarComboBox() = default;

std::string KommentarComboBox::getText() { return currentText().toStdString(); }

void KommentarComboBox::resetValue() { setEditText(QString::fromStdString(m_text)); }

bool KommentarComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (!m_ended && isEndOfEditKey(event, m_cancelled, m_confirmed)) {
        m_ended = true;
        if (m_onEnd) m_onEnd();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void KommentarComboBox::focusMoved(QWidget* now) {
    // A null `now` means that no widget of the application has the focus, for example after
    // switching to another program; the edit then goes on.
    if (m_ended || !now || now == this || isAncestorOf(now)) return;
    // The drop-down list is a window of its own, so moving into it does not count as leaving.
    if (view() && (view()->isVisible() || now == view() || view()->isAncestorOf(now))) return;
    m_ended = true;
    if (m_onEnd) m_onEnd();
}
