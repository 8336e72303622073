/*
 * Draws the horizontal and vertical axes of a graph, with frame, ticks, grid lines, labels and
 * title, and converts between data values and pixels. The base class holds the pen, font, range,
 * spacing and label format, which measuring and drawing both read. Ticks, labels and titles land
 * outside the plot rectangle, so fitPlotRect must first shrink the rectangle with the same
 * settings that draw then uses. Pixel results are offsets from the rectangle's left or top edge,
 * not painter coordinates.
 */
#include "views/graph/Achse.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "services/NLSHelper.h"

namespace graph {

// ---------------------------------------------------------------------------------------------
// CAchse

CAchse::CAchse() {
    setFont(0, "SYSTEM");
    setPen(1, 0xFFFFFF);
}

// An empty face drops the axis font, and the painter's own font is then used. The sign of the
// height is ignored, and 0 keeps the default size of the QFont.
int CAchse::setFont(int height, const std::string& face) {
    m_font.reset();
    if (face.empty()) return 1;
    QFont f(QString::fromStdString(face));
    if (height != 0) f.setPixelSize(std::abs(height));
    m_font = f;
    return 1;
}

int CAchse::setPen(int width, ColorRef colour) {
    m_penWidth = width;
    m_colour = colour;
    m_pen = QPen(toQColor(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    return 1;
}

void CAchse::setGrid(ColorRef colour, int width, bool on) {
    m_gridColour = colour;
    m_gridOn = on;
    m_gridPen.reset();
    if (on) m_gridPen = QPen(toQColor(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// A format that does not parse leaves the previous one in force.
void CAchse::setLabelFormat(const std::string& format) {
    if (auto f = NumberFormat::parse(format)) m_format = *f;
}

int CAchse::Label::width() const { return widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end()); }

// A time axis yields two lines, the time first and the date second. The drawing code relies on
// this order and on there being exactly two.
std::vector<std::string> CAchse::labelLines(double v) const {
    if (!m_timeAxis) return {m_format.format(v, m_decimalSign)};
    COleDateTimeSafe d(v);
    return {d.format("%X"), d.format("%x")};
}

CAchse::Label CAchse::makeLabel(QPainter& p, double v) const {
    Label l;
    l.lines = labelLines(v);
    for (const auto& s : l.lines) l.widths.push_back(textWidth(p, s));
    return l;
}

// Saves the painter state and restores it on destruction, so the axis font and pen do not leak to
// the caller. Measuring needs the scope too, because text widths depend on the font it sets.
CAchse::PainterScope::PainterScope(QPainter& p, const CAchse& axis, bool drawing) : m_p(p) {
    p.save();
    if (axis.m_font) p.setFont(*axis.m_font);
    if (drawing) p.setPen(axis.m_pen);
}

CAchse::PainterScope::~PainterScope() { m_p.restore(); }

// Tells whether a text row starting at top misses every clip rectangle, with half a text height of
// margin on both sides for glyphs that reach beyond their row.
bool textRowsClipped(QPainter& p, int top) {
    if (!p.hasClipping()) return false;
    const int h = p.fontMetrics().height();
    for (const QRect& c : p.clipRegion())
        if (top - h / 2 <= c.bottom() && top + h + h / 2 >= c.top()) return false;
    return true;
}

void CAchse::line(QPainter& p, int x1, int y1, int x2, int y2) {
    if (p.hasClipping()) {
        // Half the pen width plus one pixel, so that a thick line just outside the clip region is
        // still drawn where its edge reaches in.
        const int reach = static_cast<int>(p.pen().widthF()) / 2 + 1;
        const QRect box = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)))
                              .adjusted(-reach, -reach, reach, reach);
        if (!p.clipRegion().intersects(box)) return;
    }
    p.drawLine(x1, y1, x2, y2);
}

void CAchse::text(QPainter& p, int x, int y, const std::string& s) {
    // The y given here is the top of the text, while drawText expects the baseline, hence the
    // added ascent.
    if (!textRowsClipped(p, y)) p.drawText(QPoint(x, y + p.fontMetrics().ascent()), QString::fromStdString(s));
}

int TextWidths::operator()(QPainter& p, const std::string& s) {
    // The cached widths hold for one font only, so a font change empties the cache. The size limit
    // keeps changing labels from growing it without end.
    if (p.font() != m_font || m_widths.size() > 4096) {
        m_font = p.font();
        m_widths.clear();
    }
    if (auto known = m_widths.find(s); known != m_widths.end()) return known->second;
    const int w = p.fontMetrics().horizontalAdvance(QString::fromStdString(s));
    m_widths.emplace(s, w);
    return w;
}

int CAchse::textHeight(QPainter& p) { return p.fontMetrics().height(); }

void CAchse::drawFrame(QPainter& p, const GRect& r) {
    line(p, r.left, r.top, r.right, r.top);
    line(p, r.right, r.top, r.right, r.bottom);
    line(p, r.right, r.bottom, r.left, r.bottom);
    line(p, r.left, r.bottom, r.left, r.top);
}

// True when one spacing step from the minimum moves closer to the maximum. With 0 to 10 and
// spacing 2, 10 > 8 holds; spacing 0 gives 10 > 10 and fails. A spacing so small that adding it to
// the minimum changes nothing fails as well, since the tick loop would never advance.
bool CAchse::tickLoopRuns() const {
    if (!std::isfinite(m_max) || !std::isfinite(m_spacing) || !std::isfinite(m_min) ||
        !std::isfinite(m_min + m_spacing))
        return false;
    double sign = m_min < m_max ? 1.0 : -1.0;
    return (m_max - m_min) * sign > (m_max - (m_min + m_spacing)) * sign;
}

// ---------------------------------------------------------------------------------------------
// CXAchse

int CXAchse::valueToPixel(const GRect& r, double v) const {
    if (m_max == m_min) return 0;
    int w = r.width();
    int px = toPixel(w * (v - m_min) / (m_max - m_min));
    return isAscending() ? px : w - px;
}

double horizontalPixelToValue(double min, double max, bool ascending, int extent, int offset) {
    double w = extent;
    if (w == 0) return 0.0;
    double frac = ascending ? offset / w : (w - offset) / w;
    return min + frac * (max - min);
}

// Pixels count downwards, so an ascending axis measures from the bottom: extent 100, offset 25 and
// range 0 to 10 give 7.5. A zero extent gives 0.
double verticalPixelToValue(double min, double max, bool ascending, int extent, int offset) {
    double h = extent;
    if (h == 0) return 0.0;
    double frac = ascending ? (h - offset) / h : offset / h;
    return min + frac * (max - min);
}

double CXAchse::pixelToValue(const GRect& r, int x) const {
    return horizontalPixelToValue(m_min, m_max, isAscending(), r.width(), x);
}

std::vector<std::string> CXAchse::titleLines() const {
    std::vector<std::string> lines;
    std::istringstream in(m_title);
    for (std::string line; std::getline(in, line, '\n');) lines.push_back(line);
    // An empty title still yields one empty line, so callers can rely on at least one.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

int CXAchse::titleWidth(QPainter& p) const {
    int w = 0;
    for (const auto& line : titleLines()) w = std::max(w, textWidth(p, line));
    return w;
}

int CXAchse::getHeight(QPainter& p) const {
    PainterScope scope(p, *this, false);
    int h = textHeight(p);
    // One or two label rows, a gap of two pen widths and the tick length. Text height 16 and pen 1
    // give 26, or 42 on a time axis. The title adds nothing, as it stands beside the axis.
    return (m_timeAxis ? 2 * h : h) + 2 * m_penWidth + h / 2;
}

void CXAchse::fitPlotRect(QPainter& p, GRect& r) const {
    int height = getHeight(p);
    PainterScope scope(p, *this, false);
    int wl = makeLabel(p, m_min).width();
    int wr = makeLabel(p, m_max).width();
    if (!isAscending()) std::swap(wl, wr);
    // End labels are centred on the plot's corners, so half of each sticks out. The title takes
    // further room at the end where the maximum lies.
    r.left += wl / 2;
    r.right -= wr / 2;
    int tw = titleWidth(p);
    if (isAscending())
        r.right -= tw + 2 * m_penWidth;
    else
        r.left += tw + 2 * m_penWidth;
    if (m_atTop)
        r.top += height;
    else
        r.bottom -= height;
}

void CXAchse::draw(QPainter& p, const GRect& plot) const {
    const GRect r = plot.normalized();
    PainterScope scope(p, *this, true);
    const int P = m_penWidth;
    const int tw = titleWidth(p);
    Label left = makeLabel(p, m_min);
    Label right = makeLabel(p, m_max);
    if (!isAscending()) std::swap(left, right);
    const int h = textHeight(p);
    const int L = h / 2;

    drawFrame(p, r);

    const int edge = m_atTop ? r.top : r.bottom;
    const int out = m_atTop ? -L : L;
    line(p, r.left, edge, r.left, edge + out);
    line(p, r.right, edge, r.right, edge + out);

    // Rows of the first and the date line.
    const int endRow1 = m_atTop ? r.top - 2 * P - 3 * L : r.bottom + 2 * P + L;
    const int endRow2 = m_atTop ? r.top - 2 * P - 5 * L : r.bottom + 2 * P + 3 * L;
    // Rows are text tops, so above the plot they include the text's own height: 3 * L covers the
    // text and the tick. The date row lies outside the time row on either side.
    const int tickRow1 = m_atTop ? r.top - 3 * L : endRow1;
    const int tickRow2 = m_atTop ? r.top - 5 * L : endRow2;

    auto drawLabel = [&](const Label& l, int x, int row1, int row2, bool centreEach) {
        for (std::size_t i = 0; i < l.lines.size(); ++i) {
            int lx = centreEach ? x - l.widths[i] / 2 : x;
            text(p, lx, i == 0 ? row1 : row2, l.lines[i]);
        }
    };

    if (endLabelsOnly()) {
        drawLabel(left, r.left, endRow1, endRow2, true);
        drawLabel(right, r.right, endRow1, endRow2, true);
    } else if (tickLoopRuns()) {
        // Starts outside the plot so that the first label, which overhangs the corner by half its
        // width, can pass the overlap test below.
        int labelEdge = isAscending() ? r.left - left.firstWidth() : r.right + left.firstWidth();
        bool first = true;
        // The extra half step keeps the last tick despite rounding: 0.1 added three times exceeds
        // 0.3 slightly. It can also admit a value past the maximum, which the tests against
        // r.right keep off an ascending axis.
        for (double v = m_min; v <= m_max + m_spacing / 2; v += m_spacing) {
            int x = r.left + valueToPixel(r, v);
            // The first grid line is left out because it would lie on the frame. The axis pen is
            // put back afterwards for the tick.
            if (m_gridOn && m_gridPen && !first && x <= r.right) {
                p.setPen(*m_gridPen);
                line(p, x, r.top, x, r.bottom);
                p.setPen(m_pen);
            }
            if (x <= r.right) line(p, x, edge, x, edge + out);
            Label l = makeLabel(p, v);
            int w = l.width();
            // A label is written only if it clears the previous one, while its tick is drawn
            // regardless. Labels 40 wide on ticks 30 apart appear at every second tick.
            if (isAscending() ? x - w / 2 > labelEdge : x + w / 2 < labelEdge) {
                if (x <= r.right) drawLabel(l, x - w / 2, tickRow1, tickRow2, false);
                labelEdge = isAscending() ? x + w / 2 : x - w / 2;
            }
            first = false;
        }
    }

    const auto lines = titleLines();
    int tx = isAscending() ? r.right + 2 * P + right.firstWidth() / 2
                           : r.left - left.firstWidth() / 2 - 2 * P - tw;
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        // Below the plot the last title line shares the first label row and earlier lines stack
        // upwards; above it, the first line takes that row and the others follow downwards.
        int y = m_atTop ? r.top - 3 * L + i * h : r.bottom + 2 * P + L - (n - 1 - i) * h;
        text(p, tx, y, lines[static_cast<std::size_t>(i)]);
    }
}

// ---------------------------------------------------------------------------------------------
// CYAchse

void CYAchse::setMax(double v) {
    setLabelFormat(v > 10000 ? "%.3lg" : "%.2lf");
    CAchse::setMax(v);
}

int CYAchse::valueToPixel(const GRect& r, double v) const {
    int h = r.height();
    if (h == 0 || m_max == m_min) return 0;
    double frac = (v - m_min) / (m_max - m_min);
    return isAscending() ? toPixel(h - h * frac) : toPixel(h * frac);
}

double CYAchse::pixelToValue(const GRect& r, int y) const {
    return verticalPixelToValue(m_min, m_max, isAscending(), r.height(), y);
}

int CYAchse::getLabelWidth(QPainter& p) const {
    PainterScope scope(p, *this, false);
    int e = std::max(makeLabel(p, m_min).width(), makeLabel(p, m_max).width());
    return e + 2 * m_penWidth + textHeight(p) / 2;
}

void CYAchse::fitPlotRect(QPainter& p, GRect& r) const {
    int labelWidth = getLabelWidth(p);
    PainterScope scope(p, *this, false);
    int th = textHeight(p);
    // Room for the title at the maximum's end: text height 16 gives 24, or 32 on a time axis. The
    // opposite end needs only half a text height for its overhanging label. The title offset K in
    // draw matches these amounts.
    int far = (3 * th) / 2 + (m_timeAxis ? th / 2 : 0);
    if (isAscending()) {
        r.top += far;
        r.bottom -= th / 2;
    } else {
        r.bottom -= far;
        r.top += th / 2;
    }
    if (m_atRight)
        r.right -= labelWidth;
    else
        r.left += labelWidth;
}

void CYAchse::draw(QPainter& p, const GRect& plot) const {
    const GRect r = plot.normalized();
    PainterScope scope(p, *this, true);
    const int P = m_penWidth;
    const int tw = textWidth(p, m_title);
    Label upper = makeLabel(p, m_min);
    Label lower = makeLabel(p, m_max);
    if (isAscending()) std::swap(upper, lower);
    const int E = std::max(upper.width(), lower.width());
    const int h = textHeight(p);
    const int G = h / 2;

    drawFrame(p, r);

    const int edge = m_atRight ? r.right : r.left;
    const int out = m_atRight ? G : -G;
    line(p, edge, r.top, edge + out, r.top);
    line(p, edge, r.bottom, edge + out, r.bottom);

    // Labels sit flush against the ticks: right-aligned left of the plot, left-aligned right of
    // it.
    auto textX = [&](int w) { return m_atRight ? r.right + 2 * P + G : r.left - 2 * P - G - w; };
    auto drawAt = [&](const Label& l, int y) {
        int x = textX(l.width());
        if (m_timeAxis) {
            // The two lines meet at the tick's height, with the time below it and the date above.
            text(p, x, y, l.lines[0]);
            text(p, x, y - h, l.lines[1]);
        } else {
            text(p, x, y - G, l.lines[0]);
        }
    };

    if (endLabelsOnly()) {
        drawAt(upper, r.top);
        drawAt(lower, r.bottom);
    } else if (tickLoopRuns()) {
        // Three text heights outside the plot, so the first label always passes. An ascending axis
        // then works upwards with falling y, a descending one downwards.
        int labelEdge = isAscending() ? r.bottom + 3 * h : r.top - 3 * h;
        bool first = true;
        for (double v = m_min; v <= m_max + m_spacing / 2; v += m_spacing) {
            int y = r.top + valueToPixel(r, v);
            if (m_gridOn && m_gridPen && !first && y <= r.bottom) {
                p.setPen(*m_gridPen);
                line(p, r.left, y, r.right, y);
                p.setPen(m_pen);
            }
            if (y <= r.bottom) line(p, edge, y, edge + out, y);
            Label l = makeLabel(p, v);
            const int th = h;
            int x = textX(l.width());
            if (m_timeAxis) {
                if (isAscending() ? y + th < labelEdge : y - th > labelEdge) {
                    if (y <= r.bottom) {
                        text(p, x, y, l.lines[0]);
                        text(p, x, y - h, l.lines[1]);
                    }
                    labelEdge = isAscending() ? y - h : y + h;
                }
            } else if (isAscending() ? y + th / 2 < labelEdge : y - th / 2 > labelEdge) {
                if (y <= r.bottom) text(p, x, y - th / 2, l.lines[0]);
                labelEdge = isAscending() ? y - h / 2 : y + h / 2;
            }
            first = false;
        }
    }

    int K = isAscending() ? (-3 * h) / 2 - (m_timeAxis ? h / 2 : 0) : r.height() + (m_timeAxis ? 2 * (h / 2) : h / 2);
    // The title lines up with the outer edge of the widest end label and extends from there
    // towards the plot.
    int tx = m_atRight ? r.right + 2 * P + G + E - tw : r.left - 2 * P - G - E;
    text(p, tx, r.top + K, m_title);
}

}  // namespace graph
