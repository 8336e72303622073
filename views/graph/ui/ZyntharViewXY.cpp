/*
 * Shows the render thread's pictures in a widget and turns mouse input, menus and commands into
 * calls on the view model. onUpdate() sets up the data path: it sizes and starts the thread,
 * fetches the model and the view definition from the host and has the view model hand over a
 * snapshot. A finished picture is announced through an event descriptor, which leads to a repaint
 * in the window's own thread. Menu choices go through runCommand() to the handlers registered in
 * the constructor.
 */
#include "views/graph/ui/ZyntharViewXY.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRubberBand>
#include <QSocketNotifier>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "DBCommon/YXOLiteException.h"
#include "platform/MessageBox.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MdiFrame.h"
#include "services/ZynLanguageFormatter.h"
#include "views/graph/AxisScaling.h"
#include "views/graph/ui/ScaleAxisPropSheet.h"

namespace graph {
namespace {

std::string text(std::uint32_t id) { return ZynLanguageFormatter::getInstance()->getString(id); }

}  // namespace

CZyntharViewXY::CZyntharViewXY(XYViewHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_render(text(str::SelectedRange)) {
    // Move events must arrive without a pressed button too, so that the read-out follows the
    // mouse.
    setMouseTracking(true);
    // Qt then does not erase the background before a paint, which means paintEvent() has to cover
    // the whole exposed region.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The right button arrives as a plain press, where mousePressEvent() opens the menu; event()
    // takes the requests made without the mouse.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The thread's "picture ready" crosses through a file descriptor, so nothing of the
    // window is touched on the render thread.
    m_invalidateFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_invalidateFd >= 0) {
        m_invalidated = new QSocketNotifier(m_invalidateFd, QSocketNotifier::Read, this);
        QObject::connect(m_invalidated, &QSocketNotifier::activated, this, [this] {
            // Reading returns the sum of all writes and sets the counter back to 0, so three
            // pictures finished before the window gets here cause one update.
            std::uint64_t count = 0;
            // Only the part of the picture that changed is painted again.
            if (::read(m_invalidateFd, &count, sizeof count) == sizeof count) update(m_render.takeChanged());
        });
        // The callback runs on the render thread and captures just the descriptor, not the window.
        m_render.setInvalidate([fd = m_invalidateFd] {
            const std::uint64_t one = 1;
            (void)!::write(fd, &one, sizeof one);
        });
    }
    m_renewTimer.setSingleShot(true);
    m_renewTimer.setInterval(200);
    // The command is queued, so it runs from the event loop after the timer's own handler has
    // returned.
    QObject::connect(&m_renewTimer, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(this, [this] { platform::guarded([&] { runCommand(cmd::Renew); }); },
                                  Qt::QueuedConnection);
    });

    onCommand(cmd::ZoomTimeIn, [this](platform::CommandId) { m_model.zoomTime(true); });
    onCommand(cmd::ZoomTimeOut, [this](platform::CommandId) { m_model.zoomTime(false); });
    onUpdateRange(cmd::ZoomTimeIn, cmd::ZoomTimeOut, [this](platform::CommandState& s) { s.enable(m_model.canZoomTime()); });
    onCommand(cmd::ScaleAxes, [this](platform::CommandId) { scaleAxes(); });
    onCommand(cmd::AutoscaleY, [this](platform::CommandId) { m_model.toggleAutoscaleY(); });
    // Named with its class because the onUpdate() of this view hides the one of CommandTarget.
    CommandTarget::onUpdate(cmd::AutoscaleY, [this](platform::CommandState& s) { s.setCheck(m_model.autoscaleY()); });
    onCommand(cmd::RubberBandX, [this](platform::CommandId) { m_model.applyRubberBand(true, false); });
    onCommand(cmd::RubberBandY, [this](platform::CommandId) { m_model.applyRubberBand(false, true); });
    onCommand(cmd::RubberBandXY, [this](platform::CommandId) { m_model.applyRubberBand(true, true); });
    // Without a known cursor time or without rows historyTime() is empty and the command does
    // nothing.
    onCommand(cmd::ParameterHistory, [this](platform::CommandId) {
        if (auto time = m_model.historyTime()) m_host.showParametersHistoryAt(*time);
    });
    onCommand(cmd::DefaultScaling, [this](platform::CommandId) { m_model.defaultScaling(); });
    CommandTarget::onUpdate(cmd::DefaultScaling, [this](platform::CommandState& s) { s.enable(m_model.canRestoreScaling()); });
    onCommand(cmd::GraphicSettings, [this](platform::CommandId) {
        if (m_viewDef) m_host.editGraphicSettings(*m_viewDef);
    });
    onCommand(cmd::Copy, [this](platform::CommandId) { copyToClipboard(); });
    onCommand(cmd::Renew, [this](platform::CommandId) { renew(); });
}

