/*
 * Draws the toolbar and menu symbols with QPainter at run time instead of loading picture files. A
 * command id is first looked up as a symbol with an optional number or text; the symbol is then
 * painted by one of four group functions, in coordinates of a 16-unit square that scale to the
 * size wanted. The helpers share one painter and leave their brush, pen and font set on it, so
 * each step sets what it needs before it draws. The public functions add the caption and bundle
 * the sizes into an icon.
 */
#include "shell/ShellImages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace shellimages {
namespace {

using platform::CommandId;

// The symbols that can be drawn. Each one except None has to be handled by one of the draw
// functions below; otherwise its command counts as having an image but the pixmap stays blank.
enum class Glyph {
    None, New, Open, Copy, Macros, Start, Stop, SingleValue, AirPressure, ImportDevice, EditParameters,
    Command, Number, First, Back, Forward, Last, Period, Previous, Next, Unconnected, Connected, Searching,
};

// What to draw for a command. The default, with None, stands for a command without an image, so a
// lookup that finds nothing simply returns an empty ImageOf.
struct ImageOf {
    Glyph glyph = Glyph::None;
    int number = 0;        // the digit of Number, the frame of Searching
    const char* text = "";  // the text of Period
};

// Looks up single ids in the switch and runs of consecutive ids in the range checks after it. The
// ids are written as plain numbers, so a command renumbered in ShellIds.h has to be changed here
// too.
ImageOf imageOf(CommandId id) {
    switch (id) {
        case 57600: return {Glyph::New};
        case 57601: return {Glyph::Open};
        case 57634: return {Glyph::Copy};
        case 33303: return {Glyph::Macros};
        case 1828: case 33367: case 33334: return {Glyph::Start};
        case 1829: case 33256: case 33641: case 33642: case 33643: return {Glyph::Stop};
        case 1830: return {Glyph::SingleValue};
        case 33345: return {Glyph::AirPressure};
        case 33347: case 33351: return {Glyph::ImportDevice};
        case 33430: case 33433: return {Glyph::EditParameters};
        case 33516: return {Glyph::Command};
        case 33238: return {Glyph::First};
        case 33239: return {Glyph::Back};
        case 33240: return {Glyph::Forward};
        case 33241: return {Glyph::Last};
        case 33302: return {Glyph::Period, 0, "1h"};
        case 33242: return {Glyph::Period, 0, "6h"};
        case 33243: return {Glyph::Period, 0, "1d"};
        case 33244: return {Glyph::Period, 0, "1w"};
        case 33245: return {Glyph::Previous};
        case 33246: return {Glyph::Next};
        // 33510 and 33511 directly follow the six search frames, which is why the range for
        // Searching below ends at 33509.
        case 33502: case 33510: return {Glyph::Unconnected};
        case 33503: case 33511: return {Glyph::Connected};
        default: break;
    }
    // The digit counts from 1: 33517 gives 1 and 33524 gives 8; in the next range 1848 gives 1 and
    // 1850 gives 3.
    if (id >= 33517 && id <= 33524) return {Glyph::Number, static_cast<int>(id - 33516)};
    if (id >= 1848 && id <= 1850) return {Glyph::Number, static_cast<int>(id - 1847)};
    // Frames count from 0: 33504 is frame 0 and 33509 is frame 5.
    if (id >= 33504 && id <= 33509) return {Glyph::Searching, static_cast<int>(id - 33504)};
    return {};
}

const QColor kInk(0x30, 0x30, 0x30);
const QColor kGreen(0x2e, 0x9d, 0x3a);
const QColor kRed(0xc8, 0x2a, 0x2a);
const QColor kBlue(0x2a, 0x62, 0xb8);
const QColor kPaper(0xfa, 0xfa, 0xf5);
const QColor kFolder(0xe8, 0xb8, 0x3a);

// A sheet with its top right corner folded. The fold is 30 % of the width, so a sheet 10 units
// wide loses a corner of 3 units. The outline uses the pen the caller has set.
void page(QPainter& p, const QRectF& r) {
    const qreal fold = r.width() * 0.3;
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// Fills a triangle with the current brush; its tip lies halfway up the right or the left edge of
// `r`.
void triangle(QPainter& p, const QRectF& r, bool right) {
    QPolygonF t;
    if (right) {
        t << r.topLeft() << QPointF(r.right(), r.center().y()) << r.bottomLeft();
    } else {
        t << r.topRight() << QPointF(r.left(), r.center().y()) << r.bottomRight();
    }
    p.drawPolygon(t);
}

void text(QPainter& p, const QRectF& r, const QString& s, qreal scale = 0.55, bool bold = true) {
    QFont f = p.font();
    f.setPixelSize(std::max(6, static_cast<int>(r.height() * scale)));
    f.setBold(bold);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, s);
}

// The square a symbol is drawn in: 16 units wide, scaled.
struct GlyphBox {
    QRectF r;
    qreal u;
    // Turns a rectangle in units into painter coordinates; `u` is the number of pixels per unit.
    QRectF operator()(qreal x, qreal y, qreal w, qreal h) const {
        return QRectF(r.left() + x * u, r.top() + y * u, w * u, h * u);
    }
    QPointF at(qreal x, qreal y) const { return QPointF(r.left() + x * u, r.top() + y * u); }
};

// New, Open, Copy and Macros; false for another symbol.
bool drawFileGlyph(QPainter& p, Glyph glyph, const GlyphBox& box) {
    switch (glyph) {
        case Glyph::New: page(p, box(3, 1, 10, 14)); return true;
        case Glyph::Open: {
            // The darker back of the folder comes first, because the slanted front is painted over
            // it.
            p.setBrush(kFolder.darker(115));
            p.drawRect(box(1, 4, 12, 10));
            p.setBrush(kFolder);
            QPolygonF front;
            front << box.at(3, 7) << box.at(15, 7) << box.at(13, 14) << box.at(1, 14);
            p.drawPolygon(front);
            return true;
        }
        case Glyph::Copy:
            page(p, box(1, 1, 9, 11));
            // The second sheet overlaps the first, so it must be drawn after it.
            page(p, box(6, 4, 9, 11));
            return true;
        case Glyph::Macros:
            p.setBrush(Qt::white);
            p.drawRect(box(1, 2, 14, 12));
            p.setBrush(kBlue);
            p.drawRect(box(1, 2, 14, 3));
            p.setBrush(kGreen);
            triangle(p, box(6, 7, 5, 6), true);
            return true;
        default: return false;
    }
}

// The measurement symbols: start, stop, single value, air pressure, import, parameters,
// command and number; false for another symbol.
bool drawMeasurementGlyph(QPainter& p, const ImageOf& what, const GlyphBox& box) {
    switch (what.glyph) {
        case Glyph::Start:
            p.setBrush(kGreen);
            triangle(p, box(3, 2, 11, 12), true);
            return true;
        case Glyph::Stop:
            p.setBrush(kRed);
            p.drawRect(box(3, 3, 10, 10));
            return true;
        case Glyph::SingleValue:
            p.setBrush(Qt::white);
            p.drawRect(box(1, 3, 14, 10));
            text(p, box(1, 3, 14, 10), "1.2", 0.7);
            return true;
        case Glyph::AirPressure:
            p.setBrush(Qt::white);
            p.drawEllipse(box(2, 1, 12, 12));
            p.drawLine(box.at(8, 7), box.at(11, 4));
            // The pen changes only after the dial and its hand are drawn, so that just the line
            // underneath is blue. The width never falls below one pixel.
            p.setPen(QPen(kBlue, std::max<qreal>(1.0, 1.5 * box.u)));
            p.drawLine(box.at(1, 15), box.at(15, 15));
            return true;
        case Glyph::ImportDevice: {
            p.setBrush(kPaper);
            p.drawRect(box(2, 10, 12, 5));
            p.setBrush(kBlue);
            p.drawRect(box(6.5, 1, 3, 6));
            QPolygonF arrow;
            arrow << box.at(4, 6) << box.at(12, 6) << box.at(8, 10);
            p.drawPolygon(arrow);
            return true;
        }
        case Glyph::EditParameters:
            p.setBrush(Qt::white);
            p.drawRect(box(1, 1, 11, 14));
            // Four text lines at heights 4, 7, 10 and 13.
            for (int i = 0; i < 4; ++i) p.drawLine(box.at(3, 4 + 3 * i), box.at(10, 4 + 3 * i));
            p.setPen(QPen(kFolder.darker(140), std::max<qreal>(1.0, 2 * box.u), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(box.at(8, 14), box.at(15, 6));
            return true;
        case Glyph::Command:
            p.setBrush(kBlue);
            p.drawEllipse(box(2, 2, 12, 12));
            p.setBrush(Qt::white);
            p.drawEllipse(box(6, 6, 4, 4));
            return true;
        case Glyph::Number:
            p.setBrush(kBlue);
            p.drawEllipse(box(1, 1, 14, 14));
            // White is set after the disc, so its outline keeps the dark pen and only the digit
            // turns white.
            p.setPen(Qt::white);
            text(p, box(1, 1, 14, 14), QString::number(what.number), 0.75);
            return true;
        default: return false;
    }
}

// The navigation symbols: first, back, forward, last, period, previous and next.
void drawNavigationGlyph(QPainter& p, const ImageOf& what, const GlyphBox& box) {
    switch (what.glyph) {
        case Glyph::First:
        case Glyph::Last: {
            const bool right = what.glyph == Glyph::Last;
            p.setBrush(kBlue);
            // Triangle and bar are mirrored: Last has its triangle from 3 to 11 and the bar from
            // 12 to 14, First has the bar from 2 to 4 and the triangle from 5 to 13.
            triangle(p, box(right ? 3 : 5, 3, 8, 10), right);
            p.drawRect(box(right ? 12 : 2, 3, 2, 10));
            break;
        }
        case Glyph::Back:
        case Glyph::Forward:
            p.setBrush(kBlue);
            triangle(p, box(4, 3, 8, 10), what.glyph == Glyph::Forward);
            break;
        case Glyph::Period:
            p.setBrush(Qt::white);
            p.drawEllipse(box(0.5, 0.5, 15, 15));
            text(p, box(0.5, 0.5, 15, 15), what.text, 0.5);
            break;
        case Glyph::Previous:
        case Glyph::Next: {
            const bool right = what.glyph == Glyph::Next;
            p.setBrush(kGreen);
            triangle(p, box(right ? 2 : 6, 3, 8, 10), right);
            p.setBrush(kInk);
            p.drawRect(box(right ? 12 : 2, 2, 2, 12));
            break;
        }
        default: break;
    }
}

// The connection symbols: unconnected, connected and the search's turning frames.
bool drawConnectionGlyph(QPainter& p, const ImageOf& what, const GlyphBox& box) {
    switch (what.glyph) {
        case Glyph::Unconnected:
        case Glyph::Connected: {
            const bool on = what.glyph == Glyph::Connected;
            p.setBrush(on ? kGreen : QColor(0xb0, 0xb0, 0xb0));
            p.drawEllipse(box(2, 2, 12, 12));
            if (!on) {
                // The cross needs its own pen, set after the disc so that the disc keeps the dark
                // outline.
                p.setPen(QPen(kRed, std::max<qreal>(1.0, 2 * box.u), Qt::SolidLine, Qt::RoundCap));
                p.drawLine(box.at(5, 5), box.at(11, 11));
                p.drawLine(box.at(11, 5), box.at(5, 11));
            }
            return true;
        }
        case Glyph::Searching:
            p.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), std::max<qreal>(1.0, 2.5 * box.u)));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(box(3, 3, 10, 10));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. Frame 0 therefore starts at twelve o'clock and covers 120 degrees
            // clockwise; frame 1 starts at 30 degrees, and after frame 5 the turn closes with
            // frame 0.
            p.setPen(QPen(kFolder.darker(110), std::max<qreal>(1.0, 2.5 * box.u), Qt::SolidLine, Qt::RoundCap));
            // One sixth of a turn per frame.
            p.drawArc(box(3, 3, 10, 10), (90 - 60 * what.number) * 16, -120 * 16);
            return true;
        default: return false;
    }
}

