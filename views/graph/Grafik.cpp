/*
 * Draws an XY graph from axes and channels addressed by ids, and reduces dense data by gathering
 * points that fall on the same pixel column. CGrafik owns both; a channel points to one X and one
 * Y axis and turns values into pixels by their ranges. A drawing goes through setRect, fitAxis,
 * drawAxis, beginPoints, drawPoint and endPoints, since the plot rectangle must be final before
 * anything is placed in it. A channel keeps its current column open until flush, so points may be
 * painted later than their call.
 */
#include "views/graph/Grafik.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <utility>

namespace graph {

// ---------------------------------------------------------------------------------------------
// CGrafikChannel

CGrafikChannel::CGrafikChannel() { setPen(1, 0xFFFFFF); }

int CGrafikChannel::setPen(int width, ColorRef colour) {
    // Kept beside the pen because paintLine derives the margin of the painted area from it.
    m_penWidth = width;
    m_penColour = colour;
    m_pen = QPen(toQColor(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return 1;
}

// The grid belongs to the axes, so channels sharing an axis share its grid too. Unless both axes
// are set, nothing changes and the result is 0.
int CGrafikChannel::setGrid(ColorRef colour, int width, bool on) {
    if (!m_x || !m_y) return 0;
    m_y->setGrid(colour, width, on);
    m_x->setGrid(colour, width, on);
    return 1;
}

const QImage* CGrafikChannel::setStamp(const QImage* image) {
    const QImage* previous = m_marker;
    // Only the pointer is stored, and gathered markers are painted at flush, so the image must
    // live at least until then.
    m_marker = image;
    return previous;
}

void CGrafikChannel::restart(bool connect, bool keepMarker) {
    // Comes first so that the open column is painted while the old marker is still set.
    flush();
    m_newLine = true;
    m_connect = connect;
    m_last = QPoint(0, 0);
    if (!keepMarker) m_marker = nullptr;
}

void CGrafikChannel::drawStamp(QPainter& p, int px, int py, const QImage* image) {
    if (!image || image->isNull()) return;
    p.drawImage(QPoint(px - image->width() / 2, py - image->height() / 2), *image);
}

void CGrafikChannel::drawPoint(QPainter& p, const GRect& plot, double x, double y) {
    if (!m_x || !m_y) return;
    const GRect r = plot.normalized();
    if (r.isEmpty()) return;
    const double xr = m_x->getMax() - m_x->getMin();
    const double yr = m_y->getMax() - m_y->getMin();
    if (xr == 0 || yr == 0) return;
    // A value that is not a number has no place on the plot.
    if (!std::isfinite(x) || !std::isfinite(y)) return;

    // With a plot 400 wide and a range of 0 to 10, x = 2.5 gives dx = 100, counted from the left
    // edge when ascending and from the right edge otherwise. Values outside the range land outside
    // the plot and are left to the clip.
    const int dx = toPixel(r.width() * (x - m_x->getMin()) / xr);
    const int dy = toPixel(r.height() * (y - m_y->getMin()) / yr);
    const int px = m_x->isAscending() ? r.left + dx : r.right - dx;
    const int py = m_y->isAscending() ? r.bottom - dy : r.top + dy;

    if (m_painter && m_painter != &p) flush();
    m_painter = &p;
    const bool joined = m_connect && !m_newLine;
    // A point on the open column is only recorded. Connected points at rows 40, 90 and 60 become
    // one vertical line from 40 to 90; unconnected points add nothing but their markers.
    if (m_column && px == m_colX && (joined || !m_connect)) {
        if (joined) {
            m_colMin = std::min(m_colMin, py);
            m_colMax = std::max(m_colMax, py);
        }
        addMarker(py);
    } else {
        flush();
        // flush has cleared the painter, and addMarker, called through startColumn, may paint at
        // once and needs it.
        m_painter = &p;
        const QPoint here(px, py);
        if (joined) {
            paintLine(p, m_last, here);
            // The line starts on the previous marker; that marker goes on top again.
            if (m_last != here) paintMarker(p, m_last.x(), m_last.y());
        }
        startColumn(px, py, r);
    }
    m_last = QPoint(px, py);
    m_newLine = false;
}

void CGrafikChannel::startColumn(int px, int py, const GRect& r) {
    constexpr int pad = 64;
    // The map holds one bit per pixel row, with 64 spare rows above and below the plot. A height
    // of 300 needs 428 rows and gets 7 words, or 448 bits. Replacing the map is possible only
    // because the caller has flushed, so no row is pending.
    const int rows = r.height() + 2 * pad;
    if (m_markTop != r.top - pad || static_cast<int>(m_marked.size()) * 64 < rows) {
        m_markTop = r.top - pad;
        m_marked.assign(static_cast<std::size_t>(rows / 64 + 1), 0);
    }
    m_column = true;
    m_colX = px;
    m_colMin = m_colMax = py;
    addMarker(py);
}

void CGrafikChannel::addMarker(int py) {
    if (!m_marker) return;
    const int bit = py - m_markTop;
    if (bit < 0 || bit >= static_cast<int>(m_marked.size()) * 64) {
        // Far outside the plot: drawn at once (and clipped away).
        paintMarker(*m_painter, m_colX, py);
        return;
    }
    // A row that is already marked is skipped, so many points on one pixel cost one marker. With
    // m_markTop at -64, row 10 is bit 74: bit 10 of word 1.
    std::uint64_t& word = m_marked[static_cast<std::size_t>(bit) / 64];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if (word & mask) return;
    word |= mask;
    m_markRows.push_back(py);
}

void CGrafikChannel::drawColumn() {
    if (!m_column || !m_painter) return;
    QPainter& p = *m_painter;
    // The line is painted before the markers so that they stay on top of it.
    if (m_colMin != m_colMax) paintLine(p, QPoint(m_colX, m_colMin), QPoint(m_colX, m_colMax));
    for (int py : m_markRows) paintMarker(p, m_colX, py);
}

void CGrafikChannel::paintLine(QPainter& p, QPoint a, QPoint b) {
    p.setPen(m_pen);
    p.drawLine(a, b);
    // The margin covers half the pen and two more pixels: a width of 3 gives 1 + 2 = 3. The
    // rectangle is normalized because b may lie left of or above a.
    const int reach = m_penWidth / 2 + 2;
    m_painted |= QRect(a, b).normalized().adjusted(-reach, -reach, reach, reach);
}

void CGrafikChannel::paintMarker(QPainter& p, int px, int py) {
    if (!m_marker || m_marker->isNull()) return;
    drawMarker(p, px, py);
    const QPoint at(px - m_marker->width() / 2, py - m_marker->height() / 2);
    m_painted |= QRect(at, m_marker->size()).adjusted(-1, -1, 1, 1);
}

QRect CGrafikChannel::takePainted() { return std::exchange(m_painted, QRect()); }

void CGrafikChannel::flush() {
    drawColumn();
    discard();
}

void CGrafikChannel::discard() {
    // Clears just the bits that were set instead of the whole map. This relies on m_markTop being
    // unchanged since then, so a column must be discarded before startColumn moves it.
    for (int py : m_markRows) {
        const int bit = py - m_markTop;
        m_marked[static_cast<std::size_t>(bit) / 64] &= ~(std::uint64_t{1} << (bit % 64));
    }
    m_markRows.clear();
    m_column = false;
    m_painter = nullptr;
}

void CGrafikChannel::suspend() {
    // Unlike flush, this leaves the column open with its span and rows, so later points can still
    // extend it. The whole column is then painted again at the next flush.
    drawColumn();
    m_painter = nullptr;
}

// ---------------------------------------------------------------------------------------------
// CGrafik

CGrafik::~CGrafik() {
    // Channels hold plain pointers to the axes and therefore go first.
    m_channels.clear();
    m_xAxes.clear();
    m_yAxes.clear();
}

bool CGrafik::used(GraphId id) const {
    return m_xAxes.count(id) || m_yAxes.count(id) || m_channels.count(id);
}

GraphId CGrafik::freeId(GraphId first, GraphId last, GraphId step) const {
    // Counting in unsigned lets the loop end after 0xFFFF; a 16-bit counter would wrap to 0 and go
    // on. Ids freed by removal are given out again, lowest first, and 0 means none is left.
    for (unsigned id = first; id <= last; id += step)
        if (!used(static_cast<GraphId>(id))) return static_cast<GraphId>(id);
    return 0;
}

template <class Axis>
void CGrafik::applySetup(Axis& axis, const AxisSetup& s) {
    axis.setTitle(s.title);
    axis.setMin(s.minimum);
    axis.setMax(s.maximum);
    // Must follow setMax, which on a Y axis chooses a label format itself and would overwrite this
    // one.
    axis.setLabelFormat(s.labelFormat);
    axis.setDecimalSign(s.decimalSign);
    axis.setAscending(s.ascending != 0);
    axis.setTimeAxis(s.timeAxis != 0);
    axis.setPen(s.penWidth, s.colour);
    axis.setFont(s.fontHeight, s.fontFace);
}

GraphId CGrafik::addXAxis(const AxisSetup& setup) {
    // X axes get even ids, Y axes odd ones and channels those from 0x8000 up, so an id alone tells
    // its kind. The first X axis is 2, the next 4.
    GraphId id = freeId(2, 0x7FFE, 2);
    if (!id) return 0;
    auto axis = std::make_unique<CXAchse>();
    applySetup(*axis, setup);
    axis->setPlacedAtTop(setup.placement != 0);
    m_xAxes[id] = std::move(axis);
    return id;
}

GraphId CGrafik::addYAxis(const AxisSetup& setup) {
    GraphId id = freeId(1, 0x7FFF, 2);
    if (!id) return 0;
    auto axis = std::make_unique<CYAchse>();
    applySetup(*axis, setup);
    axis->setPlacedAtRight(setup.placement != 0);
    m_yAxes[id] = std::move(axis);
    return id;
}

int CGrafik::removeAxis(GraphId id) {
    if (id & 0x8000) return 0;
    return (id & 1) ? (m_yAxes.erase(id) ? 1 : 0) : (m_xAxes.erase(id) ? 1 : 0);
}

GraphId CGrafik::addChannel(GraphId xAxisId, GraphId yAxisId) {
    CXAchse* x = xAxis(xAxisId);
    CYAchse* y = yAxis(yAxisId);
    if (!x || !y) return 0;
    GraphId id = freeId(0x8000, 0xFFFF, 1);
    if (!id) return 0;
    auto c = std::make_unique<CGrafikChannel>();
    c->setXAxis(x);
    c->setYAxis(y);
    m_channels[id] = std::move(c);
    return id;
}

int CGrafik::removeChannel(GraphId id) {
    if (!(id & 0x8000)) return 0;
    return m_channels.erase(id) ? 1 : 0;
}

CXAchse* CGrafik::xAxis(GraphId id) const {
    if (id & 1) return nullptr;
    auto it = m_xAxes.find(id);
    return it == m_xAxes.end() ? nullptr : it->second.get();
}

CYAchse* CGrafik::yAxis(GraphId id) const {
    if (!(id & 1) || (id & 0x8000)) return nullptr;
    auto it = m_yAxes.find(id);
    return it == m_yAxes.end() ? nullptr : it->second.get();
}

CGrafikChannel* CGrafik::channel(GraphId id) const {
    if (!(id & 0x8000)) return nullptr;
    auto it = m_channels.find(id);
    return it == m_channels.end() ? nullptr : it->second.get();
}

int CGrafik::setChannelPen(GraphId id, int width, ColorRef colour) {
    CGrafikChannel* c = channel(id);
    return c ? c->setPen(width, colour) : 0;
}

int CGrafik::setChannelGrid(GraphId id, ColorRef colour, int width, bool on) {
    CGrafikChannel* c = channel(id);
    if (!c) return 0;
    c->setGrid(colour, width, on);
    return 1;
}

void CGrafik::setChannelMode(GraphId id, bool connect, bool keepMarker) {
    // 0 is never given out as an id, so it can stand for all channels.
    if (id == 0) {
        for (auto& [cid, c] : m_channels) c->restart(connect, keepMarker);
    } else if (CGrafikChannel* c = channel(id)) {
        c->restart(connect, keepMarker);
    }
}

int CGrafik::setChannelStamp(GraphId id, const QImage* image) {
    CGrafikChannel* c = channel(id);
    if (!c) return 0;
    c->setStamp(image);
    return 1;
}

void CGrafik::setAxisRange(GraphId id, double minimum, double maximum) {
    CAchse* a = (id & 1) ? static_cast<CAchse*>(yAxis(id)) : static_cast<CAchse*>(xAxis(id));
    if (!a) return;
    a->setMin(minimum);
    // The call is virtual: a Y axis also chooses its label format anew from this maximum.
    a->setMax(maximum);
}

void CGrafik::setTickSpacing(GraphId id, double spacing) {
    CAchse* a = (id & 1) ? static_cast<CAchse*>(yAxis(id)) : static_cast<CAchse*>(xAxis(id));
    if (a) a->setTickSpacing(spacing);
}

void CGrafik::setRect(int left, int top, int right, int bottom) {
    m_outer = GRect{left, top, right, bottom};
    // The plot starts as the whole area and fitAxis can only shrink it, so a new layout has to
    // begin here.
    m_plot = m_outer;
}

GRect CGrafik::fitAxis(QPainter& p, GraphId id) {
    auto fitX = [&](CXAchse* a) {
        // Each axis is fitted to the outer rectangle, not to the plot already reduced, and the
        // results are intersected. If one Y axis moves the left edge to 50 and another to 70, the
        // plot starts at 70, not at 120.
        GRect r = m_outer;
        a->fitPlotRect(p, r);
        m_plot = m_plot.intersected(r);
    };
    auto fitY = [&](CYAchse* a) {
        GRect r = m_outer;
        a->fitPlotRect(p, r);
        m_plot = m_plot.intersected(r);
    };
    if (CGrafikChannel* c = channel(id)) {
        if (c->getXAxis()) fitX(c->getXAxis());
        if (c->getYAxis()) fitY(c->getYAxis());
    } else if (CYAchse* y = yAxis(id)) {
        fitY(y);
    } else if (CXAchse* x = xAxis(id)) {
        fitX(x);
    }
    return m_plot;
}

void CGrafik::drawAxis(QPainter& p, GraphId id) {
    if (CGrafikChannel* c = channel(id)) {
        if (c->getXAxis()) c->getXAxis()->draw(p, m_plot);
        if (c->getYAxis()) c->getYAxis()->draw(p, m_plot);
    } else if (CYAchse* y = yAxis(id)) {
        y->draw(p, m_plot);
    } else if (CXAchse* x = xAxis(id)) {
        x->draw(p, m_plot);
    }
}

void CGrafik::beginPoints(QPainter& p) { p.setClipRect(m_plot.normalized().toQRect()); }

void CGrafik::drawPoint(QPainter& p, GraphId id, double x, double y) {
    if (CGrafikChannel* c = channel(id)) c->drawPoint(p, m_plot, x, y);
}

void CGrafik::endPoints(QPainter& p) {
    // The open columns are painted before the clip is lifted; otherwise their lines and markers
    // could reach beyond the plot.
    for (auto& [cid, c] : m_channels) c->flush();
    p.setClipping(false);
}

void CGrafik::suspendPoints(QPainter& p) {
    for (auto& [cid, c] : m_channels) c->suspend();
    p.setClipping(false);
}

void CGrafik::resumePoints(QPainter& p) {
    beginPoints(p);
    // Gives the channels a painter again, so that columns left open by suspendPoints can be
    // finished even if no further point arrives.
    for (auto& [cid, c] : m_channels) c->attach(p);
}

QRect CGrafik::takePainted() {
    QRect r;
    // Taking a channel's area also empties it, so the next call reports only what was painted
    // since.
    for (auto& [cid, c] : m_channels) r |= c->takePainted();
    return r;
}

void CGrafik::drawStamp(QPainter& p, GraphId id, int px, int py, const QImage* image) {
    if (channel(id)) CGrafikChannel::drawStamp(p, px, py, image);
}

double CGrafik::pixelToValue(GraphId id, QPoint point) const {
    // The axes expect offsets from the plot's top or left edge, so the plot's origin is
    // subtracted. A channel id matches neither axis and gives 0.
    if (const CYAchse* y = yAxis(id)) return y->pixelToValue(m_plot, point.y() - m_plot.top);
    if (const CXAchse* x = xAxis(id)) return x->pixelToValue(m_plot, point.x() - m_plot.left);
    return 0.0;
}

}  // namespace graph
