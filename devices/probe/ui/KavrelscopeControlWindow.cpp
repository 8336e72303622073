#include "devices/probe/ui/KavrelscopeControlWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DBCommon/YXOLiteException.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MdiFrame.h"
#include "services/ZynLanguageFormatter.h"

namespace {

constexpr std::uint32_t kCommandText = 100000;
constexpr std::uint32_t kStatusMeasuring = 40111;
constexpr platform::CommandId kHideDeviceControl = 104;

QString q(const std::string& s) { return QString::fromStdString(s); }

QPushButton* button(QWidget* parent, int id) {
    auto* b = new QPushButton(q(CKavrelscopeControlWindow::text(kCommandText + id)), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

std::string CKavrelscopeControlWindow::text(std::uint32_t id) {
    try {
        return ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        return "#" + std::to_string(id);
    }
}

CKavrelscopeControlWindow::CKavrelscopeControlWindow(QWidget* parent, unsigned captionId, int)
    : QDialog(parent), m_captionId(captionId) {
    setObjectName(QString::number(captionId));
    setWindowTitle(q(text(captionId)));
    m_status = new QLabel(this);
    m_status->setObjectName("1804");
    m_port = new QLabel(this);
    m_port->setObjectName("1811");
    m_results = new QLabel(this);
    m_results->setObjectName("1031");
    m_search = button(this, 1812);
    m_start = button(this, 1791);
    m_stop = button(this, 1130);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_search);
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_port);
    layout->addWidget(m_results);
    layout->addLayout(buttons);
    connect(m_search, &QPushButton::clicked, this, [this] { run(onSearchDevice); });
    connect(m_start, &QPushButton::clicked, this, [this] { run(onStart); });
    connect(m_stop, &QPushButton::clicked, this, [this] { run(onStop); });
}

void CKavrelscopeControlWindow::run(const std::function<void()>& action) {
    if (action) platform::guarded(action);
}

void CKavrelscopeControlWindow::showState(const std::string& unitName, const std::string& port,
                                          const std::string& status, bool busy, std::size_t resultLines) {
    std::string title = text(m_captionId);
    if (!unitName.empty()) title += " [" + unitName + "]";
    setWindowTitle(q(title));
    m_status->setText(q(busy ? text(kStatusMeasuring) : status));
    m_port->setText(q(port));
    m_results->setText(busy ? QString::number(resultLines) : QString());
    m_search->setEnabled(!busy);
    m_start->setEnabled(!busy);
    m_stop->setEnabled(busy);
}

void CKavrelscopeControlWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (auto* frame = dynamic_cast<platform::MdiFrameWindow*>(parentWidget())) {
        frame->postCommand(kHideDeviceControl);
    } else {
        hide();
    }
}

void CKavrelscopeControlWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) return run(onStart);
    if (event->key() == Qt::Key_F6) return run(onStop);
    QDialog::keyPressEvent(event);
}
