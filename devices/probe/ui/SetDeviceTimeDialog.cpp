#include "devices/probe/ui/SetDeviceTimeDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

CSetDeviceTime::CSetDeviceTime(QWidget* parent, CLegacyConnectionAdapterInterface* adapter)
    : QDialog(parent), m_model(adapter) {
    setObjectName("253");
    setWindowTitle(tr("Set Date and Time"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("Time in device differs from PC time.\n\"Synchronize\" will set device time to PC time."),
                                 this),
                      0, 0, 1, 2);
    layout->addWidget(new QLabel(tr("PC:"), this), 1, 0);
    m_pc = new QLabel(this);
    m_pc->setObjectName("1017");
    layout->addWidget(m_pc, 1, 1);
    layout->addWidget(new QLabel("Gerät:", this), 2, 0);
    m_device = new QLabel(QString::fromStdString(m_model.getDeviceTimeText()), this);
    m_device->setObjectName("1647");
    layout->addWidget(m_device, 2, 1);
    auto* sync = new QPushButton(tr("Synchronize"), this);
    sync->setObjectName("1");
    sync->setDefault(true);
    auto* ignore = new QPushButton(tr("Ignore"), this);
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

void CSetDeviceTime::tick() {
    m_model.tick();
    m_pc->setText(QString::fromStdString(m_model.getPcTimeText()));
    m_device->setText(QString::fromStdString(m_model.getDeviceTimeText()));
}

void CSetDeviceTime::accept() {
    m_timer->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    (void)m_model.synchronize();
    QApplication::restoreOverrideCursor();
    QDialog::accept();
}
