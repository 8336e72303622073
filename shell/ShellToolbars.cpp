#include "shell/ShellToolbars.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolBar>
#include <QWidget>

#include "platform/ui/Guard.h"
#include "shell/ShellText.h"

namespace {

constexpr std::uint32_t StrActivity = 33460;
constexpr std::uint32_t StrComment = 33632;
constexpr std::uint32_t StrUnconnected = 90008;
constexpr std::uint32_t StrConnected = 90009;
constexpr std::uint32_t StrSearching = 90010;

QAction* actionOf(QToolBar& bar, platform::CommandId id) {
    for (QAction* a : bar.actions()) {
        if (a->data().toULongLong() == id) return a;
    }
    return nullptr;
}

bool checkedOption(const std::string& value) { return !value.empty() && value[0] != '0'; }

}  // namespace

CMModeToolbar::CMModeToolbar(QToolBar& bar, std::function<void(platform::CommandId)> run) {
    auto* box = new QWidget(&bar);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    m_comment = new QCheckBox(QString::fromStdString(shellText(StrComment)), box);
    m_comment->setObjectName("1827");
    m_activity = new QCheckBox(QString::fromStdString(shellText(StrActivity)), box);
    m_activity->setObjectName("1853");
    for (QCheckBox* c : {m_comment, m_activity}) {
        c->setChecked(true);
        layout->addWidget(c);
        const platform::CommandId id = c == m_comment ? 1827 : 1853;
        QObject::connect(c, &QCheckBox::clicked, box, [run, id](bool) {
            platform::guarded([&] {
                if (run) run(id);
            });
        });
    }
    QAction* placeholder = actionOf(bar, 33369);
    if (placeholder) {
        bar.insertWidget(placeholder, box);
        bar.removeAction(placeholder);
    } else {
        bar.addWidget(box);
    }
}

CMModeToolbar::~CMModeToolbar() { setActiveDeviceInterface(nullptr); }

void CMModeToolbar::setActiveDeviceInterface(CActiveDeviceInterface* service) {
    if (m_service) m_service->removeActiveDeviceObserver(this);
    m_service = service;
    if (m_service) m_service->addActiveDeviceObserver(this);
}

void CMModeToolbar::activeDeviceChanged() {
    CZynMFCOnlineDeviceInterface* device = m_service ? m_service->getActiveDevice() : nullptr;
    if (!device) return;
    m_comment->setChecked(checkedOption(device->getOption("commentonmstart")));
    m_activity->setChecked(checkedOption(device->getOption("activity")));
}

bool CConnectionStateCycle::onConnectionState(int code) {
    platform::CommandId next = m_state;
    if (code == 0) {
        next = Unconnected;
    } else if (code == 2) {
        next = Connected;
    } else if (code == 1 && (m_state == Unconnected || m_state == Connected)) {
        next = SearchFirst;
    }
    const bool changed = next != m_state;
    m_state = next;
    return changed;
}

bool CConnectionStateCycle::tick() {
    if (m_state < SearchFirst || m_state > SearchLast) return false;
    m_state = m_state == SearchLast ? SearchFirst : m_state + 1;
    return true;
}

CDeviceSearchToolbar::CDeviceSearchToolbar(QToolBar& bar) : m_bar(bar) {
    for (QAction* a : bar.actions()) {
        const auto id = a->data().toULongLong();
        if (id > CConnectionStateCycle::Unconnected && id <= 33511) bar.removeAction(a);
    }
    m_timer = new QTimer(&bar);
    m_timer->setObjectName("256");
    m_timer->setInterval(110);
    QObject::connect(m_timer, &QTimer::timeout, &bar, [this] {
        // The animation pauses while the mouse is over the button.
        if (m_bar.underMouse()) return;
        if (m_cycle.tick()) show();
    });
    m_timer->start();
    show();
}

void CDeviceSearchToolbar::onConnectionState(int code) {
    if (m_cycle.onConnectionState(code)) show();
}

void CDeviceSearchToolbar::show() {
    QAction* button = actionOf(m_bar, CConnectionStateCycle::Unconnected);
    if (!button) return;
    static const char* const frames[] = {"|", "/", "-", "\\", "|", "/"};
    const platform::CommandId state = m_cycle.state();
    QString text;
    if (state == CConnectionStateCycle::Unconnected) {
        text = QString::fromStdString(shellText(StrUnconnected));
    } else if (state == CConnectionStateCycle::Connected) {
        text = QString::fromStdString(shellText(StrConnected));
    } else {
        text = QString::fromStdString(shellText(StrSearching)) + " " + frames[state - CConnectionStateCycle::SearchFirst];
    }
    button->setText(text);
}
