/*
 * Decides which keys end an in-place edit and runs the calendar dialog for day values. The
 * template's event handler asks isEndOfEditKey about each event and then calls the owner's
 * callback, while the combo editor holds that callback back on focus loss as long as its list is
 * open. The calendar keeps the clicked day apart from the accepted one until DoModal returns
 * Accepted.
 */
#include "parameters/ui/ParamEditControls.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <cmath>

#include "DBCommon/Variant.h"
#include "platform/ui/ModalDialog.h"
#include "services/ui/UiText.h"

namespace {

// Day 0 is 30 December 1899: 45000.75 is floored to 45000 and gives 15 March 2023.
QDate oleToDate(double ole) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(ole))); }
double dateToOle(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }

}  // namespace

bool isEndOfEditKey(QEvent* e, bool& cancelled, bool& confirmed) {
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Escape) {
        cancelled = true;
        confirmed = false;
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
        confirmed = true;
        cancelled = false;
        return true;
    }
    return false;
}

CEditParam::CEditParam(const std::string& text, QWidget* parent, std::function<void()> onEnd)
    : InPlaceParamEditor<QLineEdit>(text, parent, std::move(onEnd)) {
    setText(QString::fromStdString(text));
    setAlignment(Qt::AlignRight);
    selectAll();
}

// The open list takes the focus from the box; without this test the edit would end before an entry
// is picked.
bool CComboBoxParam::keepsEditing() { return view() && view()->isVisible(); }

KalenderAuswahlDlg::KalenderAuswahlDlg(double date, QWidget* parent)
    : QDialog(parent), m_current(date), m_selected(date), m_initial(date), m_calendar(new QCalendarWidget(this)) {
    setObjectName("235");
    setWindowTitle(dialogText(235, 0));
    m_calendar->setObjectName("1904");
    m_calendar->setLocale(uiLocale());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setButtonTexts(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (m_current != 999999.0) m_calendar->setSelectedDate(oleToDate(m_current));
    // Connected after the initial selection, so an untouched calendar keeps the exact number it
    // was given, fraction included.
    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
            [this] { m_selected = dateToOle(m_calendar->selectedDate()); });
}

int KalenderAuswahlDlg::DoModal() {
    const int result = platform::execModal(*this);
    if (result == QDialog::Accepted) {
        // Accepting the day already held leaves m_unchanged set, so isCancelled stays true.
        if (m_selected != m_current) m_unchanged = false;
        m_current = m_selected;
    }
    return result;
}

std::string KalenderAuswahlDlg::getText() { return Variant(m_current).getAsString(); }

std::string KalenderAuswahlDlg::getOriginalText() { return Variant(m_initial).getAsString(); }
