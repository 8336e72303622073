#pragma once
// The list of the main window's MDI windows: activate, close, cascade or tile them.

#include <QDialog>
#include <cstdint>

#include "platform/ui/MdiFrame.h"

class QListWidget;
class QMdiArea;

namespace platform {

class WindowsDialog : public QDialog {
public:
    // Texts: `firstTextId` the title, then "Activate", "Close window", "Cascade", "Tile", "OK".
    WindowsDialog(QMdiArea& area, const TextLookup& texts, std::uint32_t firstTextId, QWidget* parent = nullptr);

private:
    void fill();
    QMdiSubWindow* selected() const;

    QMdiArea& m_area;
    QListWidget* m_list;
};

}  // namespace platform
