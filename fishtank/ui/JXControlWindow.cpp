/*
 * Shows the control's state as text labels above a row of buttons. The constructor builds the
 * widgets and fills them once through updateFromControl(), which reads everything afresh from the
 * control on each call. The grid of counts takes another path: onStateChanged() draws it from the
 * state passed in. Button clicks go straight to the control, after the same null test that the
 * update makes.
 */
#include "fishtank/ui/JXControlWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "devices/kit/ui/DeviceWindow.h"
#include "fishtank/JXStore.h"
#include "services/ui/UiText.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Used both as the window's object name and as the key of its texts.
constexpr std::uint32_t kDialog = 400;

}  // namespace

JXControlWindow::JXControlWindow(QWidget* parent, JXControl& owner)
    : QDialog(parent), m_control(owner.handle()) {
    setObjectName(QString::number(kDialog));
    setWindowTitle(dialogText(kDialog, 0));
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_mode = new QLabel(this);
    m_values = new QLabel(this);
    m_periods = new QLabel(this);
    m_grid = new QLabel(this);
    m_grid->setFont(QFont("Monospace"));
    for (QLabel* l : {m_status, m_mode, m_values, m_periods, m_grid}) layout->addWidget(l);
    auto* buttons = new QHBoxLayout();
    m_start = new QPushButton(dialogText(kDialog, 1), this);
    m_start->setObjectName("33334");
    m_stop = new QPushButton(dialogText(kDialog, 2), this);
    m_stop->setObjectName("33335");
    auto* ok = new QPushButton(dialogText(kDialog, 3), this);
    ok->setObjectName("1");
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (JXControl* c = control()) c->startMeasurement(0);
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (JXControl* c = control()) c->stopMeasurement();
    });
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);
    updateFromControl();
}

// Gives null in two cases: the shared handle has expired, or it still exists but holds a null
// pointer. Callers fetch the pointer anew for each use instead of keeping it.
JXControl* JXControlWindow::control() const {
    const std::shared_ptr<JXControl*> handle = m_control.lock();
    return handle ? *handle : nullptr;
}

void JXControlWindow::updateFromControl() {
    JXControl* c = control();
    if (!c) {
        // Only the status line and the two buttons change here; the other labels keep their last
        // texts.
        m_status->setText("-");
        m_start->setEnabled(false);
        m_stop->setEnabled(false);
        return;
    }
    std::string status = c->getSearchStatusText();
    if (!c->unitName().empty()) status += "  " + c->unitName();
    if (!c->getComPort().empty()) status += "  (" + c->getComPort() + ")";
    // A busy database and refused periods are said behind it.
    m_status->setText(qs(c->recorder().withNotice(status)));
    const JXPage& page = c->page();
    const JXStore& store = page.store();
    m_mode->setText(dialogText(kDialog, 4).arg(qs(page.runModeText())).arg(page.minuteMarker()));
    // The duty is scaled to a percentage without decimals: 0.35 shows as 35.
    const QString heating = QString::number(page.outputs().heatingDuty() * 100.0, 'f', 0);
    const JXInputs& inputs = page.liveState().inputs();
    if (inputs.valid) {
        m_values->setText(dialogText(kDialog, 5)
                              .arg(QString::number(inputs.temperature, 'f', 1), QString::number(inputs.flowRate, 'f', 0),
                                   heating));
    } else {
        // Without valid inputs only the heating is filled in, as it comes from the outputs and not
        // from the readings.
        m_values->setText(dialogText(kDialog, 6).arg(heating));
    }
    QString periods = dialogText(kDialog, 7).arg(store.storedRecords());
    if (store.waitingRecords() > 0) {
        periods += dialogText(kDialog, 8).arg(store.waitingRecords()).arg(store.lastStoreError());
    }
    m_periods->setText(periods);
    // The two tests are independent, so a mode that is neither Run nor Standby leaves both buttons
    // enabled.
    m_start->setEnabled(page.runMode() != JXControl::Run);
    m_stop->setEnabled(page.runMode() != JXControl::Standby);
}

void JXControlWindow::onStateChanged(const JXMonitorState& state) {
    // A state without valid counts leaves the last grid on display.
    if (!state.lbCountsValid) return;
    QString text = dialogText(kDialog, 9) + "\n";
    for (int row = 0; row < 8; ++row) {
        // The counts lie row by row: row 2, column 3 is index 2 * 8 + 3 = 19. Padding to four
        // characters keeps the columns aligned in the monospace font.
        for (int col = 0; col < 8; ++col) text += QString("%1").arg(state.lbCounts[row * 8 + col], 4);
        text += "\n";
    }
    m_grid->setText(text);
}

// Ignoring the event keeps the window and its label texts alive, so it can be shown again later.
void JXControlWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

JXControl::Window makeJXControlWindow(QWidget* parent, JXControl& owner) {
    auto* window = new JXControlWindow(parent, owner);
    return {makeDeviceWindow(window), window};
}
