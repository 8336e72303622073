#pragma once
// The XY graph view: one curve per column of an "xy" view description over its independent
// column. The view never draws the graph itself: every update hands a data snapshot to the
// view's render thread, and the paint copies the thread's last picture. Zoom by menu, rubber
// band and axis sheet, the read-out under the mouse in the status bar, the context menu and
// copying the picture to the clipboard.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/Commands.h"
#include "views/graph/RenderThread.h"
#include "views/graph/XYViewHost.h"
#include "views/graph/XYViewModel.h"

class QAction;
class QMenu;
class QRubberBand;
class QSocketNotifier;

namespace graph {

class CZyntharViewXY : public QWidget, public platform::CommandTarget {
public:
    static constexpr int kViewType = 2;

    explicit CZyntharViewXY(XYViewHost& host, QWidget* parent = nullptr);
    ~CZyntharViewXY() override;

    // The view's identity, as the windows manager compares it.
    std::string getViewDescriptionName();
    std::string getUnitType() const { return m_unitType; }
    std::string getViewVariant() const { return {}; }
    int getViewType() const { return kViewType; }

    // An update from the document, with the hint's code and text (code 0: no hint).
    void onUpdate(int hintCode = 0, const std::string& hintText = {});

    XYViewModel& viewModel() { return m_model; }
    XYRenderThread& renderThread() { return m_render; }
    GraphViewDefInterface* viewDef() const { return m_viewDef.get(); }
    // A renewal after a size change is still to come.
    bool isRenewalPending() const { return m_resizePending || m_renewTimer.isActive(); }

    // Runs a popup menu at a global position and returns the chosen action; tests answer it.
    using MenuRunner = std::function<QAction*(QMenu& menu, QPoint globalPos)>;
    void setMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

    // The popups, with their entries' ids as object names and their states set.
    void showContextMenu(QPoint globalPos);
    void showRubberBandMenu(QRect dragged, QPoint globalPos);

protected:
    // A context-menu request that is no mouse click (press-and-hold, the menu key) opens the
    // context menu as the right button does.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onSize(int width, int height);
    void renew();
    void copyToClipboard();
    void scaleAxes();
    void setStatusText(const std::string& text);
    QAction* addCommand(QMenu& menu, platform::CommandId id);
    QAction* runMenu(QMenu& menu, QPoint globalPos);

    XYViewHost& m_host;
    // The render thread's wake-up of the window: a counter it adds to, read by the window.
    int m_invalidateFd = -1;
    QSocketNotifier* m_invalidated = nullptr;
    XYRenderThread m_render;
    XYViewModel m_model{m_render};
    std::unique_ptr<GraphViewDefInterface> m_viewDef;
    std::string m_descriptionName;
    std::string m_unitType;
    std::string m_unitName;
    int m_width = 0;
    int m_height = 0;
    bool m_resizePending = false;
    QTimer m_renewTimer;
    QRubberBand* m_band = nullptr;
    QPoint m_bandOrigin;
    MenuRunner m_menuRunner;
};

}  // namespace graph
