/*
 * Two dialogs that calibrate sensors: one derives an offset and gradient for the sample
 * temperature from two held points, the other takes a required value for each sensor and applies
 * it row by row. Both leave calculation and device traffic to their model and keep typed text in
 * the reference or required fields, which refresh() does not write. Each constructor builds the
 * widgets, initialises the model, refreshes once and starts the timer last, so a tick finds both
 * ready. Ticks then advance the model and refresh the display.
 */
#include "devices/kit/ui/CalibrationDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "services/ui/UiText.h"

namespace {

std::string shown(double v, int decimals) { return calib::shown(v, decimals); }

// The texts of the sensor dialogs are those of template 160 (213 has a title of its own).
constexpr std::uint32_t kTexts = 160;

}  // namespace

// --- sample temperature ----------------------------------------------------------------------------

KVFTempCalibDlg::KVFTempCalibDlg(QWidget* parent, CLegacyConnectionAdapterInterface* adapter)
    : CalibrationDialog(parent, 358, 358), m_model(adapter) {
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(caption(1), this), 0, 0);
    g->addWidget(edit(1361), 0, 1);
    g->addWidget(new QLabel(caption(2), this), 0, 2);
    g->addWidget(edit(1443), 0, 3);
    // Point 1 uses field 1444 and button 1448, point 2 uses 1445 and 1449. There is no room for a
    // third point in this scheme, because 1446 and 1447 are the new offset and gradient.
    for (int point = 1; point <= 2; ++point) {
        auto* pointCaption = new QLabel(caption(point == 1 ? 3 : 5), this);
        QLineEdit* reference = edit(1443 + point, false);
        QPushButton* hold = button(1447 + point, caption(4));
        g->addWidget(pointCaption, point, 0);
        g->addWidget(reference, point, 1);
        g->addWidget(hold, point, 2);
        // A text that is no number is refused, and the point is no longer held.
        connect(hold, &QPushButton::clicked, this, [this, point, pointCaption, reference] {
            if (!m_model.holdPoint(point, reference->text().toStdString())) {
                refuseTypedNumber(*this, *reference, pointCaption->text());
            }
            refresh(true);
        });
    }
    g->addWidget(label(1805, QString()), 3, 0, 1, 4);
    g->addWidget(new QLabel(caption(6), this), 4, 1);
    g->addWidget(new QLabel(caption(7), this), 4, 2);
    g->addWidget(new QLabel(caption(8), this), 5, 0);
    g->addWidget(edit(1146), 5, 1);
    g->addWidget(edit(1147), 5, 2);
    g->addWidget(new QLabel(caption(9), this), 6, 0);
    g->addWidget(edit(1446), 6, 1);
    g->addWidget(edit(1447), 6, 2);
    QLabel* hint = label(1647, QString());
    hint->setWordWrap(true);
    hint->setMinimumHeight(2 * hint->fontMetrics().lineSpacing() + 4);  // room for a refusal
    g->addWidget(hint, 7, 0, 1, 4);
    g->addWidget(button(1136, caption(10)), 8, 2);
    g->addWidget(button(2, caption(11)), 8, 3);
    connect(static_cast<QPushButton*>(control(1136)), &QPushButton::clicked, this, [this] {
        m_model.apply();
        refresh(true);
    });
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
    // The first refresh must be a full one: it fills the coefficients, hint and status line and
    // sets the state of the apply button, which the timer's refreshes leave alone.
    m_model.init();
    refresh(true);
    startTimer(KVFTempCalibModel::kTimerMs);
}

void KVFTempCalibDlg::tick() {
    m_model.tick();
    refresh(false);
}

// Ticks pass false and update just the temperature and raw value. Holding a point or applying
// passes true, so a change to the model that should appear in the other fields has to be followed
// by a full refresh.
void KVFTempCalibDlg::refresh(bool full) {
    const auto t = m_model.temperature();
    // The temperature is optional; without a reading the field shows "---" instead of a number.
    setText(1361, t ? shown(*t, 2) : "---");
    setText(1443, shown(m_model.currentRaw(), 2));
    if (!full) return;
    // The offset is shown as a whole number, the gradient with six decimals.
    setText(1146, shown(m_model.currentOffset(), 0));
    setText(1147, shown(m_model.currentGradient(), 6));
    setText(1446, m_model.newOffsetText());
    setText(1447, m_model.newGradientText());
    setText(1647, m_model.hint());
    setText(1805, m_model.statusLine());
    control(1136)->setEnabled(m_model.applyEnabled());
}

