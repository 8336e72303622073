#pragma once
// The drawing model of the XY graph: axes and channels (one per curve) over one outer
// rectangle. Each axis takes its room beside the plot from the outer rectangle; what all
// fitted axes leave is the plot rectangle, into which the channels draw their points with
// connecting lines and markers.
//
// Ids share one 16-bit space: X axes even (2, 4, ...), Y axes odd (1, 3, ...), both below
// 0x8000, channels from 0x8000 up; 0 means none or failure. A new id is the first free one.
//
// Points are drawn between beginPoints and endPoints. A channel gathers the points that fall
// into one pixel column and draws them when the curve leaves the column: one vertical line
// over the column's span, then each distinct marker once. The picture is that of drawing
// every point, markers on top of the lines, at the cost of one line per column.

#include <QPen>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "views/graph/Achse.h"
#include "views/graph/GraphTypes.h"

class QImage;
class QPainter;

namespace graph {

using GraphId = std::uint16_t;

struct AxisSetup {
    std::string title;
    double minimum = 0.0;
    double maximum = 0.0;
    std::string labelFormat;
    char decimalSign = '.';  // of the value labels
    int ascending = 1;
    int placement = 0;  // at the top for an X axis, at the right for a Y axis
    int timeAxis = 0;
    int penWidth = 1;
    ColorRef colour = 0;
    std::string fontFace;
    int fontHeight = 0;
};

class CGrafikChannel {
public:
    CGrafikChannel();
    virtual ~CGrafikChannel() = default;
    CGrafikChannel(const CGrafikChannel&) = delete;
    CGrafikChannel& operator=(const CGrafikChannel&) = delete;

    int setPen(int width, ColorRef colour);
    // The grid of both axes; 0 unless both are set.
    int setGrid(ColorRef colour, int width, bool on);
    // Returns the previous marker.
    const QImage* setStamp(const QImage* image);
    // The next point starts a new line; unless `keepMarker` the channel forgets its marker.
    void restart(bool connect, bool keepMarker);
    void setXAxis(CXAchse* axis) { m_x = axis; }
    CXAchse* getXAxis() const { return m_x; }
    void setYAxis(CYAchse* axis) { m_y = axis; }
    CYAchse* getYAxis() const { return m_y; }

    void drawPoint(QPainter& p, const GRect& plot, double x, double y);
    static void drawStamp(QPainter& p, int px, int py, const QImage* image);
    void drawMarker(QPainter& p, int px, int py) { drawStamp(p, px, py, m_marker); }
    // Draws what the pixel column being gathered still holds and lets go of the painter.
    void flush();
    // A drawing that goes on later with another painter: draws the column being gathered
    // as it stands and keeps it open (what it is drawn with again once closed) without the
    // painter; attach hands it the next painter.
    void suspend();
    void attach(QPainter& p) { m_painter = &p; }
    // Forgets the column being gathered without drawing it.
    void discard();

    const QPoint& lastPoint() const { return m_last; }
    // What the channel painted since the last call (a rectangle holding it; empty: nothing).
    QRect takePainted();
    bool isConnected() const { return m_connect; }
    const QImage* marker() const { return m_marker; }

private:
    void startColumn(int px, int py, const GRect& r);
    void drawColumn();
    void addMarker(int py);
    void paintLine(QPainter& p, QPoint a, QPoint b);
    void paintMarker(QPainter& p, int px, int py);

    QPen m_pen;
    bool m_newLine = true;
    bool m_connect = false;
    QPoint m_last;
    ColorRef m_penColour = 0xFFFFFF;
    const QImage* m_marker = nullptr;
    int m_penWidth = 1;
    CYAchse* m_y = nullptr;
    CXAchse* m_x = nullptr;

    // The pixel column being gathered.
    QPainter* m_painter = nullptr;
    bool m_column = false;
    int m_colX = 0;
    int m_colMin = 0;
    int m_colMax = 0;
    int m_markTop = 0;                  // pixel row of bit 0 of m_marked
    std::vector<std::uint64_t> m_marked;  // rows of the column that have their marker
    std::vector<int> m_markRows;
    QRect m_painted;
};

class CGrafik {
public:
    CGrafik() = default;
    virtual ~CGrafik();
    CGrafik(const CGrafik&) = delete;
    CGrafik& operator=(const CGrafik&) = delete;

    GraphId addXAxis(const AxisSetup& setup);
    GraphId addYAxis(const AxisSetup& setup);
    int removeAxis(GraphId id);
    GraphId addChannel(GraphId xAxis, GraphId yAxis);
    int removeChannel(GraphId id);

    int setChannelPen(GraphId id, int width, ColorRef colour);
    int setChannelGrid(GraphId id, ColorRef colour, int width, bool on);
    // Id 0 restarts every channel.
    void setChannelMode(GraphId id, bool connect, bool keepMarker);
    int setChannelStamp(GraphId id, const QImage* image);

    void setAxisRange(GraphId id, double minimum, double maximum);
    void setTickSpacing(GraphId id, double spacing);
    void setRect(int left, int top, int right, int bottom);
    GRect fitAxis(QPainter& p, GraphId id);
    void drawAxis(QPainter& p, GraphId id);

    // Clips the painter to the plot rectangle for the points that follow.
    void beginPoints(QPainter& p);
    void drawPoint(QPainter& p, GraphId channel, double x, double y);
    // Draws what the channels still gather and removes the clip; due before the painter ends.
    void endPoints(QPainter& p);
    void drawStamp(QPainter& p, GraphId channel, int px, int py, const QImage* image);
    // Ends the points of a drawing that goes on later, each channel keeping the pixel column it
    // gathers (drawn as it stands), and removes the clip; resumePoints goes on with `p`.
    void suspendPoints(QPainter& p);
    void resumePoints(QPainter& p);
    // What the channels painted since the last call, in the painter's coordinates.
    QRect takePainted();

    // The value at a point of the window on an axis; 0 for channels and absent ids.
    double pixelToValue(GraphId id, QPoint point) const;

    const GRect& outerRect() const { return m_outer; }
    const GRect& plotRect() const { return m_plot; }
    CXAchse* xAxis(GraphId id) const;
    CYAchse* yAxis(GraphId id) const;
    CGrafikChannel* channel(GraphId id) const;

private:
    bool used(GraphId id) const;
    GraphId freeId(GraphId first, GraphId last, GraphId step) const;
    template <class Axis>
    void applySetup(Axis& axis, const AxisSetup& setup);

    GRect m_outer;
    GRect m_plot;
    std::map<GraphId, std::unique_ptr<CXAchse>> m_xAxes;
    std::map<GraphId, std::unique_ptr<CYAchse>> m_yAxes;
    std::map<GraphId, std::unique_ptr<CGrafikChannel>> m_channels;
};

}  // namespace graph
