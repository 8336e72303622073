/*
 * Draws the XY graph through two cached images and composes them onto the caller's painter: an
 * opaque frame with title, legend, axes, info bar and limit line, and a transparent layer with the
 * curves. build sets up axes and channels for a layout and has to come first, as update returns
 * false without a graph. update compares scales, plot and rows with those last drawn, redraws the
 * frame wholly, in parts or not at all, and then lets the curve layer add the rows it lacks.
 * Regions that changed gather in m_changed, while compose copies from the images without reading
 * the data again.
 */
#include "views/graph/GraphDrawer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <limits>

#include "services/NLSHelper.h"

namespace graph {
namespace {

constexpr ColorRef kWhite = rgb(255, 255, 255);
constexpr ColorRef kBlack = rgb(0, 0, 0);
constexpr ColorRef kSilver = rgb(192, 192, 192);
// Passed as the fallback when reading cells, so that a missing value can be told from a real 0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Pixels kept at either side of the plot in the curve layer, so that markers near the plot's edge
// are not cut off by the image.
constexpr int kCurveMargin = 32;

// The format with its first two "%s" replaced by the texts.
std::string fillTwo(std::string format, const std::string& a, const std::string& b) {
    for (const std::string* s : {&a, &b}) {
        auto pos = format.find("%s");
        // A format with fewer than two places is returned with what could be filled; the remaining
        // text is dropped.
        if (pos == std::string::npos) break;
        format.replace(pos, 2, *s);
    }
    return format;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

void drawTextAt(QPainter& p, int x, int y, const std::string& s) {
    // QPainter places text by its baseline while y is the top of the line, so the ascent is added:
    // top 10 with ascent 12 draws at 22.
    if (!textRowsClipped(p, y)) p.drawText(QPoint(x, y + p.fontMetrics().ascent()), q(s));
}

}  // namespace

// Works on the copied scale and plot, not on the graph's axes, so a mapping handed to the sink
// stays usable by itself. The pixel is taken relative to the plot's left edge; an invalid mapping
// gives 0.
double GraphMapping::xValue(QPoint pt) const {
    return valid ? horizontalPixelToValue(xMin, xMax, xAscending, plot.width(), pt.x() - plot.left) : 0.0;
}

double GraphMapping::yValue(QPoint pt) const {
    return valid ? verticalPixelToValue(yMin, yMax, yAscending, plot.height(), pt.y() - plot.top) : 0.0;
}

XYGraphDrawer::XYGraphDrawer(std::string rangeFormat) : m_rangeFormat(std::move(rangeFormat)) {}

// Clearing both valid flags makes the next update draw everything. The two images stay allocated,
// and their memory is used again if the size still fits.
void XYGraphDrawer::reset() {
    m_built.reset();
    m_curvesValid = false;
    m_frameValid = false;
    m_graph.reset();
    m_channels.clear();
    m_xAxis = m_yAxis = m_limitAxis = 0;
    m_limitChannel = -1;
}

// Without a model the drawer is left with no graph. Otherwise the layout is copied into m_built,
// which the next call compares with its own snapshot to decide whether graph and curves can be
// kept.
void XYGraphDrawer::build(const ZynViewDefDataSnapshot& s) {
    // The graph of the same layout goes on, with the curves it drew.
    if (m_graph && m_built && s.hasModel() && s.sameLayout(*m_built)) return;
    reset();
    if (!s.hasModel()) return;
    m_built = std::make_unique<ZynViewDefDataSnapshot>();
    m_built->copyLayout(s);
    // The count goes into the frame key, so a frame drawn for an earlier graph does not match the
    // new one.
    ++m_builds;
    m_graph = std::make_unique<CGrafik>();
    const int n = s.getNumMeasurements();
    const int indep = s.getIndependentColumn();
    const int dep = s.getFirstDependentColumn();
    // In a profile the axes swap roles: the independent column runs along Y and the dependent
    // values along X.
    m_profile = s.getColumnAxis(indep) != AxisX;
    m_hasTimeColumn = false;
    for (int c = 0; c < s.getColumnCount(); ++c) m_hasTimeColumn = m_hasTimeColumn || s.isColumnDateTime(c);
    m_textColour = colorBrightness(static_cast<ColorRef>(s.getBgColor())) < 128 ? kWhite : kBlack;

    // Column -1 gives an axis without title, label format or time scale, as the limit axis needs.
    // The ranges passed in are provisional, since update sets the real ones before an axis is
    // drawn.
    auto setup = [&](int col, int axisType, double lo, double hi) {
        AxisSetup a;
        a.fontFace = "Calibri";
        a.fontHeight = 16;
        a.colour = m_textColour;
        a.penWidth = 1;
        a.decimalSign = s.getDecimalSign();
        if (col >= 0) {
            a.title = s.getColumnUnit(col);
            a.labelFormat = s.getColumnFormat(col);
            a.timeAxis = s.isColumnDateTime(col) ? 1 : 0;
        }
        a.ascending = s.getAxisInvDir(axisType) ? 0 : 1;
        a.placement = s.getAxisInvPos(axisType) ? 1 : 0;
        a.minimum = lo;
        a.maximum = hi;
        return a;
    };
    if (!m_profile) {
        m_xAxis = m_graph->addXAxis(setup(indep, AxisX, s.getDoubleValue(0, 0, false, 0.0),
                                          s.getDoubleValue(n - 1, 0, false, 0.0)));
        m_yAxis = m_graph->addYAxis(setup(dep, AxisPrimY, 0.0, 100.0));
        // The limit line gets its own Y axis, which is neither fitted nor drawn. It takes no room
        // beside the plot and merely places the line.
        if (s.isDateTimeAxis(AxisX) && s.hasLimit()) {
            AxisSetup a = setup(-1, AxisPrimY, 0.0, 100.0);
            a.colour = static_cast<ColorRef>(s.getLimitRgb());
            m_limitAxis = m_graph->addYAxis(a);
        }
    } else {
        m_yAxis = m_graph->addYAxis(setup(indep, AxisPrimY, 0.0, 100.0));
        m_xAxis = m_graph->addXAxis(setup(dep, AxisX, s.getDoubleValue(0, 1, false, 0.0),
                                          s.getDoubleValue(n - 1, 1, false, 0.0)));
    }

    const int pixel = s.getScalePixel();
    // Every column gets a channel, even the independent one that receives no points, so that an
    // index into m_channels is also the column number. The limit channel must therefore come after
    // them: with 4 columns its index is 4.
    for (int c = 0; c < s.getColumnCount(); ++c) {
        GraphId id = m_graph->addChannel(m_xAxis, m_yAxis);
        m_channels.push_back(id);
        m_graph->setChannelPen(id, pixel, static_cast<ColorRef>(s.getColumnRgb(c)));
        // The grid belongs to the axes, which all column channels share, so setting it through one
        // channel is enough.
        if (c == dep) m_graph->setChannelGrid(id, kSilver, 1, true);
    }
    if (m_limitAxis) {
        m_limitChannel = static_cast<int>(m_channels.size());
        GraphId id = m_graph->addChannel(m_xAxis, m_limitAxis);
        m_channels.push_back(id);
        m_graph->setChannelPen(id, pixel, static_cast<ColorRef>(s.getLimitRgb()));
    }
}

AxisScale XYGraphDrawer::applyRange(int axis, GraphId id, const ZynViewDefDataSnapshot& s) {
    // The copied range is the data range when the axis autoscales, else the set range.
    AxisScale scale = scaleAxis(s.getAxisMinimum(axis), s.getAxisMaximum(axis), s.isDateTimeAxis(axis));
    m_graph->setAxisRange(id, scale.minimum, scale.maximum);
    m_graph->setTickSpacing(id, scale.spacing);
    return scale;
}

bool XYGraphDrawer::draw(QPainter& p, const GRect& client, const ZynViewDefDataSnapshot& s, DrawCancel cancel,
                         const MappingSink& sink) {
    // If update is cancelled, nothing is composed and the changed region stays gathered. After a
    // full update that region is taken and dropped, because the whole client rectangle is composed
    // here anyway.
    if (!update(client, s, cancel, sink)) return false;
    (void)takeChanged();
    compose(p, QRegion(client.toQRect()));
    return true;
}

bool XYGraphDrawer::update(const GRect& client, const ZynViewDefDataSnapshot& s, DrawCancel cancel,
                           const MappingSink& sink) {
    if (!m_graph) return false;
    const AxisScale x = applyRange(AxisX, m_xAxis, s);
    const AxisScale y = applyRange(AxisPrimY, m_yAxis, s);
    int infoHeight = s.hasInfoBar() ? std::max(0, s.getInfoBarPixel()) : 0;
    if (m_profile || !s.isDateTimeAxis(AxisX)) infoHeight = 0;

    // The info bar and the limit line follow the rows and the X range.
    const bool rowsInFrame = infoHeight > 0 || (m_limitChannel >= 0 && !m_profile);
    FrameKey key{m_builds, client, infoHeight, {}, {y.minimum, y.maximum, y.spacing}, x.spacing, {}, {}};
    // Without an info bar or limit line the rows stay out of the key. New rows then leave the
    // frame as it is, and just the curve layer grows.
    if (rowsInFrame) key.rows = {static_cast<double>(s.series()), static_cast<double>(s.seriesStart()),
                                 static_cast<double>(s.getNumMeasurements()), x.minimum, x.maximum};
    const bool sameBase = m_frameValid && m_frameKey.graph == key.graph && m_frameKey.client == client &&
                          m_frameKey.infoHeight == infoHeight;
    QRegion parts;  // of the frame to draw anew; all of it unless only the labels of X and the range moved
    if (sameBase) {
        // The plot and the ticks the axes would have now; the frame outside the label rows of
        // X and the range line is that of the same plot, ticks, Y range and rows.
        const bool sameScales = x.minimum == m_xDrawn[0] && x.maximum == m_xDrawn[1] && x.spacing == m_frameKey.xSpacing &&
                                key.y[0] == m_frameKey.y[0] && key.y[1] == m_frameKey.y[1] && key.y[2] == m_frameKey.y[2];
        // With equal scales the fitting is skipped. Otherwise the axes are fitted on a painter of
        // the frame image itself, from the full outer rectangle and X before Y as in drawFrame,
        // because each fit takes room from what is left and another order could give another plot.
        if (sameScales) {
            key.plot = m_frameKey.plot;
            key.ticks = m_frameKey.ticks;
        } else {
            QPainter fp(&m_frame);
            m_graph->setRect(m_outer.left, m_outer.top, m_outer.right, m_outer.bottom);
            m_graph->fitAxis(fp, m_xAxis);
            key.plot = m_graph->fitAxis(fp, m_yAxis);
            key.ticks = tickPixels(key.plot);
        }
        // Ticks are compared as pixels, not values. A range 0 to 100 with spacing 20 that moves on
        // to 20 to 120 has its ticks at the same pixels, so the grid can stay and just the labels
        // are drawn anew.
        const bool sameRest = key.plot == m_frameKey.plot && key.y[0] == m_frameKey.y[0] &&
                              key.y[1] == m_frameKey.y[1] && key.y[2] == m_frameKey.y[2] &&
                              key.xSpacing == m_frameKey.xSpacing && key.ticks == m_frameKey.ticks &&
                              key.rows == m_frameKey.rows;
        if (sameRest) {
            if (x.minimum != m_xDrawn[0] || x.maximum != m_xDrawn[1]) parts += m_xLabels;
            if (s.getSelectFrom() != m_rangeDrawn[0] || s.getSelectTo() != m_rangeDrawn[1]) parts += m_rangeLine;
            if (parts.isEmpty()) {
                if (sink) sink(m_mapping);
                return drawCurveLayer(client, m_plot, x, y, s, cancel);
            }
            // A partial drawing leaves out the limit line, so parts reaching into the plot would
            // wipe it there. The region is emptied instead, which stands for drawing the whole
            // frame.
            if (parts.intersects(m_plot.normalized().toQRect())) parts = QRegion();
        } else {
            parts = QRegion();
        }
    }
    const QRect all = client.toQRect();
    m_changed += parts.isEmpty() ? QRegion(all) : parts;
    // Cleared before drawing, so that a cancelled, half-drawn frame is neither composed nor taken
    // for a match by the next update.
    m_frameValid = false;
    if (!drawFrame(client, s, x, y, infoHeight, cancel, parts)) return false;
    key.plot = m_plot;
    key.ticks = tickPixels(m_plot);
    m_frameKey = key;
    m_xDrawn[0] = x.minimum;
    m_xDrawn[1] = x.maximum;
    m_rangeDrawn[0] = s.getSelectFrom();
    m_rangeDrawn[1] = s.getSelectTo();
    m_frameValid = true;
    // The mapping is reported before the curves are drawn, so it arrives even if drawing them is
    // cancelled.
    if (sink) sink(m_mapping);
    return drawCurveLayer(client, m_plot, x, y, s, cancel);
}

std::vector<int> XYGraphDrawer::tickPixels(const GRect& plot) const {
    const CXAchse* a = m_graph->xAxis(m_xAxis);
    const GRect r = plot.normalized();
    std::vector<int> ticks;
    const double spacing = a->getTickSpacing();
    // The negated comparison also catches a NaN spacing. Zero, negative or non-finite input would
    // keep the loop below from advancing or ending properly, so it yields no ticks.
    if (!(spacing > 0) || !std::isfinite(a->getMin()) || !std::isfinite(a->getMax())) return ticks;
    // Half a spacing of tolerance keeps the last tick despite rounding: three steps of 0.1 add up
    // to slightly more than 0.3. The cap of 10000 bounds the work when the spacing is tiny against
    // the range.
    for (double v = a->getMin(); v <= a->getMax() + spacing / 2 && ticks.size() < 10000; v += spacing)
        ticks.push_back(a->valueToPixel(r, v));
    return ticks;
}

void XYGraphDrawer::compose(QPainter& p, const QRegion& region) const {
    if (!m_frameValid) return;
    const QRect client = m_frameKey.client.toQRect();
    const QPainter::CompositionMode mode = p.compositionMode();
    for (const QRect& part : region) {
        const QRect r = part & client;
        if (r.isEmpty()) continue;
        p.setCompositionMode(QPainter::CompositionMode_Source);  // the frame covers its rectangle
        p.drawImage(r.topLeft(), m_frame, r.translated(-client.topLeft()));
        p.setCompositionMode(mode);
        const QRect c = r & m_shown;
        // The source column counts from the layer's left margin plus the current shift: with
        // margin 32 and shift 10, a part starting 5 pixels inside the plot is read from column 47.
        // Rows need just the client's top, as the layer is as high as the client.
        if (m_curvesValid && !c.isEmpty())
            p.drawImage(c.topLeft(), m_curves,
                        QRect(kCurveMargin + m_shift + c.left() - m_shown.left(), c.top() - client.top(), c.width(),
                              c.height()));
    }
}

bool XYGraphDrawer::drawFrame(const GRect& client, const ZynViewDefDataSnapshot& s, const AxisScale& x,
                              const AxisScale& y, int infoHeight, DrawCancel cancel, const QRegion& parts) {
    if (m_frame.size() != QSize(client.width(), client.height()))
        m_frame = QImage(client.width(), client.height(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&m_frame);
    p.translate(-client.left, -client.top);
    // Drawing everything inside the parts only gives the pixels a whole drawing gives there.
    if (!parts.isEmpty()) p.setClipRegion(parts);
    p.fillRect(client.toQRect(), toQColor(static_cast<ColorRef>(s.getBgColor())));
    p.setPen(toQColor(m_textColour));
    GRect r{client.left + 5, client.top + 5, client.right - 5, client.bottom - 5};

    // Title and legend each move r.top down, and the plot is fitted into what remains. They run
    // for a partial drawing too, so that the layout comes out the same while the clip limits the
    // pixels touched.
    drawTitle(p, r, s);
    drawLegend(p, r, s);
    // The range line over the whole width, with room for glyphs beyond the line's height.
    m_rangeLine = QRect(client.left, m_rangeLine.top() - 2, client.width(), m_rangeLine.height() + 4);

    // With a bar of 10 pixels the axes start 17 below r.top. The bar covers offsets 2 to 12 and
    // its border one pixel more on each side, which leaves a small gap above the axes.
    m_outer = GRect{r.left, r.top + (infoHeight ? infoHeight + 7 : 0), r.right, r.bottom};
    m_graph->setRect(m_outer.left, m_outer.top, m_outer.right, m_outer.bottom);
    m_graph->fitAxis(p, m_xAxis);
    m_plot = m_graph->fitAxis(p, m_yAxis);
    // The rows of the X labels beside the plot, clear of its edge (the ticks there stay).
    const GRect plot = m_plot.normalized();
    m_xLabels = m_graph->xAxis(m_xAxis)->isPlacedAtTop()
                    ? QRect(client.left, client.top, client.width(), plot.top - 1 - client.top)
                    : QRect(client.left, plot.bottom + 2, client.width(), client.bottom - plot.bottom - 2);
    const CXAchse* xa = m_graph->xAxis(m_xAxis);
    const CYAchse* ya = m_graph->yAxis(m_yAxis);
    m_mapping = GraphMapping{true, m_plot, xa->getMin(), xa->getMax(), xa->isAscending(), ya->getMin(), ya->getMax(),
                             ya->isAscending()};

    // Drawn after both axes are fitted, because the bar spans exactly the plot's width.
    if (infoHeight) drawInfoBar(p, GRect{m_plot.left, r.top + 2, m_plot.right, r.top + 2 + infoHeight}, x.minimum, x.maximum, s);

    // The curves share their axes: each axis is drawn once.
    const int indep = s.getIndependentColumn();
    std::vector<const void*> drawnAxes;
    auto once = [&drawnAxes](const void* axis) {
        if (!axis || std::find(drawnAxes.begin(), drawnAxes.end(), axis) != drawnAxes.end()) return false;
        drawnAxes.push_back(axis);
        return true;
    };
    for (int c = 0; c < static_cast<int>(m_channels.size()); ++c) {
        if (c == indep || c == m_limitChannel) continue;
        const CGrafikChannel* ch = m_graph->channel(m_channels[static_cast<std::size_t>(c)]);
        if (!ch) continue;
        if (once(ch->getXAxis())) ch->getXAxis()->draw(p, m_graph->plotRect());
        if (once(ch->getYAxis())) ch->getYAxis()->draw(p, m_graph->plotRect());
    }

    // The limit line lies under every curve (the parts lie beside the plot).
    if (m_limitChannel >= 0 && parts.isEmpty()) {
        const GraphId ch = m_channels[static_cast<std::size_t>(m_limitChannel)];
        // The limit axis takes over the Y range here, so that a limit of 50 lies at the same
        // height as a curve value of 50.
        m_graph->setAxisRange(m_limitAxis, y.minimum, y.maximum);
        m_graph->channel(ch)->discard();
        m_graph->setChannelMode(ch, true, false);
        if (!m_profile) {
            m_graph->beginPoints(p);
            const bool done = drawLimitLine(p, s, x, cancel);
            // Flushes this one channel instead of calling endPoints, which would also draw the
            // columns the curve channels keep open for the curve layer. It happens before the
            // cancel check because the channel must let go of the painter, which ends with this
            // method.
            m_graph->channel(ch)->flush();
            p.setClipping(false);
            if (!done) return false;
        }
    }
    return true;
}

bool XYGraphDrawer::drawCurveLayer(const GRect& client, const GRect& plot, const AxisScale& x, const AxisScale& y,
                                   const ZynViewDefDataSnapshot& s, DrawCancel cancel) {
    constexpr int margin = kCurveMargin;  // room for the markers beside the plot
    const QRect shown = plot.normalized().toQRect();
    const int width = shown.width();
    const double span = x.maximum - x.minimum;
    // A time range that moves on keeps the layer: it is shown shifted by whole pixels.
    const bool slides = !m_profile && s.isDateTimeAxis(AxisX) && !s.getAxisInvDir(AxisX) && span > 0 &&
                        std::isfinite(span) && width > 0;
    const int n = s.getNumMeasurements();
    // m_curvesEnd counts rows over the whole series, seriesStart is that count for row 0. Drawn up
    // to 1050 with the start at 1000 gives 50, the next row to draw. A negative result means rows
    // in between are gone, one above n that drawn rows no longer exist; both start the layer anew.
    const std::int64_t from = m_curvesEnd - s.seriesStart();
    CurveLayer& l = m_layer;
    bool goOn = m_curvesValid && l.client == client && l.plot == plot && l.yMin == y.minimum && l.yMax == y.maximum &&
                l.series == s.series() && from >= 0 && from <= n;
    int shift = 0;
    if (goOn && !(x.minimum == l.xMin && x.maximum == l.xMax)) {
        const double drawnSpan = l.xMax - l.xMin;
        // A plot 600 pixels wide whose range goes from 0-100 to 10-110 has moved by 60 pixels. The
        // layer is kept up to half the plot's width, here 300, because its image holds that much
        // room to the right. A changed span or a move backwards starts it anew.
        const double moved = width * (x.minimum - l.xMin) / drawnSpan;
        goOn = slides && l.slides && std::fabs(span - drawnSpan) <= 1e-9 * drawnSpan && moved >= 0 &&
               moved <= width / 2;
        if (goOn) shift = toPixel(std::round(moved));
    }
    // Set before the rows are drawn: after a cancel the layer counts as valid with the rows it
    // has, and the next update goes on from m_curvesEnd.
    m_curvesValid = true;
    if (!goOn || shift != m_shift || shown != m_shown) m_changed += shown;
    m_shown = shown;
    m_shift = shift;
    if (!goOn) {
        l = CurveLayer{client, plot, x.minimum, x.maximum, y.minimum, y.maximum, s.series(), slides};
        const QSize size(width + width / 2 + 2 * margin, client.height());
        if (m_curves.size() != size) m_curves = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_curves.fill(Qt::transparent);
        m_curvesEnd = s.seriesStart();
    }
    m_curvesFrom = static_cast<int>(m_curvesEnd - s.seriesStart());

    // Drawn with the X range the layer began with.
    m_graph->setAxisRange(m_xAxis, l.xMin, l.xMax);
    QPainter lp(&m_curves);
    // Puts the plot's left edge at the margin and the client's top at row 0, so the channels can
    // draw in window coordinates.
    lp.translate(margin - shown.left(), -client.top);
    if (goOn) {
        m_graph->resumePoints(lp);
    } else {
        const int markerSize = s.getScalePixel() + 3;
        for (int c = 0; c < s.getColumnCount(); ++c) {
            GraphId id = m_channels[static_cast<std::size_t>(c)];
            // A column still open from the previous layer would otherwise be drawn into the new
            // one. The mode and marker set here hold until the layer is next started anew, as
            // resuming skips this branch.
            m_graph->channel(id)->discard();
            m_graph->setChannelMode(id, s.getDrawConnected(c), false);
            const QImage* marker = nullptr;
            if (m_curveStamps.getStamp(&lp, static_cast<ColorRef>(s.getColumnRgb(c)), markerSize, kBlack, marker,
                                       StampDiamond))
                m_graph->setChannelStamp(id, marker);
        }
        m_graph->beginPoints(lp);
    }
    // Replaces the clip to the plot, so it must follow beginPoints or resumePoints. The wider clip
    // lets points past the right edge into the layer, where a later shift brings them into view.
    lp.setClipRect(QRect(shown.left() - margin, shown.top(), m_curves.width(), shown.height()));
    (void)m_graph->takePainted();
    const bool done = drawCurves(lp, s, cancel);
    // Also needed after a cancel: the channels must drop the painter before it ends, yet keep
    // their open columns for the next rows.
    m_graph->suspendPoints(lp);
    lp.end();
    // The axis returns to the current range, so that conversions through it agree with the frame
    // and not with the range the layer began with.
    m_graph->setAxisRange(m_xAxis, x.minimum, x.maximum);
    // The channels report unshifted layer positions. Moving them left by the shift and cutting
    // them to the plot gives the region that changed in the window.
    m_changed += m_graph->takePainted().translated(-shift, 0) & shown;
    return done;
}

void XYGraphDrawer::drawTitle(QPainter& p, GRect& r, const ZynViewDefDataSnapshot& s) {
    if (!m_titleFont) {
        QFont f = p.font();
        f.setFamily("Calibri");
        m_titleFont = f;
    }
    p.setFont(*m_titleFont);
    const QFontMetrics fm = p.fontMetrics();
    const int w = m_textWidths(p, s.getTitle());
    drawTextAt(p, r.left + (r.width() - w) / 2, r.top + 1, s.getTitle());
    // The title takes its room only if some height remains below it; otherwise r is left
    // unchanged.
    if (fm.height() < r.height()) r.top += fm.height();
}

void XYGraphDrawer::drawLegend(QPainter& p, GRect& r, const ZynViewDefDataSnapshot& s) {
    p.setFont(*m_titleFont);
    const QFontMetrics fm = p.fontMetrics();
    auto width = [&](const std::string& t) { return m_textWidths(p, t); };

    std::vector<LegendEntry> entries;
    // The hash signs reserve room at the front of each entry, and the swatch is drawn over them.
    for (int c = 1; c < s.getColumnCount(); ++c)
        entries.push_back({"## " + s.getColumnName(c), static_cast<ColorRef>(s.getColumnRgb(c)),
                           m_channels[static_cast<std::size_t>(c)]});
    if (m_limitChannel >= 0 && !s.getLimitText().empty())
        entries.push_back({"## " + s.getLimitText(), static_cast<ColorRef>(s.getLimitRgb()),
                           m_channels[static_cast<std::size_t>(m_limitChannel)]});

    const int sep = width("   ");
    const int blank = width(" ");
    const int hashWidth = width("## ");
    const int lineHeight = fm.height();

    // Greedy lines of entries.
    std::vector<std::vector<const LegendEntry*>> lines;
    std::vector<int> lineWidths;
    // With 300 pixels of room, a separator of 10 and entries of 120 each, two fit on a line (250)
    // and the third starts a new one. An entry wider than the room gets its own line. The lines
    // point into entries, which must not grow from here on.
    for (const auto& e : entries) {
        const int w = width(e.text);
        if (!lines.empty() && lineWidths.back() + sep + w <= r.width()) {
            lines.back().push_back(&e);
            lineWidths.back() += sep + w;
        } else {
            lines.push_back({&e});
            lineWidths.push_back(w);
        }
    }

    int y = r.top;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int x = r.left + (r.width() - lineWidths[i]) / 2;
        for (const LegendEntry* e : lines[i]) {
            drawTextAt(p, x, y, e->text);
            const QImage* swatch = nullptr;
            if (m_stamps.getStamp(&p, e->colour, lineHeight, kBlack, swatch, StampDiamond))
                m_graph->drawStamp(p, e->channel, x + (hashWidth - blank) / 2, y + lineHeight / 2, swatch);
            else
                p.fillRect(x, y, hashWidth - blank, lineHeight, toQColor(e->colour));
            x += width(e->text) + sep;
        }
        y += lineHeight + 1;
    }

    const std::string range = fillTwo(m_rangeFormat, COleDateTimeSafe(s.getSelectFrom()).format("%x %X"),
                                      COleDateTimeSafe(s.getSelectTo()).format("%x %X"));
    drawTextAt(p, r.left + (r.width() - width(range)) / 2, y, range);
    m_rangeLine = QRect(r.left, y, r.width(), lineHeight);
    r.top = std::min(y + lineHeight, r.bottom);
}

void XYGraphDrawer::drawInfoBar(QPainter& p, const GRect& strip, double a, double b,
                                const ZynViewDefDataSnapshot& s) {
    const GRect grown{strip.left - 1, strip.top - 1, strip.right + 1, strip.bottom + 1};
    p.fillRect(grown.toQRect(), toQColor(m_textColour));
    p.fillRect(strip.toQRect(), Qt::white);
    // An empty, reversed or NaN range leaves just the bordered white strip and avoids dividing by
    // zero below.
    if (!(b > a) || !std::isfinite(b - a)) return;

    const double width = strip.width();
    // The least stripe width is 1/1440 of an axis unit, one minute if the values count days, and
    // at least one pixel. On 1440 pixels spanning 0.5 that is 2 pixels.
    const int minWidth = std::max(1, static_cast<int>(std::lround(width * (1.0 / 1440.0) / (b - a))));
    auto position = [&](double x) { return toPixel(std::round(strip.left + width * (x - a) / (b - a))); };
    auto fill = [&](int from, int to, int colour) {
        int end = std::min(std::max(to, from + minWidth), strip.right);
        if (end > from) p.fillRect(from, strip.top, end - from, strip.height(), toQColor(static_cast<ColorRef>(colour)));
    };

    const int indep = s.getIndependentColumn();
    const int n = s.getNumMeasurements();
    // One pass over the rows per colour, so where widened stripes overlap, a colour later in the
    // list covers an earlier one.
    for (int colour : s.getInfoBarColours()) {
        int start = strip.left;
        int running = -1;
        int last = strip.left;
        for (int row = 0; row < n; ++row) {
            const double x = s.getDoubleValue(row, indep, false, kNaN);
            if (std::isnan(x)) continue;
            last = position(x);
            const int c = s.getInfoBarColour(row, false);
            if (c == running) continue;
            // A stripe reaches from the row where its colour began to the row where another
            // begins. Here -1 stands for no colour and draws nothing.
            if (running == colour && colour != -1) fill(start, last, colour);
            start = last;
            running = c;
        }
        // The last run has no following change to close it and ends at the last row that has a
        // position; fill still gives it the least width.
        if (running == colour && colour != -1) fill(start, last, colour);
    }
}

bool XYGraphDrawer::drawLimitLine(QPainter& p, const ZynViewDefDataSnapshot& s, const AxisScale& xs,
                                  DrawCancel cancel) {
    const GraphId ch = m_channels[static_cast<std::size_t>(m_limitChannel)];
    const int indep = s.getIndependentColumn();
    const int n = s.getNumMeasurements();
    double level = kNaN;  // the level being drawn
    for (int row = 0; row < n; ++row) {
        const double x = s.getDoubleValue(row, indep, false, kNaN);
        if (!std::isnan(x)) {
            const double v = s.getLimitValue(row, kNaN);
            if (row == 0) m_graph->drawPoint(p, ch, xs.minimum, v);
            if (!std::isnan(v)) {
                // A change of level draws a step without a riser. Going from 5 to 8 at x = 10
                // extends the old line to (10, 5), then restarts the channel so that (10, 8)
                // begins a separate line.
                if (!std::isnan(level) && v != level) {
                    m_graph->drawPoint(p, ch, x, level);
                    m_graph->setChannelMode(ch, true, false);
                }
                m_graph->drawPoint(p, ch, x, v);
                level = v;
            } else if (!std::isnan(level) && row != n - 1) {
                m_graph->setChannelMode(ch, true, false);
            }
            if (row == n - 1 && !std::isnan(level)) m_graph->drawPoint(p, ch, xs.maximum, level);
        }
        if (cancel()) return false;
    }
    return true;
}

bool XYGraphDrawer::drawCurves(QPainter& p, const ZynViewDefDataSnapshot& s, DrawCancel cancel) {
    const int indep = s.getIndependentColumn();
    const int cols = s.getColumnCount();
    const int n = s.getNumMeasurements();
    for (int row = static_cast<int>(m_curvesEnd - s.seriesStart()); row < n; ++row) {
        const bool first = s.isFirstData(row);
        // A profile runs along its independent column on the Y axis.
        const double v = s.getDoubleValue(row, indep, false, kNaN);
        if (!std::isnan(v)) {
            for (int c = 0; c < cols; ++c) {
                if (c == indep) continue;
                const GraphId ch = m_channels[static_cast<std::size_t>(c)];
                const double w = s.getDoubleValue(row, c, false, kNaN);
                // A missing value, or a row marked as first data, breaks the curve, so no line
                // spans the gap. The marker is kept, as setting it again happens just when a layer
                // starts anew.
                if (std::isnan(w) || first) m_graph->setChannelMode(ch, s.getDrawConnected(c), true);
                if (!std::isnan(w)) {
                    if (m_profile)
                        m_graph->drawPoint(p, ch, w, v);
                    else
                        m_graph->drawPoint(p, ch, v, w);
                }
            }
        }
        // Advanced before the cancel check because this row is complete. A cancel here makes the
        // next update start with the following row, neither repeating nor skipping one.
        m_curvesEnd = s.seriesStart() + row + 1;
        if (cancel()) return false;
    }
    return true;
}

}  // namespace graph