// --- sensors -----------------------------------------------------------------------------------------

CKVFSensorCalibrationDlg::CKVFSensorCalibrationDlg(QWidget* parent, int templateId,
                                                   CLegacyConnectionAdapterInterface* adapter, int accessLevel)
    : CalibrationDialog(parent, templateId, kTexts), m_model(adapter, accessLevel) {
    if (templateId == 213) setWindowTitle(dialogText(213, 0));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(caption(1), this), 0, 1);
    auto* requiredCaption = new QLabel(caption(2), this);
    g->addWidget(requiredCaption, 0, 2);
    // Sensor n takes text 2 + n, so sensor 5 has text 7. A sixth sensor would run into text 8, the
    // caption of the apply buttons.
    for (int n = 1; n <= CKVFSensorCalibrationModel::kSensors; ++n) {
        auto* name = new QLabel(caption(2 + static_cast<std::uint32_t>(n)), this);  // the sensor's name
        QLineEdit* current = edit(CKVFSensorCalibrationModel::kCurrentIds[n - 1]);
        QLineEdit* required = edit(CKVFSensorCalibrationModel::kRequiredIds[n - 1], false);
        QPushButton* apply = button(CKVFSensorCalibrationModel::kApplyIds[n - 1], caption(8));
        g->addWidget(name, n, 0);
        g->addWidget(current, n, 1);
        g->addWidget(required, n, 2);
        g->addWidget(apply, n, 3);
        // Template 160 shows each row, 212 rows 1 and 5, and other templates row 1 alone. Rows
        // that are not wanted are hidden rather than left out, because refresh() uses the widgets
        // of every row without testing for null.
        const bool visible = templateId == 160 || n == 1 || (templateId == 212 && n == 5);
        for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(current), static_cast<QWidget*>(required),
                           static_cast<QWidget*>(apply)})
            w->setVisible(visible);
        connect(apply, &QPushButton::clicked, this, [this, n, name, required, requiredCaption] {
            // Override cursors form a stack, so this one is taken off again before a refusal is
            // handled; otherwise the wait cursor would stay on during it. A refused text is
            // reported under the sensor's name with the column heading in brackets.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const bool taken = m_model.apply(n, required->text().toStdString());
            QApplication::restoreOverrideCursor();
            if (!taken) refuseTypedNumber(*this, *required, name->text() + " (" + requiredCaption->text() + ")");
            refresh();
        });
        // Enter in a required value applies its row (the default button).
        m_applyOfRequired[required] = apply;
        // The filter tells the dialog when this field receives the focus; eventFilter() then looks
        // up the button stored for it.
        required->installEventFilter(this);
    }
    g->addWidget(button(2, caption(9)), CKVFSensorCalibrationModel::kSensors + 1, 3);
    // The connection names QDialog::reject, but the call is virtual and arrives in the reject()
    // below, which stops the timer and closes the model.
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model.init();
    QApplication::restoreOverrideCursor();
    refresh();
    startTimer(CKVFSensorCalibrationModel::kTimerMs);
}

void CKVFSensorCalibrationDlg::tick() {
    m_model.tick();
    refresh();
}

// Rewrites the current values and enables or disables whole rows. The required texts are left
// untouched, since a tick would otherwise overwrite what the user is typing.
void CKVFSensorCalibrationDlg::refresh() {
    for (int n = 1; n <= CKVFSensorCalibrationModel::kSensors; ++n) {
        setText(CKVFSensorCalibrationModel::kCurrentIds[n - 1], m_model.currentText(n));
        const bool on = m_model.rowEnabled(n);
        for (int id : {CKVFSensorCalibrationModel::kCurrentIds[n - 1], CKVFSensorCalibrationModel::kRequiredIds[n - 1],
                       CKVFSensorCalibrationModel::kApplyIds[n - 1]})
            control(id)->setEnabled(on);
    }
}

// Makes the button of the focused row the default, which QDialog presses on Enter. The event is
// passed on to the base class in either case, so the field still gets its focus handling.
bool CKVFSensorCalibrationDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto it = m_applyOfRequired.find(watched); it != m_applyOfRequired.end()) it->second->setDefault(true);
    }
    return CalibrationDialog::eventFilter(watched, event);
}

void CKVFSensorCalibrationDlg::reject() {
    // The timer stops before the model is closed, so that no tick reaches a closed model.
    m_timer->stop();
    m_model.close();
    QDialog::reject();
}
