#include "fishtank/ui/JXControlWindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "devices/kit/ui/DeviceWindow.h"
#include "fishtank/JXStore.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

JXControlWindow::JXControlWindow(QWidget* parent, JXControl& owner)
    : QDialog(parent), m_control(owner.handle()) {
    setObjectName("400");
    setWindowTitle("Jaxtern");
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_mode = new QLabel(this);
    m_values = new QLabel(this);
    m_periods = new QLabel(this);
    m_grid = new QLabel(this);
    m_grid->setFont(QFont("Monospace"));
    for (QLabel* l : {m_status, m_mode, m_values, m_periods, m_grid}) layout->addWidget(l);
    auto* buttons = new QHBoxLayout();
    m_start = new QPushButton("Start (F5)", this);
    m_start->setObjectName("33334");
    m_stop = new QPushButton("Stop (F6)", this);
    m_stop->setObjectName("33335");
    auto* ok = new QPushButton("OK", this);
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

JXControl* JXControlWindow::control() const {
    const std::shared_ptr<JXControl*> handle = m_control.lock();
    return handle ? *handle : nullptr;
}

void JXControlWindow::updateFromControl() {
    JXControl* c = control();
    if (!c) {
        m_status->setText("-");
        m_start->setEnabled(false);
        m_stop->setEnabled(false);
        return;
    }
    std::string status = c->getSearchStatusText();
    if (!c->unitName().empty()) status += "  " + c->unitName();
    if (!c->getComPort().empty()) status += "  (" + c->getComPort() + ")";
    m_status->setText(qs(status));
    const JXPage& page = c->page();
    const JXStore& store = page.store();
    m_mode->setText(QString("Run mode: %1    Period: %2 %")
                        .arg(qs(page.runModeText()))
                        .arg(page.minuteMarker()));
    char values[160];
    if (page.inputsValid()) {
        std::snprintf(values, sizeof values, "Temperature: %.1f °C    Flow rate: %.0f l/h    Heating: %.0f %%",
                      page.temperature(), page.flowRate(), page.heatingDuty() * 100.0);
    } else {
        std::snprintf(values, sizeof values, "Heating: %.0f %%", page.heatingDuty() * 100.0);
    }
    m_values->setText(QString::fromUtf8(values));
    QString periods = QString("Stored periods: %1").arg(store.storedRecords());
    if (store.waitingRecords() > 0) {
        periods += QString("    waiting: %1 (error %2)").arg(store.waitingRecords()).arg(store.lastStoreError());
    }
    m_periods->setText(periods);
    m_start->setEnabled(page.runMode() != JXControl::Run);
    m_stop->setEnabled(page.runMode() != JXControl::Standby);
}

void JXControlWindow::onStateChanged(const JXMonitorState& state) {
    if (!state.lbCountsValid) return;
    QString text = "Counts of the last period:\n";
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) text += QString("%1").arg(state.lbCounts[row * 8 + col], 4);
        text += "\n";
    }
    m_grid->setText(text);
}

void JXControlWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

JXControl::Window makeJXControlWindow(QWidget* parent, JXControl& owner) {
    auto* window = new JXControlWindow(parent, owner);
    return {makeDeviceWindow(window), window};
}
