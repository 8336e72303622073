/*
 * Puts a status label and a progress bar into an existing tool bar and shows one of three stop
 * actions there. Progress arrives through the callback set on m_progress, which ends in refresh();
 * the run mode arrives through activeDeviceChanged(), which ends in showStopButton(). Both paths
 * cope with widgets or actions that the bar did not provide for.
 */
#include "fishtank/ui/JXToolbar.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "fishtank/JXMonitor.h"

namespace {

// Indexed by showStopButton(): entries 1 and 2 belong to button modes 1 and 2, entry 0 to every
// other mode.
constexpr quint64 kStop[] = {33641, 33642, 33643};
constexpr quint64 kPlaceholder = 33637;
constexpr quint64 kPlaceholder2 = 33638;

QAction* actionOf(QToolBar& bar, quint64 id) {
    for (QAction* a : bar.actions()) {
        if (a->data().toULongLong() == id) return a;
    }
    return nullptr;
}

}  // namespace

ProgressButton::ProgressButton(QWidget* parent) : QPushButton(parent) {
    setObjectName("33637");
    setEnabled(false);
    setMinimumSize(120, 12);
}

// Only the upper end is limited, since paintEvent() takes a negative marker as none: 130 becomes
// 100, -1 stays -1.
void ProgressButton::setProgress(int n) { m_marker = std::min(n, 100); }

void ProgressButton::setSecondaryProgress(int n) { m_bar = std::clamp(n, 0, 100); }

void ProgressButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, Qt::white);
    const int w = r.width();
    // The bar is rounded to the nearest pixel, the marker below is rounded down: at width 120 and
    // 33 percent, 39.6 gives a bar of 40 pixels and a marker at 39.
    painter.fillRect(QRect(r.left(), r.top(), static_cast<int>(std::floor(w * m_bar / 100.0 + 0.5)), r.height()),
                     QColor(255, 0, 0));
    if (m_marker >= 0) {
        const int x = r.left() + static_cast<int>(std::floor(w * m_marker / 100.0));
        painter.setPen(Qt::black);
        painter.drawLine(x, r.top(), x, r.bottom());
        painter.drawLine(x + 1, r.top(), x + 1, r.bottom());
    }
}

JXToolbar::JXToolbar(QToolBar& bar) : QObject(&bar), m_bar(bar) {
    setObjectName("JXToolbar");
    QAction* first = actionOf(bar, kPlaceholder);
    QAction* second = actionOf(bar, kPlaceholder2);
    // Without both placeholders m_status and m_button stay null and refresh() skips them; the stop
    // actions work all the same.
    if (first && second) {
        auto* area = new QWidget(&bar);
        auto* layout = new QVBoxLayout(area);
        layout->setContentsMargins(2, 1, 2, 1);
        layout->setSpacing(1);
        m_status = new QLabel(area);
        m_status->setAlignment(Qt::AlignCenter);
        m_status->setAutoFillBackground(true);
        QPalette palette = m_status->palette();
        palette.setColor(QPalette::Window, Qt::white);
        m_status->setPalette(palette);
        m_button = new ProgressButton(area);
        layout->addWidget(m_status);
        layout->addWidget(m_button);
        area->setMinimumWidth(140);
        bar.insertSeparator(first);
        bar.insertWidget(first, area);
        first->setVisible(false);
        second->setVisible(false);
    }
    m_progress.setChanged([this] { refresh(); });
    showStopButton();
}

JXToolbar::~JXToolbar() { setActiveDeviceInterface(nullptr); }

JXToolbar* JXToolbar::of(QToolBar* bar) { return bar ? bar->findChild<JXToolbar*>("JXToolbar", Qt::FindDirectChildrenOnly) : nullptr; }

// Leaves the old service before joining the new one, so at most one registration is held; null
// only detaches, as in the destructor.
void JXToolbar::setActiveDeviceInterface(CActiveDeviceInterface* active) {
    if (m_active) m_active->removeActiveDeviceObserver(this);
    m_active = active;
    if (m_active) m_active->addActiveDeviceObserver(this);
}

void JXToolbar::activeDeviceChanged() {
    if (!m_active) return;
    CZynMFCOnlineDeviceInterface* device = m_active->getActiveDevice();
    if (!device) return;
    auto* monitor = dynamic_cast<JXDeviceInterface*>(device);
    // A device of another kind gives -1, which shows the first stop action; with no device at all
    // the last mode stays.
    const int mode = monitor ? monitor->getToolbarButtonMode() : -1;
    if (mode == m_buttonMode) return;
    m_buttonMode = mode;
    showStopButton();
}

void JXToolbar::showStopButton() {
    const int keep = m_buttonMode == 1 ? 1 : m_buttonMode == 2 ? 2 : 0;
    for (int i = 0; i < 3; ++i) {
        if (QAction* a = actionOf(m_bar, kStop[i])) a->setVisible(i == keep);
    }
}

void JXToolbar::refresh() {
    if (m_status) m_status->setText(QString::fromStdString(m_progress.statusText()));
    if (m_button) {
        m_button->setProgress(m_progress.marker());
        m_button->setSecondaryProgress(m_progress.bar());
        m_button->update();
    }
}
