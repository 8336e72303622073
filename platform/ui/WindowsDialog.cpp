/*
 * Lets the user pick an MDI window from a list and act on it. The constructor builds the buttons
 * and then calls fill(), which stores each visible window's pointer in its list item. The button
 * handlers get that pointer back through selected(), which checks it against the area before it is
 * used.
 */
#include "platform/ui/WindowsDialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

WindowsDialog::WindowsDialog(QMdiArea& area, const TextLookup& texts, std::uint32_t firstTextId, QWidget* parent)
    : QDialog(parent), m_area(area), m_list(new QListWidget(this)) {
    auto text = [&](std::uint32_t n) { return QString::fromStdString(texts(firstTextId + n)); };
    setWindowTitle(text(0));
    auto* buttons = new QVBoxLayout;
    auto addButton = [&](std::uint32_t n, auto action) {
        auto* b = new QPushButton(text(n), this);
        buttons->addWidget(b);
        QObject::connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    addButton(1, [this] {
        if (QMdiSubWindow* w = selected()) m_area.setActiveSubWindow(w);
        accept();
    });
    addButton(2, [this] {
        if (QMdiSubWindow* w = selected()) w->close();
        // Refilling drops the closed window from the list, or keeps it if it refused to close.
        fill();
    });
    addButton(3, [this] { m_area.cascadeSubWindows(); });
    addButton(4, [this] { m_area.tileSubWindows(); });
    buttons->addStretch();
    addButton(5, [this] { accept(); })->setDefault(true);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    fill();
}

void WindowsDialog::fill() {
    m_list->clear();
    for (QMdiSubWindow* w : m_area.subWindowList()) {
        // A closed window is hidden but may still belong to the area, so visibility decides.
        if (!w->isVisible()) continue;
        auto* item = new QListWidgetItem(w->windowTitle(), m_list);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(w)));
        // Preselects the active window, so the buttons have a target at once.
        if (w == m_area.activeSubWindow()) m_list->setCurrentItem(item);
    }
}

QMdiSubWindow* WindowsDialog::selected() const {
    QListWidgetItem* item = m_list->currentItem();
    if (!item) return nullptr;
    auto* w = static_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<void*>());
    // The window may have gone since the list was filled.
    return m_area.subWindowList().contains(w) ? w : nullptr;
}

}  // namespace platform
