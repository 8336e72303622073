/*
 * Draws the monitor's grid and lamps and decides when they must be drawn again. A view registers
 * with its document in the base constructor and asks for the last state at the end of its own.
 * onStateChanged() compares a state with the view's copy, stores it and calls changed() on a
 * difference; paintEvent() hands that copy to a free drawing function, which keeps nothing itself.
 */
#include "fishtank/ui/JXViews.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>
#include <cstring>

#include "devices/kit/InstrumentTexts.h"

namespace {

// The lamps' labels: red, yellow, green.
constexpr std::uint32_t kTextLampAlarm = 33776, kTextLampWarning = 33777, kTextLampRunning = 33778;

const QColor kBlue(0, 0, 191);
const QColor kRed(191, 0, 0);

}  // namespace

void paintFishTank(QPainter& painter, QSize client, const std::array<std::uint16_t, 8>& rows,
                   const std::array<std::uint32_t, 64>& counts, bool rowsReceived, bool countsReceived) {
    int side = std::min(client.width(), client.height());
    if (side < 400) side = 400;
    // Here s is the cell, p the step from cell to cell, b the narrow bar of the edge rows and off
    // the margin. A side of 400 gives 44, 50, 25 and 3, so the last cell runs from 353 to 397.
    const int s = side / 9, p = side / 8, b = side / 16, off = (p - s) / 2;
    // A cleared bit is red; a set bit, or no rows yet, is blue.
    auto colour = [&](int row, int bit) {
        return rowsReceived && !(rows[static_cast<std::size_t>(row)] & (1u << bit)) ? kRed : kBlue;
    };
    for (int r = 0; r < 8; ++r) {
        const int top = off + r * p;
        // The first and last rows use two bits a column: the odd one, from 15 down, for the bar in
        // the cell's middle, the even one below it for the stretch to the next bar. The inner rows
        // read just the odd bits.
        if (r == 0 || r == 7) {
            painter.fillRect(QRect(off, top, 7 * p + s, s), kBlue);
            for (int c = 0; c < 8; ++c) {
                const int left = off + c * p;
                const int a = left + (s - b) / 2;
                if (c < 7) {
                    // With side 400 and c 0 the stretch runs from 37 up to 63 while the next bar
                    // starts at 62; that bar is painted later and covers the shared pixel.
                    const int end = left + p - (p - s) / 2 - b / 2 + b;
                    painter.fillRect(QRect(a + b, top, end - (a + b), s), colour(r, 14 - 2 * c));
                }
                painter.fillRect(QRect(a, top, b, s), colour(r, 15 - 2 * c));
            }
        } else {
            for (int c = 0; c < 8; ++c) painter.fillRect(QRect(off + c * p, top, s, s), colour(r, 15 - 2 * c));
        }
    }
    if (!countsReceived) return;
    const QFont previous = painter.font();
    QFont font("Arial");
    font.setPointSizeF(std::max(1.0, (side / 3 - 2) / 10.0));
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const QRect cell(off + c * p, off + r * p, s, s);
            painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine,
                             QString::number(static_cast<int>(counts[static_cast<std::size_t>(r * 8 + c)])));
        }
    }
    painter.setFont(previous);
}

void paintAlarmLamps(QPainter& painter, QSize client, bool red, bool yellow, bool green, bool received,
                     const std::array<QString, 3>& labels) {
    const int w = client.width(), h = client.height();
    painter.fillRect(QRect(0, 0, w, h), QColor(63, 63, 63));
    int left, top, right, bottom, dx = 0, dy = 0;
    // A wide area starts with red in the right third and steps left, any other starts in the top
    // third and steps down. 300 by 120 gives a first square from (200, 10) to (300, 110) and dx
    // -100.
    if (w > h) {
        right = w, left = w - w / 3, top = 0, bottom = h;
        if (h > w / 3) top += (h - w / 3) / 2, bottom -= (h - w / 3) / 2;
        dx = -(w / 3);
    } else {
        left = 0, right = w, top = 0, bottom = h / 3;
        if (w > h / 3) left += (w - h / 3) / 2, right -= (w - h / 3) / 2;
        dy = h / 3;
    }
    left += 5, top += 5, right -= 5, bottom -= 5;
    const int rw = right - left, rh = bottom - top;
    // The longer side is trimmed evenly so that the lamp is a circle: 300 by 60 leaves 90 by 50
    // after the inset, which becomes 50 by 50 from x 225.
    if (rw > rh) {
        left += (rw - rh) / 2, right -= (rw - rh) / 2;
    } else if (rh > rw) {
        top += (rh - rw) / 2, bottom -= (rh - rw) / 2;
    }
    if (!received) return;
    struct Lamp {
        bool on;
        QColor onColour, offColour;
    };
    const Lamp lamps[] = {{red, QColor(255, 31, 31), QColor(91, 11, 11)},
                          {yellow, QColor(255, 255, 0), QColor(91, 91, 0)},
                          {green, QColor(0, 255, 0), QColor(0, 91, 0)}};
    const QBrush previous = painter.brush();
    const QFont previousFont = painter.font();
    QFont font = painter.font();
    // Keeps labels of small lamps at 8 pixels: a 60 by 60 area has lamps of 10 pixels, where an
    // eighth would be 1.
    font.setPixelSize(std::max(8, (bottom - top) / 8));
    painter.setFont(font);
    QRect rect(left, top, right - left, bottom - top);
    for (std::size_t i = 0; i < 3; ++i) {
        const Lamp& lamp = lamps[i];
        painter.setPen(Qt::black);
        painter.setBrush(lamp.on ? lamp.onColour : lamp.offColour);
        painter.drawEllipse(rect);
        // The label in the lamp's lower part, dark on a lit lamp, light on a dark one.
        painter.setPen(lamp.on ? Qt::black : Qt::white);
        const QRect lower(rect.left(), rect.top() + rect.height() * 3 / 5, rect.width(), rect.height() / 4);
        painter.drawText(lower, Qt::AlignCenter | Qt::TextSingleLine, labels[i]);
        rect.translate(dx, dy);
    }
    painter.setFont(previousFont);
    painter.setBrush(previous);
}

