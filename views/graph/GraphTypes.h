#pragma once
// Small value types of the XY graph: axis codes, colours as the view descriptions store them,
// and rectangles with an exclusive right and bottom edge.

#include <QColor>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace graph {

// Axis type codes of the view descriptions.
inline constexpr int AxisX = -4;
inline constexpr int AxisPrimY = -3;
inline constexpr int AxisSecY = -2;
inline constexpr int AxisUndef = -1;

// A colour stored as 0x00BBGGRR.
using ColorRef = std::uint32_t;

inline constexpr ColorRef rgb(int r, int g, int b) {
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline QColor toQColor(ColorRef c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline ColorRef fromQColor(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }
inline ColorRef fromArgb(QRgb c) { return rgb(qRed(c), qGreen(c), qBlue(c)); }

// Integer part of 0.3 R + 0.6 G + 0.1 B.
inline int colorBrightness(ColorRef c) {
    return static_cast<int>(0.3 * (c & 0xFF) + 0.6 * ((c >> 8) & 0xFF) + 0.1 * ((c >> 16) & 0xFF));
}

// A pixel coordinate from a computed value: truncated toward zero; not-a-number gives 0 and
// far-out values are held inside the range the painter can take.
inline int toPixel(double v) {
    constexpr double limit = 1 << 24;
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -limit, limit));
}

// Rectangle whose right and bottom edges lie just outside it.
struct GRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    GRect normalized() const {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    // The common part; all zero when there is none.
    GRect intersected(const GRect& o) const {
        GRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        return r.isEmpty() ? GRect{} : r;
    }
    QRect toQRect() const { return QRect(left, top, width(), height()); }
    bool operator==(const GRect&) const = default;
};

}  // namespace graph
