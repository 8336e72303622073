#pragma once
// The fullscreen view: the newest values of a list description in large type, one cell per
// column, for reading from a distance. Its texts turn grey from the start of a measurement
// until new data arrive or the measurement stops.

#include <QWidget>
#include <memory>

#include "views/ui/ViewBase.h"

class CZynViewDef;
class QMenu;

struct FullscreenGrid {
    int columns = 0;
    int rows = 0;
};

class CZyntharViewFullscreen : public QWidget, public DocumentViewBase {
public:
    explicit CZyntharViewFullscreen(CZynMFCDocInterface& document);
    ~CZyntharViewFullscreen() override;

    int getViewType() override { return ViewKindFullscreen; }
    std::string getViewVariant() override { return "fullscreen"; }
    void onUpdate(const CViewUpdateHint* hint) override;

    // The column count with the least excess of the cell proportion over the sample text's
    // (width w, height h of the window; sw, sh of the sample) for n cells.
    static FullscreenGrid chooseGrid(int n, int w, int h, int sw, int sh);

    bool greyText() const { return m_greyText; }
    CZynViewDef* viewDef() const { return m_viewDef.get(); }

    // The base view's menu 119 (Cut, Copy, Paste); an entry the view does not handle is greyed.
    void fillContextMenu(QMenu& menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::unique_ptr<CZynViewDef> m_viewDef;
    bool m_greyText = false;
};