// The order matters. The thread stops first, since its callback writes to the descriptor. The view
// model then lets go of the view definition and the saved state before the members are destroyed.
// The notifier is deleted before the descriptor is closed, so it never watches a closed one, whose
// number the system may give out again.
CZyntharViewXY::~CZyntharViewXY() {
    m_render.stop();
    m_model.setViewDef(nullptr);
    m_model.dropSavedState();
    delete m_invalidated;
    if (m_invalidateFd >= 0) ::close(m_invalidateFd);
}

// The name is remembered once it is not empty; until then each call asks the host again.
std::string CZyntharViewXY::getViewDescriptionName() {
    if (m_descriptionName.empty()) m_descriptionName = m_host.takeDescriptionName();
    return m_descriptionName;
}

void CZyntharViewXY::onUpdate(int hintCode, const std::string& hintText) {
    m_width = width();
    m_height = height();
    m_render.setSize(m_width, m_height);
    if (!m_render.isRunning()) {
        // Taken at the first update even when there is no model yet, because the host prepares the
        // name for the view being created.
        getViewDescriptionName();
        m_render.start();
    }
    GraphModelInterface* model = m_host.documentModel();
    if (!model) return;
    // A view stays with the unit type it first showed.
    const std::string unitType = model->getUnitTypeOfUnit("");
    if (!m_unitType.empty() && m_unitType != unitType) return;
    m_unitType = unitType;
    // Compared before m_unitName is overwritten below. For another unit the old scaling is no
    // longer the default, and ensureSavedState() saves a new one at the end of this update.
    if (!m_unitName.empty() && m_unitName != model->getUnitName()) m_model.dropSavedState();
    m_unitType = model->getUnitType();
    m_unitName = model->getUnitName();
    m_model.setDocumentModel(model);

    const std::string name = getViewDescriptionName();
    // Code 1 with this view's description name, or "*" for all, discards the view definition, and
    // a new one is created below. Other updates keep it and apply the description again.
    if (hintCode == 1 && (hintText == "*" || hintText == name)) {
        // The view model and the saved state hold plain pointers to the view definition, so both
        // let go before it is deleted. Setting null also drops the last snapshot, even if the new
        // definition should land at the same address.
        m_model.setViewDef(nullptr);
        m_model.dropSavedState();
        m_viewDef.reset();
    }
    if (m_viewDef) {
        m_host.applyDescription(*m_viewDef, name);
    } else {
        m_viewDef = m_host.createViewDef(name);
        m_model.dropSavedState();
    }
    m_model.setViewDef(m_viewDef.get());
    // Comes after setViewDef(), whose definition it saves, and after the description was applied,
    // so the saved scaling is the one the user starts from.
    m_model.ensureSavedState();
    m_model.handOverSnapshot();
}

void CZyntharViewXY::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    m_render.paint(p, rect().topLeft(), event->region());
}

void CZyntharViewXY::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    platform::guarded([&] { onSize(event->size().width(), event->size().height()); });
}

// A zero width or height leaves the thread at its last size. A size that onUpdate() has already
// passed on does not restart it.
void CZyntharViewXY::onSize(int w, int h) {
    if (w == 0 || h == 0) return;
    if (w == m_width && h == m_height) return;
    m_width = w;
    m_height = h;
    m_render.stop();
    m_render.setSize(w, h);
    m_render.start();
    // A burst of size changes renders once, a moment after the first.
    if (!m_resizePending) {
        // Changes at 0, 50 and 150 ms lead to one renew() at 200 ms; a further one at 230 ms
        // starts the timer again.
        m_resizePending = true;
        if (!m_renewTimer.isActive()) m_renewTimer.start();
    }
}

// Clearing the flag lets the next size change start the timer again.
void CZyntharViewXY::renew() {
    m_resizePending = false;
    m_model.handOverSnapshot();
}

// Opens the menu for requests without the mouse, such as the menu key. Those made by the mouse are
// passed on, since mousePressEvent() has opened the menu already.
bool CZyntharViewXY::event(QEvent* event) {
    if (event->type() != QEvent::ContextMenu) return QWidget::event(event);
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    if (menuEvent->reason() == QContextMenuEvent::Mouse) return QWidget::event(event);  // the right button's own
    if (m_band) m_band->hide();  // a press held still drags no range
    platform::guarded([&] { showContextMenu(menuEvent->globalPos()); });
    return true;
}

void CZyntharViewXY::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_bandOrigin = event->position().toPoint();
        // Created at the first press and reused afterwards. Its visibility doubles as the sign
        // that a drag is under way, which the move and release handlers test.
        if (!m_band) m_band = new QRubberBand(QRubberBand::Rectangle, this);
        m_band->setGeometry(QRect(m_bandOrigin, QSize()));
        m_band->show();
    } else if (event->button() == Qt::RightButton) {
        platform::guarded([&] { showContextMenu(event->globalPosition().toPoint()); });
    }
}

