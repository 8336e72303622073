/*
 * Connects a view window with its document and with the child frame around it. The constructor
 * registers the view and the destructor removes it, so the document has to outlive the view. The
 * frame methods look up the QMdiSubWindow on each call and, apart from closeFrame, do nothing when
 * there is none. The same constructor attaches a filter that turns a long touch into a context
 * menu event, which views then handle like a right click.
 */
#include "views/ui/ViewBase.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>

#include "model/ZynModelInterface.h"
#include "platform/Commands.h"
#include "services/ZynLanguageFormatter.h"
#include "views/WindowsManager.h"

namespace {

// Starts at the parent and returns the nearest enclosing subwindow, or null for a window that
// stands outside an MDI area.
QMdiSubWindow* frameOf(QWidget& window) {
    for (QWidget* w = window.parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(w)) return frame;
    }
    return nullptr;
}

// Pressing and holding on a touch screen opens the context menu, as a right click does. A
// mouse button held down does not.
class PressAndHold : public QObject {
public:
    // The watched widget is the QObject parent and deletes the filter with itself.
    explicit PressAndHold(QWidget& watched) : QObject(&watched) {
        watched.grabGesture(Qt::TapAndHoldGesture);
        watched.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::TouchBegin) m_touched = true;
        if (event->type() == QEvent::MouseButtonPress) {
            const QPointingDevice* device = static_cast<QMouseEvent*>(event)->pointingDevice();
            // A touch may also arrive as a mouse press, so the device behind the press decides. A
            // press without a known device counts as a mouse.
            m_touched = device && device->type() != QInputDevice::DeviceType::Mouse;
        }
        if (event->type() != QEvent::Gesture) return false;
        QGesture* gesture = static_cast<QGestureEvent*>(event)->gesture(Qt::TapAndHoldGesture);
        if (!gesture || gesture->state() != Qt::GestureFinished) return false;
        // A hold with the mouse is swallowed without a menu. After a touch the flag is cleared, so
        // the next menu needs a new press.
        if (!m_touched) return true;
        m_touched = false;
        auto* widget = static_cast<QWidget*>(watched);
        const QPoint at = static_cast<QTapAndHoldGesture*>(gesture)->position().toPoint();
        // The gesture position is global; the event needs it in widget coordinates too.
        QContextMenuEvent menuEvent(QContextMenuEvent::Other, widget->mapFromGlobal(at), at);
        QApplication::sendEvent(widget, &menuEvent);
        return true;
    }

private:
    bool m_touched = false;
};

}  // namespace

void fillEditPopup(QMenu& menu, platform::CommandTarget* target) {
    LanguageFormatterInterface* texts = ZynLanguageFormatter::getInstance();
    for (platform::CommandId id : {57635u, 57634u, 57637u}) {
        QAction* action = menu.addAction(QString::fromStdString(texts->getString(100000 + id, true)));
        action->setObjectName(QString::number(id));
        action->setStatusTip(QString::fromStdString(commandPrompt(id)));
        action->setEnabled(target && target->hasCommand(id));
        // The action keeps the bare target pointer, so the target must live as long as the menu
        // can be triggered.
        QObject::connect(action, &QAction::triggered, &menu, [target, id] {
            if (target) (void)target->runCommand(id);
        });
    }
}

DocumentViewBase::DocumentViewBase(QWidget& window, CZynMFCDocInterface& document, bool takesDescription)
    : m_window(window), m_document(document) {
    // A scrolled view takes touches on its viewport.
    auto* scrolled = qobject_cast<QAbstractScrollArea*>(&window);
    new PressAndHold(scrolled && scrolled->viewport() ? *scrolled->viewport() : window);
    if (takesDescription) m_descriptionName = ZynWindowsManager::getInstance()->getCurrViewType();
    m_document.addView(this);
}

DocumentViewBase::~DocumentViewBase() { m_document.removeView(this); }

bool DocumentViewBase::bindUnitType() {
    CZynModelInterface* model = m_document.getModel();
    if (!model) return false;
    const std::string shown = model->getUnitTypeOfUnit("");
    // With "A" bound, a document showing "B" gives false and the binding stays. If the shown type
    // is empty at the first call, the view remains unbound and a later call can still bind it.
    if (!m_unitType.empty() && m_unitType != shown) return false;
    m_unitType = shown;
    return true;
}

void DocumentViewBase::closeFrame() {
    if (QMdiSubWindow* frame = frameOf(m_window)) {
        frame->close();
    } else {
        m_window.close();
    }
}

void DocumentViewBase::activateFrame() {
    QMdiSubWindow* frame = frameOf(m_window);
    if (!frame) return;
    if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
}

FramePlacement DocumentViewBase::getFramePlacement() {
    FramePlacement p;
    QMdiSubWindow* frame = frameOf(m_window);
    if (!frame) return p;
    // A minimised or maximised frame keeps its normal rectangle for the layout.
    const QRect r = frame->isMinimized() || frame->isMaximized() ? frame->normalGeometry() : frame->geometry();
    p.left = r.left();
    p.top = r.top();
    // Right and bottom lie one past the last pixel, unlike QRect::right(). Left 10 and width 300
    // give 310, and moveFrame gets 300 back by subtracting.
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
    p.minimised = frame->isMinimized();
    p.maximised = frame->isMaximized();
    return p;
}

void DocumentViewBase::restoreFrame() {
    QMdiSubWindow* frame = frameOf(m_window);
    if (frame && (frame->isMinimized() || frame->isMaximized())) frame->showNormal();
}

void DocumentViewBase::minimiseFrame() {
    if (QMdiSubWindow* frame = frameOf(m_window)) frame->showMinimized();
}

void DocumentViewBase::maximiseFrame() {
    if (QMdiSubWindow* frame = frameOf(m_window)) frame->showMaximized();
}

void DocumentViewBase::moveFrame(int left, int top, int right, int bottom) {
    QMdiSubWindow* frame = frameOf(m_window);
    if (!frame) return;
    // The frame is brought back to its normal state first, so that the rectangle applies to a
    // normal window.
    if (frame->isMinimized() || frame->isMaximized()) frame->showNormal();
    frame->setGeometry(left, top, right - left, bottom - top);
    frame->update();
}
