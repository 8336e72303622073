/*
 * Shows the PC's and the probe's time side by side and lets the user synchronise them or leave
 * them as they are. A timer drives the model's tick and copies both texts into the labels;
 * accepting stops the timer and has the model synchronise before the dialog closes.
 */
#include "devices/probe/ui/SetDeviceTimeDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "devices/kit/InstrumentTexts.h"

namespace {
// The texts of dialog 253.
QString text(std::uint32_t n) { return QString::fromStdString(instrumentText(1025300 + n)); }
}  // namespace

CSetDeviceTime::CSetDeviceTime(QWidget* parent, CLegacyConnectionAdapterInterface* adapter)
    : QDialog(parent), m_model(adapter) {
    setObjectName("253");
    setWindowTitle(text(0));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(text(1), this),
                      0, 0, 1, 2);
    layout->addWidget(new QLabel(text(2), this), 1, 0);
    // Created empty: the PC's time first appears with the first tick, while the probe's label
    // below is filled from the model at once.
    m_pc = new QLabel(this);
    m_pc->setObjectName("1017");
    layout->addWidget(m_pc, 1, 1);
    layout->addWidget(new QLabel(text(3), this), 2, 0);
    m_device = new QLabel(QString::fromStdString(m_model.getDeviceTimeText()), this);
    m_device->setObjectName("1647");
    layout->addWidget(m_device, 2, 1);
    auto* sync = new QPushButton(text(4), this);
    sync->setObjectName("1");
    sync->setDefault(true);
    auto* ignore = new QPushButton(text(5), this);
    ignore->setObjectName("2");
    layout->addWidget(sync, 3, 0);
    layout->addWidget(ignore, 3, 1);
    connect(sync, &QPushButton::clicked, this, &QDialog::accept);
    connect(ignore, &QPushButton::clicked, this, &QDialog::reject);
    m_timer = new QTimer(this);
    m_timer->setObjectName("253");
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer->start(CSetDeviceTimeModel::kTimerMs);
}

// The model ticks first, so that both labels show the state after this tick and not the one
// before.
void CSetDeviceTime::tick() {
    m_model.tick();
    m_pc->setText(QString::fromStdString(m_model.getPcTimeText()));
    m_device->setText(QString::fromStdString(m_model.getDeviceTimeText()));
}

// The timer stops before the synchronisation so that no tick comes in between. The result of
// synchronize is dropped, so the dialog ends as accepted whatever it returns.
void CSetDeviceTime::accept() {
    m_timer->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    (void)m_model.synchronize();
    QApplication::restoreOverrideCursor();
    QDialog::accept();
}
