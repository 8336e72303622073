/*
 * Turns placeholder buttons of the main frame's tool bars into check boxes, a status text with a
 * progress bar and a connection button, and keeps them in step with the device. The constructors
 * find the actions by the command id in their data and replace them or take them off the bar.
 * Panels with a device service read the active device again in activeDeviceChanged, while the
 * connection panel is fed state codes and animates the search with its own timer. Clicks on the
 * check boxes leave through the run callback given to the constructor.
 */
#include "shell/ShellToolbars.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolBar>
#include <QWidget>
#include <climits>
#include <tuple>

#include "platform/ui/Guard.h"
#include "shell/ShellImages.h"
#include "shell/ShellText.h"

namespace {

constexpr std::uint32_t StrActivity = 33460;
constexpr std::uint32_t StrComment = 33632;
constexpr std::uint32_t StrTransmission = 33529;
constexpr std::uint32_t StrCleaning = 33530;
constexpr std::uint32_t StrUnconnected = 90008;
constexpr std::uint32_t StrConnected = 90009;
constexpr std::uint32_t StrSearching = 90010;

// An action without a numeric id reads as 0, so it matches only a search for 0. The result is null
// when the bar lacks the id, and callers have to check it.
QAction* actionOf(QToolBar& bar, platform::CommandId id) {
    for (QAction* a : bar.actions()) {
        if (a->data().toULongLong() == id) return a;
    }
    return nullptr;
}

// Only the first character counts: "1" is on, while "", "0" and "01" are off.
bool checkedOption(const std::string& value) { return !value.empty() && value[0] != '0'; }

QString text(std::uint32_t id) { return QString::fromStdString(shellText(id)); }

struct CheckBoxSpec {
    platform::CommandId id;
    std::uint32_t textId;
};

// Two check boxes, one over the other, in place of the placeholder button 33369, checked at
// first; a click runs the box's command.
std::pair<QCheckBox*, QCheckBox*> checkBoxesOver(QToolBar& bar, CheckBoxSpec upper, CheckBoxSpec lower,
                                                 std::function<void(platform::CommandId)> run) {
    auto* box = new QWidget(&bar);
    box->setAutoFillBackground(true);
    QPalette white = box->palette();
    white.setColor(QPalette::Window, Qt::white);
    box->setPalette(white);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    QCheckBox* made[2] = {nullptr, nullptr};
    int i = 0;
    for (const CheckBoxSpec& spec : {upper, lower}) {
        auto* c = new QCheckBox(text(spec.textId), box);
        c->setObjectName(QString::number(spec.id));
        c->setChecked(true);
        layout->addWidget(c);
        // The id is copied because spec ends with the loop. The signal is clicked and not toggled,
        // since setChecked emits toggled too and taking over a device's options would then run the
        // commands.
        QObject::connect(c, &QCheckBox::clicked, box, [run, id = spec.id](bool) {
            platform::guarded([&] {
                if (run) run(id);
            });
        });
        made[i++] = c;
    }
    QAction* placeholder = actionOf(bar, 33369);
    if (placeholder) {
        // The placeholder marks the position, so the box goes in before it and only then does the
        // placeholder leave.
        bar.insertWidget(placeholder, box);
        bar.removeAction(placeholder);
    } else {
        bar.addWidget(box);
    }
    return {made[0], made[1]};
}

}  // namespace

void setToolBarImages(QToolBar& bar, QSize imageSize, const std::function<std::string(platform::CommandId)>& text) {
    bar.setIconSize(imageSize);
    bool any = false;
    for (QAction* a : bar.actions()) {
        const auto id = static_cast<platform::CommandId>(a->data().toULongLong());
        if (id == 0 || !shellimages::hasImage(id)) continue;
        // The ampersand marks the shortcut letter in a menu text and would show up in the tool
        // tip: "&Print" becomes "Print".
        QString caption = QString::fromStdString(text ? text(id) : std::string()).remove('&').trimmed();
        // An icon set earlier is kept; only the tool tip is renewed.
        if (a->icon().isNull()) a->setIcon(shellimages::icon(id, caption));
        if (!caption.isEmpty()) a->setToolTip(caption);
        any = true;
    }
    if (any) bar.setToolButtonStyle(Qt::ToolButtonIconOnly);
}


CMModeToolbar::CMModeToolbar(QToolBar& bar, std::function<void(platform::CommandId)> run) {
    std::tie(m_comment, m_activity) =
        checkBoxesOver(bar, {1827, StrComment}, {1853, StrActivity}, std::move(run));
}

// Leaves the observers so that the service keeps no pointer to a destroyed panel. The service must
// therefore still exist here, or have been replaced by null before.
CActiveDevicePanel::~CActiveDevicePanel() { setActiveDeviceService(nullptr); }

void CActiveDevicePanel::setActiveDeviceService(CActiveDeviceInterface* service) {
    if (m_service) m_service->removeActiveDeviceObserver(this);
    m_service = service;
    if (m_service) m_service->addActiveDeviceObserver(this);
}

CZynMFCOnlineDeviceInterface* CActiveDevicePanel::activeDevice() const {
    return m_service ? m_service->getActiveDevice() : nullptr;
}

void CMModeToolbar::activeDeviceChanged() {
    CZynMFCOnlineDeviceInterface* device = activeDevice();
    if (!device) return;
    // A device without options shows both unchecked.
    DeviceOptionsRole* options = device->optionsRole();
    auto option = [options](const char* name) { return options ? options->getOption(name) : std::string(); };
    m_comment->setChecked(checkedOption(option("commentonmstart")));
    m_activity->setChecked(checkedOption(option("activity")));
}