void CZyntharViewXY::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (m_band && m_band->isVisible()) m_band->setGeometry(QRect(m_bandOrigin, p).normalized());
    platform::guarded([&] {
        // Called even without a view definition because it also sets the cursor time, which the
        // parameter history command uses later.
        const std::string readout = m_model.readout(p);
        if (m_viewDef) setStatusText(readout);
    });
    QWidget::mouseMoveEvent(event);
}

void CZyntharViewXY::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_band || !m_band->isVisible()) return;
    m_band->hide();
    // The corners may be in any order here; trackRubberBand() sorts them.
    const QRect dragged(m_bandOrigin, event->position().toPoint());
    platform::guarded([&] { showRubberBandMenu(dragged, event->globalPosition().toPoint()); });
}

// The id is stored as the action's data, from which the menus read the command to run.
QAction* CZyntharViewXY::addCommand(QMenu& menu, platform::CommandId id) {
    QAction* a = menu.addAction(QString::fromStdString(text(str::kCommand + id)));
    a->setObjectName(QString::number(id));
    a->setStatusTip(QString::fromStdString(commandPrompt(id)));
    a->setData(static_cast<uint>(id));
    return a;
}

QAction* CZyntharViewXY::runMenu(QMenu& menu, QPoint globalPos) {
    platform::forwardStatusTips(menu, *this);
    // A runner that has been set replaces the real menu loop; exec() returns null when the menu is
    // closed without a choice.
    return m_menuRunner ? m_menuRunner(menu, globalPos) : menu.exec(globalPos);
}

void CZyntharViewXY::showRubberBandMenu(QRect dragged, QPoint globalPos) {
    // Stores the rectangle in the view model, where the chosen command finds it; the command
    // itself carries only its id.
    auto choice = m_model.trackRubberBand(dragged);
    if (!choice) return;
    QMenu menu(this);
    menu.setObjectName("RubberBand");
    addCommand(menu, cmd::RubberBandX)->setEnabled(choice->xOnly);
    addCommand(menu, cmd::RubberBandY)->setEnabled(choice->yOnly);
    addCommand(menu, cmd::RubberBandXY)->setEnabled(choice->both);
    // The enabled test covers a menu runner, which may return a disabled entry; a real menu does
    // not let one be chosen.
    if (QAction* chosen = runMenu(menu, globalPos); chosen && chosen->isEnabled())
        runCommand(chosen->data().toUInt());
}

void CZyntharViewXY::showContextMenu(QPoint globalPos) {
    const auto state = m_model.contextMenu(m_host.accessLevel());
    QMenu menu(this);
    menu.setObjectName("ViewXY");
    addCommand(menu, cmd::ScaleAxes);
    QAction* autoscale = addCommand(menu, cmd::AutoscaleY);
    autoscale->setCheckable(true);
    autoscale->setChecked(state.autoscaleChecked);
    addCommand(menu, cmd::DefaultScaling)->setEnabled(state.defaultScalingEnabled);
    menu.addSeparator();
    // Left out entirely at the basic access level, and shown but disabled when the drawn data has
    // no time column.
    if (state.historyShown) addCommand(menu, cmd::ParameterHistory)->setEnabled(state.historyEnabled);
    addCommand(menu, cmd::GraphicSettings);
    menu.addSeparator();
    addCommand(menu, cmd::Copy);
    if (QAction* chosen = runMenu(menu, globalPos); chosen && chosen->isEnabled())
        runCommand(chosen->data().toUInt());
}

void CZyntharViewXY::scaleAxes() {
    // The sheet edits this definition in place, so without one there is nothing to scale.
    if (!m_viewDef) return;
    try {
        if (runScaleAxisSheet(this, *m_viewDef, [this] { m_host.updateAllViews(); }, m_host.documentModel()) ==
            QDialog::Accepted)
            update();
    } catch (const YXOLiteException& e) {
        // A view description with an unknown autoscale mask: said, not fatal.
        platform::showMessage(e.what(), platform::MessageIcon::Error);
    }
}

void CZyntharViewXY::copyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        platform::showMessage(text(str::ClipboardError));
        return;
    }
    // At least one pixel each way, because a QImage with a zero side is null and cannot be painted
    // on.
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image goes to the clipboard.
        QPainter p(&image);
        m_render.paint(p, QPoint(0, 0));
    }
    clipboard->setImage(image);
}

void CZyntharViewXY::setStatusText(const std::string& statusText) {
    // In a window that is not an MDI frame the text is dropped.
    if (auto* frame = dynamic_cast<platform::MdiFrameWindow*>(window())) frame->setStatusText(statusText);
}

}  // namespace graph
