#pragma once
// Builds the graph of a data snapshot and draws it: background, title, legend, info bar,
// axes, limit line and curves. Used by the render thread only; it reads nothing but the
// snapshot.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "views/graph/Grafik.h"
#include "views/graph/StampCreator.h"
#include "views/graph/TickSpacing.h"
#include "views/graph/ViewDefDataSnapshot.h"

class QPainter;

namespace graph {

// How the window's pixels map to values, as last drawn.
struct GraphMapping {
    bool valid = false;
    GRect plot;
    double xMin = 0.0;
    double xMax = 0.0;
    bool xAscending = true;
    double yMin = 0.0;
    double yMax = 0.0;
    bool yAscending = true;

    // Values at a point of the window on the X axis and the primary Y axis; 0 while invalid.
    double xValue(QPoint p) const;
    double yValue(QPoint p) const;
};

// The flags a drawing checks after every row.
struct DrawCancel {
    const std::atomic<bool>* stop = nullptr;
    const std::atomic<bool>* rebuild = nullptr;
    bool operator()() const {
        return (stop && stop->load(std::memory_order_acquire)) || (rebuild && rebuild->load(std::memory_order_acquire));
    }
};

class XYGraphDrawer {
public:
    // `rangeFormat`: the legend's line of the selected range, two "%s".
    explicit XYGraphDrawer(std::string rangeFormat = "(%s - %s)");

    // The graph for the snapshot: the built one while the layout is the same, else a new one;
    // without a model in the snapshot there is none.
    void build(const ZynViewDefDataSnapshot& s);
    void reset();
    CGrafik* graph() const { return m_graph.get(); }
    bool hasTimeColumn() const { return m_hasTimeColumn; }
    bool profileMode() const { return m_profile; }

    using MappingSink = std::function<void(const GraphMapping&)>;
    // Draws the built graph of `s` into `client`; `sink` hears the mapping once the axes are
    // fitted. False when the drawing was cancelled (or there is no graph).
    //
    // The curves lie in a layer of their own over the rest (the frame), which is drawn anew
    // each time. While the client and plot rectangles, the scaled ranges and the series of the
    // rows stay, the layer keeps what it shows, the channels keep the pixel columns they
    // gather, and only the rows after those drawn (or reached by a cancelled drawing) are
    // added: the picture is the same as drawing every row again. A time range that moves
    // later by up to half the plot's width, at the same width, keeps the layer too: it is
    // shown shifted by the whole pixels the range moved, so a point may lie one pixel beside
    // where a new drawing puts it, and rows that left the range at the front may still show
    // the start of their line at the plot's left edge, until the next full drawing.
    //
    // The rest (background, title, legend, info bar, axes and limit line) lies in a picture of
    // its own as well, drawn anew only when the client rectangle, the built graph, the scaled
    // ranges or the selected range change, or, with an info bar or a limit line, the rows.
    bool draw(QPainter& p, const GRect& client, const ZynViewDefDataSnapshot& s, DrawCancel cancel = {},
              const MappingSink& sink = {});
    // The two steps of draw: bringing both pictures up to date (false when cancelled or there
    // is no graph) and drawing the part `region` of the client rectangle from them.
    bool update(const GRect& client, const ZynViewDefDataSnapshot& s, DrawCancel cancel = {},
                const MappingSink& sink = {});
    void compose(QPainter& p, const QRegion& region) const;
    // The part of the client rectangle that changed since the last call, over every update
    // since, cancelled ones included; draw composes it all and takes it as well.
    QRegion takeChanged() { return std::exchange(m_changed, QRegion()); }

    CStampCreator& stamps() { return m_stamps; }
    // The first row the last drawing added to the curve layer (0: it drew them all).
    int curvesAddedFrom() const { return m_curvesFrom; }

private:
    struct LegendEntry {
        std::string text;
        ColorRef colour;
        GraphId channel;
    };
    void drawTitle(QPainter& p, GRect& r, const ZynViewDefDataSnapshot& s);
    void drawLegend(QPainter& p, GRect& r, const ZynViewDefDataSnapshot& s);
    void drawInfoBar(QPainter& p, const GRect& strip, double a, double b, const ZynViewDefDataSnapshot& s);
    AxisScale applyRange(int axis, GraphId id, const ZynViewDefDataSnapshot& s);
    bool drawLimitLine(QPainter& p, const ZynViewDefDataSnapshot& s, const AxisScale& x, DrawCancel cancel);
    // The whole frame, or only its `parts` when there are some.
    bool drawFrame(const GRect& client, const ZynViewDefDataSnapshot& s, const AxisScale& x, const AxisScale& y,
                   int infoHeight, DrawCancel cancel, const QRegion& parts);
    // The pixel offsets of the X ticks over `plot`.
    std::vector<int> tickPixels(const GRect& plot) const;
    bool drawCurveLayer(const GRect& client, const GRect& plot, const AxisScale& x, const AxisScale& y,
                        const ZynViewDefDataSnapshot& s, DrawCancel cancel);
    // The rows after those the curve layer holds.
    bool drawCurves(QPainter& p, const ZynViewDefDataSnapshot& s, DrawCancel cancel);

    // What the curve layer was begun with: its X range is the one the points are drawn with.
    struct CurveLayer {
        GRect client;
        GRect plot;
        double xMin = 0.0;
        double xMax = 0.0;
        double yMin = 0.0;
        double yMax = 0.0;
        std::uint64_t series = 0;
        bool slides = false;
    };

    // What the frame picture was drawn for.
    struct FrameKey {
        std::uint64_t graph = 0;
        GRect client;
        int infoHeight = 0;
        GRect plot;
        double y[3] = {};
        double xSpacing = 0.0;
        std::vector<int> ticks;
        std::vector<double> rows;  // series, its start, rows and the X range, when drawn from
    };

    std::string m_rangeFormat;
    std::uint64_t m_builds = 0;
    QImage m_frame;
    FrameKey m_frameKey;
    bool m_frameValid = false;
    GRect m_outer;  // the rectangle of the axes and the plot
    GRect m_plot;
    GraphMapping m_mapping;
    QRect m_xLabels;    // the rows of the X labels
    QRect m_rangeLine;  // the legend's line of the range
    double m_xDrawn[2] = {};
    double m_rangeDrawn[2] = {};
    QRect m_shown;  // the plot, where the curve layer shows
    int m_shift = 0;
    QRegion m_changed;
    std::unique_ptr<CGrafik> m_graph;
    GraphId m_xAxis = 0;
    GraphId m_yAxis = 0;
    GraphId m_limitAxis = 0;
    int m_limitChannel = -1;
    std::vector<GraphId> m_channels;
    bool m_hasTimeColumn = false;
    bool m_profile = false;
    ColorRef m_textColour = 0;
    CStampCreator m_stamps;
    std::optional<QFont> m_titleFont;
    TextWidths m_textWidths;  // of the title and legend
    std::unique_ptr<ZynViewDefDataSnapshot> m_built;  // the layout of the built graph
    QImage m_curves;
    CurveLayer m_layer;
    bool m_curvesValid = false;
    std::int64_t m_curvesEnd = 0;  // the series row after those the layer holds
    int m_curvesFrom = 0;
    CStampCreator m_curveStamps;  // markers of the curve layer
};

}  // namespace graph