// The symbol in the square `r` (16 units wide, scaled).
void drawGlyph(QPainter& p, const ImageOf& what, const QRectF& r) {
    // A 16 pixel square gives 1 pixel per unit, a 31.5 pixel square about 1.97.
    const GlyphBox box{r, r.width() / 16.0};
    QPen pen(kInk, std::max<qreal>(1.0, box.u));
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // Each group function returns false without drawing when the symbol is not its own, so the
    // chain stops at the one that painted. Navigation comes last because it reports nothing back.
    if (what.glyph == Glyph::None || drawFileGlyph(p, what.glyph, box) || drawMeasurementGlyph(p, what, box) ||
        drawConnectionGlyph(p, what, box)) {
        return;
    }
    drawNavigationGlyph(p, what, box);
}

}  // namespace

bool hasImage(CommandId id) { return imageOf(id).glyph != Glyph::None; }

// Paints on a transparent pixmap. Only a size more than twice as wide as high, together with a
// caption, gets the layout with text: 96 by 45 qualifies, 16 by 16 does not. Otherwise the symbol
// is centred in the largest square that fits.
QPixmap image(CommandId id, QSize size, const QString& caption) {
    const ImageOf what = imageOf(id);
    if (what.glyph == Glyph::None) return QPixmap();
    QPixmap pixmap(size);
    // A new QPixmap has undefined content, so it must be cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int square = std::min(size.width(), size.height());
    const bool large = size.width() > 2 * size.height() && !caption.isEmpty();
    if (!large) {
        drawGlyph(p, what, QRectF((size.width() - square) / 2.0, (size.height() - square) / 2.0, square, square));
        return pixmap;
    }
    // A large button: the symbol at the left, the text beside it.
    const qreal side = square * 0.7;
    drawGlyph(p, what, QRectF(4, (size.height() - side) / 2.0, side, side));
    p.setPen(kInk);
    // For 96 by 45 the symbol is 31.5 pixels wide, which puts the text area at x 39 with a width
    // of 55 and a height of 41, leaving 2 pixels free at the right.
    const QRect area(static_cast<int>(side) + 8, 2, size.width() - static_cast<int>(side) - 10, size.height() - 4);
    // The largest font at which the whole text fits beside the symbol.
    QFont f = p.font();
    // Number and Period symbols leave a bold font on the painter; the caption must not inherit it.
    f.setBold(false);
    // At a height of 45 this tries 11 down to 7 pixels. If no size fits, the font stays at 7.
    for (int pixels = size.height() / 4; pixels >= 7; --pixels) {
        f.setPixelSize(pixels);
        // Wrapping cannot break a long word, so the needed width can exceed the area and is
        // checked along with the height.
        const QRect need = QFontMetrics(f).boundingRect(area, Qt::AlignLeft | Qt::TextWordWrap, caption);
        if (need.width() <= area.width() && need.height() <= area.height()) break;
    }
    p.setFont(f);
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, caption);
    return pixmap;
}

// The small image goes in without the caption, which has no room there; QIcon later picks the
// pixmap by the size requested.
QIcon icon(CommandId id, const QString& caption) {
    if (!hasImage(id)) return QIcon();
    QIcon result;
    result.addPixmap(image(id, kSmall));
    result.addPixmap(image(id, kLarge, caption));
    return result;
}

}  // namespace shellimages