CBatchToolbar::CBatchToolbar(QToolBar& bar, std::function<void(platform::CommandId)> run) : m_bar(bar) {
    std::tie(m_transmission, m_cleaning) =
        checkBoxesOver(bar, {33529, StrTransmission}, {33530, StrCleaning}, std::move(run));
    // The eight slots stand for 33517 to 33524; an id the bar lacks leaves null in its slot, which
    // showOptionButtons skips.
    for (std::size_t i = 0; i < m_options.size(); ++i) m_options[i] = actionOf(bar, 33517 + static_cast<platform::CommandId>(i));
    // m_count starts at 1, so the first option button shows until a device reports another
    // variant.
    showOptionButtons();
}

void CBatchToolbar::activeDeviceChanged() {
    CZynMFCOnlineDeviceInterface* device = activeDevice();
    if (!device) return;
    const int count = device->getDeviceVariant();
    if (count == m_count) return;
    m_count = count;
    showOptionButtons();
}

void CBatchToolbar::showOptionButtons() {
    // The option buttons stand at the end of the panel: 33517 up to 33516 + count.
    for (QAction* a : m_options) {
        // removeAction only takes the action off the bar and does not delete it, so the pointers
        // in m_options stay usable for adding it again.
        if (a) m_bar.removeAction(a);
    }
    // With all of them removed first, the buttons return in id order. A variant of 3 shows 33517
    // to 33519, 0 or less shows none, and more than 8 is held to the eight slots.
    for (int i = 0; i < static_cast<int>(m_options.size()) && i < m_count; ++i) {
        if (m_options[static_cast<std::size_t>(i)]) m_bar.addAction(m_options[static_cast<std::size_t>(i)]);
    }
}

bool CBatchToolbar::getFirstOption() { return m_transmission && !m_transmission->isChecked(); }

bool CBatchToolbar::getSecondOption() { return m_cleaning && !m_cleaning->isChecked(); }

CMNDToolbar::CMNDToolbar(QToolBar& bar) {
    QAction* first = actionOf(bar, 33358);
    QAction* second = actionOf(bar, 33359);
    // Without both placeholders the bar stays as it is, and m_text and m_progress stay null; the
    // setters check for that.
    if (!first || !second) return;
    const QSize image = bar.iconSize();
    auto* box = new QWidget(&bar);
    box->setAutoFillBackground(true);
    QPalette white = box->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    box->setPalette(white);
    // The box takes the room of the two buttons it replaces: with icons of 32 by 32 it is 64 wide
    // and 32 high.
    box->setFixedSize(2 * image.width(), image.height());
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(2);
    m_text = new QLabel(box);
    m_text->setObjectName("65535");
    m_text->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(box);
    m_progress->setObjectName("33358");
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setPalette(white);
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
    bar.insertWidget(first, box);
    bar.removeAction(first);
    bar.removeAction(second);
}

void CMNDToolbar::setRange(unsigned upper, int lower) {
    // An upper bound beyond INT_MAX does not fit the int that Qt takes, so it is cut first:
    // 4294967295 becomes 2147483647.
    if (m_progress) m_progress->setRange(lower, static_cast<int>(std::min<unsigned>(upper, INT_MAX)));
}

void CMNDToolbar::setPos(int pos) {
    if (m_progress) m_progress->setValue(pos);
}

void CMNDToolbar::setText(const std::string& text) {
    // A repeated text does not touch the label; m_lastText starts empty, as the label does.
    if (!m_text || text == m_lastText) return;
    m_text->setText(QString::fromStdString(text));
    m_lastText = text;
}

bool CConnectionStateCycle::onConnectionState(int code) {
    // Code 1 starts the search only from a resting state; repeated during the search it leaves the
    // animation where it is, so 33506 stays 33506. Codes other than 0, 1 and 2 change nothing.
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
    // The pictures run from 33504 to 33509 and start over, six steps or about 660 ms a round.
    m_state = m_state == SearchLast ? SearchFirst : m_state + 1;
    return true;
}

CDeviceSearchToolbar::CDeviceSearchToolbar(QToolBar& bar) : m_bar(bar) {
    // The loop runs over the list that actions() returned by value, so taking actions off the bar
    // does not disturb it. Button 33502 stays, and show() relabels it for each state.
    for (QAction* a : bar.actions()) {
        const auto id = a->data().toULongLong();
        if (id > CConnectionStateCycle::Unconnected && id <= 33511) bar.removeAction(a);
    }
    bar.setIconSize(shellimages::kSmall);
    bar.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_timer = new QTimer(&bar);
    m_timer->setObjectName("256");
    m_timer->setInterval(110);
    // The connection ends with the bar, not with this panel. As the lambda uses this, the panel
    // has to exist as long as the bar's timer runs.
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
    const platform::CommandId state = m_cycle.state();
    QString text;
    if (state == CConnectionStateCycle::Unconnected) {
        text = QString::fromStdString(shellText(StrUnconnected));
    } else if (state == CConnectionStateCycle::Connected) {
        text = QString::fromStdString(shellText(StrConnected));
    } else {
        text = QString::fromStdString(shellText(StrSearching));
    }
    button->setText(text);
    // The state's own id picks the picture, so the search states share one text but differ in
    // their image.
    button->setIcon(QIcon(shellimages::image(state, shellimages::kSmall)));
}
