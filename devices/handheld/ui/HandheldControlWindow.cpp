/*
 * Builds the control window of a handheld and keeps it in step with the page model in both
 * directions. User actions go to the page under their control ids, and the page calls back through
 * its client interface, where updateFromModel copies its texts, ports and enabled states into the
 * widgets. m_controls maps ids to widgets so that one loop can refresh them, and m_updating keeps
 * such a refresh from being taken for a user action. Closing and the measurement keys go to the
 * panel instead of the page. The page is fetched anew through page() at each use, because it may
 * be null.
 */
#include "devices/handheld/ui/HandheldControlWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "devices/handheld/HandheldControl.h"
#include "devices/kit/ui/DeviceDialogs.h"
#include "devices/kit/ui/DeviceWindow.h"
#include "devices/kit/ui/TransferWindow.h"
#include "parameters/ui/ParamUtility.h"
#include "services/ui/UiText.h"

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// The dialog template of the panel's texts.
constexpr std::uint32_t kPanel = 323;
}  // namespace

CHandheldControlWindow::CHandheldControlWindow(QWidget* parent, CHandheldControl* panel)
    : QDialog(parent), m_panel(panel) {
    setObjectName(QString::number(panel->family().captionId));
    auto* layout = new QVBoxLayout(this);

    auto* connection = new QGroupBox(dialogText(kPanel, 1), this);
    auto* c = new QGridLayout(connection);
    m_port = new QComboBox(connection);
    m_port->setObjectName("1012");
    m_port->setEditable(true);
    c->addWidget(m_port, 0, 0);
    c->addWidget(addButton(connection, CHandheldPage::SearchDevice, 2), 0, 1);
    m_status = new QLabel(connection);
    m_status->setObjectName("1804");
    c->addWidget(m_status, 1, 0, 1, 2);
    layout->addWidget(connection);

    auto* measurement = new QGroupBox(dialogText(kPanel, 3), this);
    auto* m = new QGridLayout(measurement);
    m->addWidget(addButton(measurement, CHandheldPage::StartMeasurementCmd, 4), 0, 0);
    m->addWidget(addButton(measurement, CHandheldPage::StopMeasurementCmd, 5), 0, 1);
    m->addWidget(addButton(measurement, CHandheldPage::CommentOnStart, 6), 1, 0, 1, 2);
    layout->addWidget(measurement);

    auto* import = new QGroupBox(dialogText(kPanel, 7), this);
    auto* i = new QGridLayout(import);
    i->addWidget(addButton(import, CHandheldPage::AllData, 8), 0, 0);
    m_datasets = new QLabel(import);
    m_datasets->setObjectName("1031");
    m_datasets->setAlignment(Qt::AlignCenter);
    // Registered like the buttons, so updateFromModel also enables or greys this label by its id.
    // The port box is handled apart there, and the status label is never disabled.
    m_controls[CHandheldPage::Datasets] = m_datasets;
    i->addWidget(m_datasets, 1, 0, 1, 2);
    i->addWidget(addButton(import, CHandheldPage::ImportParams, 9), 2, 0);
    i->addWidget(addButton(import, CHandheldPage::ImportData, 10), 2, 1);
    layout->addWidget(import);

    auto* clock = new QGroupBox(dialogText(kPanel, 11), this);
    auto* k = new QGridLayout(clock);
    m_battery = new QLineEdit(clock);
    m_battery->setObjectName("1016");
    m_battery->setReadOnly(true);
    m_battery->setAlignment(Qt::AlignRight);
    m_controls[CHandheldPage::Battery] = m_battery;
    k->addWidget(m_battery, 0, 0);
    k->addWidget(new QLabel("V", clock), 0, 1);
    m_clock = new QLineEdit(clock);
    m_clock->setObjectName("1017");
    m_clock->setReadOnly(true);
    m_clock->setAlignment(Qt::AlignCenter);
    m_controls[CHandheldPage::Clock] = m_clock;
    k->addWidget(m_clock, 1, 0);
    k->addWidget(addButton(clock, CHandheldPage::SyncClock, 12), 1, 1);
    layout->addWidget(clock);
    auto* close = new QPushButton(dialogText(kPanel, 13), this);
    close->setObjectName("2");
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter typed in the port
    // field could press one of them.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] { (void)m_panel->closeConnection(); });
    layout->addWidget(close);

    // textActivated comes from a user's choice, not from setCurrentText, so showing the model's
    // port does not choose it again.
    connect(m_port, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!m_updating && page()) page()->choosePort(text.toStdString());
    });
}

// The order matters: the transfer display may have been made on the utility window, so it goes
// first. The utility is deleted explicitly because its parent can be this window's parent, which
// would keep it alive. Last, the page drops its client pointer so that it cannot call a destroyed
// window.
CHandheldControlWindow::~CHandheldControlWindow() {
    (void)showTransferProgress(false);
    delete m_paramUtility.data();
    if (page()) page()->setClient(nullptr);
}

CHandheldPage* CHandheldControlWindow::page() const { return m_panel ? m_panel->page() : nullptr; }

