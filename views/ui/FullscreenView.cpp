/*
 * Paints the last row of a "list" view description as a grid of large cells, one per column. An
 * update binds the unit type, keeps or rebuilds the view definition, reloads its description and
 * schedules a repaint; the paint then reads everything from that definition. Grid, fonts and
 * positions are worked out anew in each paint, so a resize needs no handling of its own. The grey
 * flag is the other state that passes from updates to painting.
 */
#include "views/ui/FullscreenView.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGestureEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "DBCommon/YXOLiteException.h"
#include "model/ZynModelInterface.h"
#include "platform/ui/MdiFrame.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "views/ViewUpdateHint.h"
#include "views/ZynViewDef.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor fromColorRef(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The weights add up to 1, so the result stays within 0 to 255. Pure green gives 153 and gets
// black text, pure red gives 76 and gets white text.
int brightness(const QColor& c) { return static_cast<int>(0.3 * c.red() + 0.6 * c.green() + 0.1 * c.blue()); }

// The size is in tenths of a point, so 148 means 14.8 points. Sizes below one point are raised to
// one, because very low cells make the callers' formulas negative and Qt needs a size above zero.
QFont pointFont(const QFont& base, int tenths) {
    QFont f = base;
    f.setFamily(QStringLiteral("Arial"));
    f.setPointSizeF(std::max(tenths, 10) / 10.0);
    return f;
}

}  // namespace

CZyntharViewFullscreen::CZyntharViewFullscreen(CZynMFCDocInterface& document) : DocumentViewBase(*this, document, true) {
    // paintEvent fills the whole widget itself, so Qt need not fill it beforehand.
    setAutoFillBackground(false);
    onUpdate(nullptr);
}

CZyntharViewFullscreen::~CZyntharViewFullscreen() = default;

void CZyntharViewFullscreen::onUpdate(const CViewUpdateHint* hint) {
    // Without a unit type nothing below runs: the hint is dropped and the grey flag keeps its
    // value.
    if (!bindUnitType()) return;
    if (hint) {
        switch (hint->getCode()) {
            case CViewUpdateHint::Descriptions:
                // "*" stands for all descriptions. Dropping the definition makes the code below
                // build a new one instead of reusing the old.
                if (hint->getText() == "*" || hint->getText() == m_descriptionName) m_viewDef.reset();
                break;
            case CViewUpdateHint::MeasurementStarted: m_greyText = true; break;
            case CViewUpdateHint::MeasurementStopped:
            case CViewUpdateHint::NewData: m_greyText = false; break;
            default: break;
        }
    }
    if (!m_viewDef) {
        // Shared by all fullscreen views and handed out by address; being static, it outlives
        // every definition that receives it.
        static CWinNLSHelper dates;
        m_viewDef = std::make_unique<CZynViewDef>(document().getModel(), &dates);
    }
    // The description is set on every update, also on a definition that was kept. A database error
    // is dumped and goes no further, and the repaint still follows.
    try {
        m_viewDef->setViewDescription("list", m_descriptionName);
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "CZyntharViewFullscreen::OnUpdate");
    }
    update();
}

// Tries every column count i with g = n / i rounded up as rows, and scores how much wider in
// proportion a cell is than the sample text. For n 4, a 1000 by 400 window and a 40 by 20 sample
// (proportion 2), one column scores 10 - 2 = 8 and two score 2.5 - 2 = 0.5; three and four make
// cells too narrow, so the grid is 2 by 2. No cells, no sample height or no window height gives 0
// by 0.
FullscreenGrid CZyntharViewFullscreen::chooseGrid(int n, int w, int h, int sw, int sh) {
    FullscreenGrid best;
    bool haveBest = false;
    double bestScore = 0.0;
    int bestEmpty = 0;
    if (n <= 0 || sh <= 0) return best;
    for (int i = 1; i <= n; ++i) {
        const int g = (n + i - 1) / i;
        const int cellHeight = h / g;
        if (cellHeight <= 0) continue;
        double score = static_cast<double>(w / i) / cellHeight - static_cast<double>(sw) / sh;
        // A cell narrower than the sample must not win through its negative score: it is put 2
        // above the best so far. It is accepted only when no candidate precedes it, so that some
        // grid is still found.
        if (score < 0) score = haveBest ? bestScore + 2.0 : 1.0;
        const int empty = i * g - n;
        // Equal scores go to the grid with fewer empty cells.
        if (!haveBest || score < bestScore || (score == bestScore && empty < bestEmpty)) {
            haveBest = true;
            bestScore = score;
            bestEmpty = empty;
            best = {i, g};
        }
    }
    return best;
}

