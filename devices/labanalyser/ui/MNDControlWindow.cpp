#include "devices/labanalyser/ui/MNDControlWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "comments/ui/CommentEditDlg.h"
#include "devices/frame/DeviceLink.h"
#include "devices/labanalyser/MNDControl.h"

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

MNDControlWindow::MNDControlWindow(QWidget* parent, unsigned captionId, MNDControl* control)
    : QDialog(parent), m_control(control) {
    setObjectName(QString::number(captionId));
    setWindowTitle(control->link().unitType() == "nqu" ? tr("Nequira") : tr("Mendalor"));
    auto* layout = new QVBoxLayout(this);

    auto* connection = new QGroupBox(tr("Connection"), this);
    auto* c = new QGridLayout(connection);
    m_port = new QComboBox(connection);
    m_port->setObjectName("1012");
    m_port->setEditable(true);
    c->addWidget(m_port, 0, 0);
    auto* connect = new QPushButton(tr("Connect"), connection);
    connect->setObjectName("1812");
    c->addWidget(connect, 0, 1);
    auto* demo = new QPushButton(tr("DEMO mode"), connection);
    demo->setObjectName(QString::number(MNDControl::kDemoMode));
    c->addWidget(demo, 0, 2);
    m_status = new QLabel(connection);
    m_status->setObjectName("1804");
    c->addWidget(m_status, 1, 0, 1, 3);
    layout->addWidget(connection);
    QObject::connect(connect, &QPushButton::clicked, this, [this] {
        const std::string port = m_port->currentText().trimmed().toStdString();
        if (!port.empty()) (void)m_control->open(port == "DEMO" ? MNDControl::kDemoConnection : port);
    });
    QObject::connect(demo, &QPushButton::clicked, this, [this] { (void)m_control->performDeviceAction(MNDControl::kDemoMode); });

    auto* measurement = new QGroupBox(tr("Measurement"), this);
    auto* m = new QGridLayout(measurement);
    auto* start = new QPushButton(tr("Start"), measurement);
    start->setObjectName(QString::number(MNDMainPage::StartMeasurementCmd));
    auto* stop = new QPushButton(tr("Stop"), measurement);
    stop->setObjectName(QString::number(MNDMainPage::StopMeasurementCmd));
    m->addWidget(start, 0, 0);
    m->addWidget(stop, 0, 1);
    QObject::connect(start, &QPushButton::clicked, this, [this] { m_control->startMeasurement(1); });
    QObject::connect(stop, &QPushButton::clicked, this, [this] { m_control->stopMeasurement(); });
    m_phase = new QLabel(measurement);
    m_phase->setObjectName("1806");
    m->addWidget(m_phase, 1, 0);
    m_progress = new QProgressBar(measurement);
    m_progress->setObjectName("1805");
    m_progress->setRange(0, 100);
    m->addWidget(m_progress, 1, 1);
    int row = 2;
    for (auto [id, text] : {std::pair{int(MNDMainPage::Activity), tr("Activity measurement")},
                            std::pair{int(MNDMainPage::Continuous), tr("Continuous measurement")},
                            std::pair{int(MNDMainPage::CommentOnStart), tr("Edit comment before measurement")}}) {
        auto* box = new QCheckBox(text, measurement);
        box->setObjectName(QString::number(id));
        m->addWidget(box, row++, 0, 1, 2);
        m_options[id] = box;
        QObject::connect(box, &QCheckBox::clicked, this, [this, id = id] {
            if (MNDMainPage* page = m_control->getMainPage()) (void)page->toggleOption(id);
        });
    }
    m_stored = new QLabel(measurement);
    m_stored->setObjectName("1807");
    m->addWidget(m_stored, row++, 0, 1, 2);
    m_message = new QLabel(measurement);
    m_message->setObjectName("1808");
    m_message->setWordWrap(true);
    m->addWidget(m_message, row, 0, 1, 2);
    layout->addWidget(measurement);

    m_port->addItem("DEMO");
    if (const auto* ports = m_control->getPortList(false)) {
        for (const std::string& p : *ports) m_port->addItem(q(p));
    }
    hide();
}

MNDControlWindow::~MNDControlWindow() = default;

void MNDControlWindow::updateFromModel() {
    MNDMainPage* page = m_control->getMainPage();
    if (!page) return;
    const std::string port = page->portName();
    if (!m_port->hasFocus() && !port.empty() && m_port->currentText().toStdString() != port) m_port->setEditText(q(port));
    m_status->setText(q(page->statusText()));
    m_phase->setText(q(page->phaseText()));
    m_progress->setValue(page->phaseProgress());
    m_options[MNDMainPage::Activity]->setChecked(page->activity());
    m_options[MNDMainPage::Continuous]->setChecked(page->continuous());
    m_options[MNDMainPage::CommentOnStart]->setChecked(page->commentOnStart());
    m_stored->setText(tr("Measurements stored: %1").arg(page->measurementsStored()));
    m_message->setText(q(page->lastMessage()));
}

bool MNDControlWindow::runCommentDialog(DBConnection* database, const std::string& unitType,
                                        std::vector<CommentEntry>& fields) {
    fields.clear();
    KommentarListe list;
    if (!runMeasurementCommentEntry(database, unitType, parentWidget() ? parentWidget() : this, list)) return false;
    for (const KommentarFeld& f : list.fields) fields.push_back({f.name, f.flagged, f.value});
    return true;
}

void MNDControlWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    (void)m_control->closeConnection();
}

void MNDControlWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        m_control->startMeasurement(1);
    } else if (event->key() == Qt::Key_F6) {
        m_control->stopMeasurement();
    } else {
        QDialog::keyPressEvent(event);
    }
}

MNDControl::Window makeMNDControlWindow(QWidget* parent, unsigned captionId, MNDControl& control) {
    auto* window = new MNDControlWindow(parent, captionId, &control);
    return {window, window};
}