// --- the views ---------------------------------------------------------------------------------

JXMonitorViewBase::JXMonitorViewBase(JXObserverModelInterface* document, QWidget* parent)
    : QWidget(parent), m_document(document) {
    // The last state is not asked for here: the derived view, whose onStateChanged() would take
    // it, does not exist yet.
    if (m_document) m_document->addClient(this);
}

JXMonitorViewBase::~JXMonitorViewBase() {
    if (m_document) m_document->removeClient(this);
}

void JXMonitorViewBase::activateView() {
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (frame && frame->mdiArea()) {
        frame->mdiArea()->setActiveSubWindow(frame);
        return;
    }
    window()->raise();
    window()->activateWindow();
}

void JXMonitorViewBase::showLastState() {
    if (m_document) m_document->sendLastState(this);
}

void JXMonitorViewBase::changed() {
    // Counts even while the view is hidden and Qt skips the paint. repaint() draws at once, where
    // update() could merge several states into one paint.
    ++m_repaints;
    repaint();
}

JXFishTankView::JXFishTankView(JXObserverModelInterface* document, QWidget* parent)
    : JXMonitorViewBase(document, parent) {
    setObjectName("fishtank");
    setAutoFillBackground(true);
    setMinimumSize(100, 100);
    showLastState();
}

void JXFishTankView::onStateChanged(const JXMonitorState& state) {
    bool change = false;
    if (state.lbRowsValid) {
        // The first rows change the colours even when they equal the zeroed start.
        change = !m_rowsReceived || std::memcmp(state.lbRows, m_rows.data(), sizeof state.lbRows) != 0;
        std::copy(std::begin(state.lbRows), std::end(state.lbRows), m_rows.begin());
        m_rowsReceived = true;
    }
    if (state.lbCountsValid) {
        // The trailing change keeps a difference found in the rows, so both parts share one
        // repaint.
        change = !m_countsReceived || std::memcmp(state.lbCounts, m_counts.data(), sizeof state.lbCounts) != 0 || change;
        std::copy(std::begin(state.lbCounts), std::end(state.lbCounts), m_counts.begin());
        m_countsReceived = true;
    }
    if (change) changed();
}

void JXFishTankView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFishTank(painter, size(), m_rows, m_counts, m_rowsReceived, m_countsReceived);
}

void JXFishTankView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_sized) return;
    // Set before the parent is looked at, so only the first show adjusts the frame and later sizes
    // are left alone.
    m_sized = true;
    // The frame once made square around a client area of at least 400 by 400.
    QWidget* frame = parentWidget();
    if (!frame) return;
    const int cw = width(), ch = height();
    QSize outer = frame->size();
    // The difference is applied to the outer size, so borders and title bar keep theirs: a client
    // of 600 by 300 becomes 400 by 400, one of 700 by 500 loses 200 in width.
    if (ch < 400) {
        outer += QSize(400 - cw, 400 - ch);
    } else if (cw > ch) {
        outer.rwidth() -= cw - ch;
    } else if (ch > cw) {
        outer.rheight() -= ch - cw;
    } else {
        return;
    }
    frame->resize(outer);
}

JXAlarmDisplayView::JXAlarmDisplayView(JXObserverModelInterface* document, QWidget* parent)
    : JXMonitorViewBase(document, parent) {
    setObjectName("alarmdisplay");
    setMinimumSize(60, 60);
    showLastState();
}

void JXAlarmDisplayView::onStateChanged(const JXMonitorState& state) {
    if (!state.lampsValid) return;
    // The first lamps count as a change even when all are off, because until then
    // paintAlarmLamps() draws just the grey ground.
    const bool change = !m_received || state.lampGreen != m_green || state.lampYellow != m_yellow || state.lampRed != m_red;
    m_green = state.lampGreen;
    m_yellow = state.lampYellow;
    m_red = state.lampRed;
    m_received = true;
    if (change) changed();
}

void JXAlarmDisplayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintAlarmLamps(painter, size(), m_red, m_yellow, m_green, m_received,
                    {QString::fromStdString(instrumentText(kTextLampAlarm)), QString::fromStdString(instrumentText(kTextLampWarning)),
                     QString::fromStdString(instrumentText(kTextLampRunning))});
}
