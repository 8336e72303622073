/*
 * Shows two dialogs for finding a device's serial port, each a thin surface over a model that does
 * the work. A timer on the dialog's own event loop calls the model's tick every 100 ms, and
 * updateControls then copies the model's state into the widgets. User actions go to the model
 * first and are shown by the same updateControls, so the widgets hold no state of their own to
 * keep in step. The model is started with init before the timer runs and released in the
 * destructor.
 */
#include "comm/ui/ComPortDialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "services/ui/UiText.h"

namespace {

constexpr int kTickMs = 100;

// The dialog templates of the two windows.
constexpr std::uint32_t kConnectDialog = 244;
constexpr std::uint32_t kSearchDialog = 356;

// Strings are taken as UTF-8, as toStdString writes them, so a port name comes back from the combo
// box unchanged.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// --- CConnectComport ----------------------------------------------------------------------

CConnectComport::CConnectComport(QWidget* parent, CZynSearchDeviceInterface* search)
    : QDialog(parent), m_model(search) {
    setObjectName("244");
    setWindowTitle(dialogText(kConnectDialog, 0));
    auto* group = new QGroupBox(dialogText(kConnectDialog, 1), this);
    m_port = new QComboBox(group);
    m_port->setObjectName("1839");
    m_search = new QPushButton(dialogText(kConnectDialog, 2), group);
    m_search->setObjectName("1812");
    m_status = new QLabel(group);
    m_status->setObjectName("1837");
    auto* close = new QPushButton(dialogText(kConnectDialog, 3), this);
    close->setObjectName("2");
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(m_port);
    inner->addWidget(m_search);
    inner->addWidget(m_status);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_search, &QPushButton::clicked, this, [this] { OnSearchDevice(); });
    // `activated` comes only from a choice by the user. The index changes made in updateControls
    // do not raise it, so they do not reach the model as a selection.
    connect(m_port, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnSelchangePort(i); });

    // The widgets must exist before this point, because updateControls writes to them. The list is
    // filled here, without waiting for the first tick.
    m_model.init();
    updateControls();
    m_timer = new QTimer(this);
    m_timer->setObjectName("244");
    connect(m_timer, &QTimer::timeout, this, [this] { onTimer(); });
    m_timer->start(kTickMs);
}

CConnectComport::~CConnectComport() { m_model.release(); }

void CConnectComport::onTimer() {
    m_model.tick();
    updateControls();
}

void CConnectComport::OnSelchangePort(int index) {
    // The text is passed instead of the index, so the model does not depend on the order in the
    // box.
    m_model.onSelchangePort(m_port->itemText(index).toStdString());
    updateControls();
}

void CConnectComport::OnSearchDevice() {
    m_model.onSearchDevice();
    updateControls();
}

void CConnectComport::updateControls() {
    // Filled anew only when the model reports a change: clearing on every tick would disturb an
    // open list ten times a second.
    if (m_model.takePortListChanged()) {
        m_port->clear();
        for (const auto& p : m_model.getPortList()) m_port->addItem(q(p));
    }
    // findText gives -1 for a port that is not in the list; the selection then stays as it is.
    int shown = m_port->findText(q(m_model.getShownPort()));
    if (shown >= 0) m_port->setCurrentIndex(shown);
    m_status->setText(q(m_model.getStatusText()));
    m_search->setEnabled(m_model.isSearchButtonEnabled());
}

// --- CSearchComport -----------------------------------------------------------------------

CSearchComport::CSearchComport(QWidget* parent, CZynSearchDeviceInterface* search)
    : QDialog(parent), m_model(search) {
    setObjectName("356");
    setWindowTitle(dialogText(kSearchDialog, 0));
    auto* group = new QGroupBox(dialogText(kSearchDialog, 1), this);
    group->setObjectName("1087");
    m_status = new QLabel(group);
    m_status->setObjectName("1804");
    auto* caption = new QLabel(dialogText(kSearchDialog, 2), group);
    m_port = new QLineEdit(group);
    m_port->setObjectName("1811");
    m_port->setReadOnly(true);
    auto* cancel = new QPushButton(dialogText(kSearchDialog, 3), this);
    cancel->setObjectName("2");
    // The row has no parent yet: addLayout below hands it to the group's layout, which then owns
    // it.
    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(m_port);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(m_status);
    inner->addLayout(row);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The fields are not filled here: status and port stay empty until the first tick, about 100
    // ms later.
    m_model.init();
    m_timer = new QTimer(this);
    m_timer->setObjectName("356");
    connect(m_timer, &QTimer::timeout, this, [this] { onTimer(); });
    m_timer->start(kTickMs);
}

CSearchComport::~CSearchComport() { m_model.release(); }

void CSearchComport::onTimer() {
    // The port is on screen before its open and identification hold the loop.
    if (const std::string next = m_model.getPortToTry(); !next.empty()) {
        m_port->setText(q(next));
        // repaint draws at once; a normal update would wait for the event loop, which tick is
        // about to hold.
        m_port->repaint();
    }
    m_model.tick();
    // Comes after tick, so the port announced above is replaced by the one the model shows now.
    updateControls();
    if (m_model.isCloseRequested()) {
        // Stopped first, so that no further tick reaches the model while the close is waiting in
        // the queue.
        m_timer->stop();
        // Queued, so the dialog closes after this timer slot has returned. Cancel also ends in
        // reject, so the dialog's result code does not tell a finished search from a cancelled
        // one.
        QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
    }
}

void CSearchComport::updateControls() {
    m_status->setText(q(m_model.getStatusText()));
    m_port->setText(q(m_model.getShownPort()));
}