QAbstractButton* CHandheldControlWindow::addButton(QWidget* parent, int id, std::uint32_t text) {
    const bool check = CHandheldPage::isCheckBox(id);
    QAbstractButton* b = check ? static_cast<QAbstractButton*>(new QCheckBox(dialogText(kPanel, text), parent))
                               : static_cast<QAbstractButton*>(new QPushButton(dialogText(kPanel, text), parent));
    b->setObjectName(QString::number(id));
    if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(false);
    m_controls[id] = b;
    // The id and kind are captured by value, since both are locals of addButton. A check box
    // passes its new state on, while a push button sends its id as a command.
    connect(b, &QAbstractButton::clicked, this, [this, id, check](bool on) {
        if (m_updating || !page()) return;
        if (check) {
            page()->setCheckBox(id, on);
        } else {
            (void)page()->onCommand(id);
        }
    });
    return b;
}

void CHandheldControlWindow::updateFromModel() {
    CHandheldPage* p = page();
    if (!p) return;
    m_updating = true;
    setWindowTitle(q(p->view().getTitle()));
    m_status->setText(q(p->view().getStatusText()));
    m_battery->setText(q(p->view().getBatteryText()));
    m_clock->setText(q(p->view().getClockText()));
    m_datasets->setText(q(p->view().getDatasetsText()));
    const std::vector<std::string> ports = p->getPortList();
    if (m_port->count() != static_cast<int>(ports.size())) {
        m_port->clear();
        for (const std::string& port : ports) m_port->addItem(q(port));
    }
    // Text being typed is left alone while the field has the focus; otherwise a refresh would
    // overwrite a half-entered port name.
    if (!m_port->hasFocus()) m_port->setCurrentText(q(p->getSelectedPort()));
    m_port->setEnabled(p->isControlEnabled(CHandheldPage::PortCombo));
    for (auto& [id, widget] : m_controls) {
        widget->setEnabled(p->isControlEnabled(id));
        if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(p->isCheckBoxSet(id));
    }
    m_updating = false;
}

bool CHandheldControlWindow::runCommentDialog(DBConnection* database, const std::string& unitType,
                                              std::vector<CommentEntry>& fields) {
    return runCommentEntryDialog(database, unitType, fields, parentWidget() ? parentWidget() : this);
}

// The returned display belongs to m_transfer and is valid only until the next call, with either
// argument, or until this window is destroyed.
FortschrittsanzeigeInterface* CHandheldControlWindow::showTransferProgress(bool show) {
    // Resetting first removes the old display before a new one is built; a plain assignment would
    // build the new one while the old still stood.
    m_transfer.reset();
    if (!show) return nullptr;
    m_transfer = m_paramUtility ? makeUtilityTransfer(m_paramUtility.data())
                                : makeTransferWindow(parentWidget() ? parentWidget() : this);
    return m_transfer->display();
}

void CHandheldControlWindow::showParamUtility(bool show) {
    if (!show) {
        // Called from inside the utility's button handler: the window goes once that returns.
        if (m_paramUtility) m_paramUtility->deleteLater();
        // Cleared at once although the old window lives until the event loop deletes it, so
        // showing the utility again in between builds a new one instead of reusing a dying one.
        m_paramUtility = nullptr;
        return;
    }
    if (!m_paramUtility) {
        m_paramUtility = new CParamUtility([this](int command) {
            if (page()) (void)page()->onCommand(command);
        }, parentWidget() ? parentWidget() : this);
    }
    m_paramUtility->show();
    m_paramUtility->raise();
}

std::string CHandheldControlWindow::askDumpFile(bool forSaving) {
    const QString title = uiText(33565);
    const QString filter = uiFileFilter(33567);
    QWidget* owner = parentWidget() ? parentWidget() : this;
    QString file = forSaving ? QFileDialog::getSaveFileName(owner, title, QString(), filter)
                             : QFileDialog::getOpenFileName(owner, title, QString(), filter);
    // A cancelled dialog gives an empty string, which stays empty and so tells the caller that
    // nothing was chosen. When saving, a path without a dot gets the suffix: C:/data/dump becomes
    // C:/data/dump.bin.
    if (forSaving && !file.isEmpty() && !file.contains('.')) file += ".bin";
    return file.toStdString();
}

void CHandheldControlWindow::closeEvent(QCloseEvent* event) {
    // Refusing the event keeps Qt from hiding the window itself; the panel's closeConnection
    // decides what happens, as it does for the close button.
    event->ignore();
    (void)m_panel->closeConnection();
}

void CHandheldControlWindow::keyPressEvent(QKeyEvent* event) {
    CHandheldPage* p = page();
    // Until the handheld is identified F5 and F6 do nothing.
    const bool ready = p && p->isConnected();
    if (event->key() == Qt::Key_F5) {
        if (ready) m_panel->startMeasurement(1);
    } else if (event->key() == Qt::Key_F6) {
        if (ready) m_panel->stopMeasurement();
    } else {
        // Other keys keep their normal dialog handling. F5 and F6 are consumed even when the
        // handheld is not ready.
        QDialog::keyPressEvent(event);
    }
}

CHandheldControl::Window makeHandheldControlWindow(QWidget* parent, CHandheldControl& panel) {
    auto* window = new CHandheldControlWindow(parent, &panel);
    return {makeDeviceWindow(window), window};
}