namespace {

// Only shrinks, never enlarges. Text 400 wide in a room 200 wide gives scale 0.5, so 40 points
// become 19.6. Text extents do not follow the point size exactly, hence the 2 percent margin and
// up to three measurements. The huge rectangle keeps lines from wrapping, so only the text's own
// line breaks count.
QFont fitted(QFont font, const QString& text, QSize room) {
    if (text.isEmpty() || room.width() <= 0 || room.height() <= 0) return font;
    for (int i = 0; i < 3; ++i) {
        const QRect needed = QFontMetrics(font).boundingRect(QRect(QPoint(0, 0), QSize(100000, 100000)),
                                                             Qt::AlignLeft | Qt::AlignTop, text);
        const double scale = std::min(static_cast<double>(room.width()) / std::max(needed.width(), 1),
                                      static_cast<double>(room.height()) / std::max(needed.height(), 1));
        if (scale >= 1.0 || font.pointSizeF() <= 1.0) break;
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * scale * 0.98));
    }
    return font;
}

}  // namespace

void CZyntharViewFullscreen::paintEvent(QPaintEvent*) {
    if (!m_viewDef) return;
    QPainter painter(this);
    const QColor background = fromColorRef(m_viewDef->getBgColor());
    QColor text = brightness(background) > 127 ? QColor(Qt::black) : QColor(Qt::white);
    if (m_greyText) text = QColor(127, 127, 127);
    painter.fillRect(rect(), background);

    const int n = m_viewDef->getColumnCount();
    QFontMetrics metrics(font());
    const QSize sample = metrics.size(Qt::TextSingleLine, QStringLiteral("123456"));
    const int sw = sample.width();
    const int sh = sample.height() + sample.height() / 4;
    const int w = width(), h = height();
    const FullscreenGrid grid = chooseGrid(n, w, h, sw, sh);
    if (grid.columns == 0 || grid.rows == 0) return;

    painter.setPen(QPen(text, 2));
    // Multiplying before dividing keeps rounding from adding up: 1000 pixels in 3 columns give 0,
    // 333, 666 and 1000. The cells below start from the same formula.
    for (int i = 0; i <= grid.columns; ++i) painter.drawLine(w * i / grid.columns, 0, w * i / grid.columns, h);
    for (int j = 0; j <= grid.rows; ++j) painter.drawLine(0, h * j / grid.rows, w, h * j / grid.rows);

    const int row = m_viewDef->getRowCount() - 1;
    QFont label, large, medium;
    for (int c = 0; c < n; ++c) {
        const int col = c % grid.columns, line = c / grid.columns;
        const int left = w * col / grid.columns, top = h * line / grid.rows;
        QRect cell(QPoint(left, top), QPoint(left + w / grid.columns, top + h / grid.rows));
        cell.adjust(5, 5, -5, -5);
        const int ch = cell.height();
        // The first cell sets the starting sizes for all, so labels match across the grid. A cell
        // 100 pixels high gives 14.8, 49.8 and 24.8 points.
        if (c == 0) {
            label = pointFont(font(), ch * 3 / 2 - 2);
            large = pointFont(font(), ch * 5 - 2);
            medium = pointFont(font(), ch * 5 / 2 - 2);
        }
        std::string name = m_viewDef->getColumnName(c);
        const std::string unit = m_viewDef->getColumnUnit(c);
        if (!unit.empty()) name += " [" + unit + "]";
        painter.setFont(label);
        const int labelHeight = QFontMetrics(label).height();
        painter.drawText(QRect(cell.left(), cell.top(), cell.width(), labelHeight), Qt::AlignLeft | Qt::AlignTop,
                         qs(name));

        std::string value;
        const bool dateTime = m_viewDef->isColumnDateTime(c);
        // Date and time go on two lines, which is why they start from the medium font. A value of
        // 0 or less leaves the cell blank.
        if (dateTime) {
            const double v = m_viewDef->getDoubleValue(row, c, false, 0.0);
            if (v > 0) value = COleDateTimeSafe(v).format("%x\n%X");
        } else {
            value = m_viewDef->getShownValue(row, c, false);
        }
        // The value's type shrinks until all its lines fit below the label.
        const QRect room(cell.left(), cell.top() + labelHeight, cell.width(), cell.height() - labelHeight);
        painter.setFont(fitted(dateTime ? medium : large, qs(value), room.size()));
        painter.drawText(room, Qt::AlignLeft | Qt::AlignTop, qs(value));
    }
}

void CZyntharViewFullscreen::fillContextMenu(QMenu& menu) { fillEditPopup(menu, nullptr); }

void CZyntharViewFullscreen::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillContextMenu(menu);
    // Has to come before exec, which does not return until the menu closes.
    platform::forwardStatusTips(menu, *this);
    menu.exec(event->globalPos());
}
