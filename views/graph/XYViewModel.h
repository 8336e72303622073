#pragma once
// The logic of the XY graph view's commands, without a window: zooming the time range,
// autoscale of the primary Y axis, the rubber band, the read-out under the mouse, the
// parameter history at the cursor, the context menu's states and the default scaling.
// The window shows what it decides; the render thread supplies the mapping of the last
// drawn picture.

#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>
#include <string>

#include "views/graph/GraphSource.h"
#include "views/graph/RenderThread.h"
#include "views/graph/ViewSaveState.h"

namespace graph {

// Command ids of the view.
namespace cmd {
inline constexpr unsigned ZoomTimeIn = 33132;
inline constexpr unsigned ZoomTimeOut = 33133;
inline constexpr unsigned ScaleAxes = 33134;
inline constexpr unsigned AutoscaleY = 33135;
inline constexpr unsigned RubberBandX = 33136;
inline constexpr unsigned RubberBandY = 33137;
inline constexpr unsigned RubberBandXY = 33138;
inline constexpr unsigned ParameterHistory = 33145;
inline constexpr unsigned DefaultScaling = 33153;
inline constexpr unsigned GraphicSettings = 33020;
inline constexpr unsigned Copy = 57634;
inline constexpr unsigned Renew = 2250;
}  // namespace cmd

inline constexpr int kAccessBasic = 40000;

class XYViewModel {
public:
    explicit XYViewModel(XYRenderThread& render) : m_render(render) {}

    // The view definition the commands work on (not owned; null while there is none) and the
    // document's model (not owned), used while there is no view definition.
    void setViewDef(GraphViewDefInterface* viewDef) {
        if (viewDef != m_viewDef) m_lastSnapshot.reset();
        m_viewDef = viewDef;
    }
    GraphViewDefInterface* viewDef() const { return m_viewDef; }
    void setDocumentModel(GraphModelInterface* model) { m_documentModel = model; }
    // The view definition's model, else the document's.
    GraphModelInterface* model() const;

    // The saved scaling: dropped when the view definition or the unit changes, made and
    // saved on the next update that has a view definition.
    void dropSavedState() { m_saved.reset(); }
    void ensureSavedState();
    CZynViewSaveState* savedState() const { return m_saved.get(); }

    // A new snapshot of the view definition for the render thread (an empty one without); the
    // rows the model kept since the last one are taken from that.
    void handOverSnapshot();
    const ZynViewDefDataSnapshot* lastSnapshot() const { return m_lastSnapshot.get(); }

    bool canZoomTime() const;
    void zoomTime(bool in);
    bool autoscaleY() const;
    void toggleAutoscaleY();

    struct RubberBandChoice {
        bool xOnly = false;
        bool yOnly = false;
        bool both = false;
    };
    // Keeps the normalised rectangle when it spans 10 pixels in some direction and says which
    // entries the popup enables; none for a smaller one.
    std::optional<RubberBandChoice> trackRubberBand(QRect dragged);
    const QRect& rubberBand() const { return m_rubberBand; }
    // Applies the kept rectangle to the X and/or the primary Y axis and renews the graph.
    void applyRubberBand(bool xAxis, bool yAxis);

    // The status text for the mouse at `p`; also sets the cursor time.
    std::string readout(QPoint p);
    double cursorTime() const { return m_cursorTime; }
    // The time of the row nearest to the cursor time, for the parameter history.
    std::optional<double> historyTime() const;

    struct ContextMenuState {
        bool autoscaleChecked = false;
        bool historyEnabled = false;
        bool historyShown = true;
        bool defaultScalingEnabled = false;
    };
    ContextMenuState contextMenu(int accessLevel);
    bool canRestoreScaling() const;
    void defaultScaling();

    // "%.2lf %s" for ordinary magnitudes, "%.20lg %s" for 0, negative and extreme values.
    static std::string formatReadoutValue(double v, const std::string& unit);

private:
    std::string axisText(int axis, double v, int column) const;

    XYRenderThread& m_render;
    GraphViewDefInterface* m_viewDef = nullptr;
    GraphModelInterface* m_documentModel = nullptr;
    std::unique_ptr<CZynViewSaveState> m_saved;
    std::shared_ptr<const ZynViewDefDataSnapshot> m_lastSnapshot;
    double m_cursorTime = -1.0;
    QRect m_rubberBand;
};

}  // namespace graph
