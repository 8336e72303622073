#include "views/ui/ViewBase.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "model/ZynModelInterface.h"
#include "views/WindowsManager.h"

namespace {

QMdiSubWindow* frameOf(QWidget& window) {
    for (QWidget* w = window.parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(w)) return frame;
    }
    return nullptr;
}

}  // namespace

DocumentViewBase::DocumentViewBase(QWidget& window, CZynMFCDocInterface& document, bool takesDescription)
    : m_window(window), m_document(document) {
    if (takesDescription) m_descriptionName = ZynWindowsManager::getInstance()->getCurrViewType();
    m_document.addView(this);
}

DocumentViewBase::~DocumentViewBase() { m_document.removeView(this); }

bool DocumentViewBase::bindUnitType() {
    CZynModelInterface* model = m_document.getModel();
    if (!model) return false;
    const std::string shown = model->getUnitTypeOfUnit("");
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
