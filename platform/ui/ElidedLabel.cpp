/*
 * Cuts a label's text to the width inside its margins and limits the size it asks of a layout.
 * Painting, the tooltip and shownText() take the cut text from fitted(), so they agree on it, and
 * the stored text stays whole.
 */
#include "platform/ui/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace platform {
namespace {
// The fewest characters it gives way to.
constexpr int kMinimumChars = 8;
}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode, int widthChars)
    : QLabel(parent), m_mode(mode), m_widthChars(widthChars) {}

QSize ElidedLabel::sizeHint() const {
    return m_widthChars > 0 ? bounded(QLabel::sizeHint(), m_widthChars) : QLabel::sizeHint();
}

QSize ElidedLabel::minimumSizeHint() const { return bounded(QLabel::minimumSizeHint(), kMinimumChars); }

QString ElidedLabel::shownText(const QLabel& label) {
    const auto* elided = dynamic_cast<const ElidedLabel*>(&label);
    return elided ? elided->fitted() : label.text();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), fitted(), foregroundRole());
}

bool ElidedLabel::event(QEvent* e) {
    // Set just before the base class reads it, because a resize changes what fits.
    if (e->type() == QEvent::ToolTip) setToolTip(fitted() == text() ? QString() : text());
    return QLabel::event(e);
}

QString ElidedLabel::fitted() const {
    return fontMetrics().elidedText(text(), m_mode, std::max(contentsRect().width() - 2 * margin(), 0));
}

QSize ElidedLabel::bounded(QSize size, int chars) const {
    // With 8 characters of 7 pixels and no margin, a text 200 wide is bounded to 56, while one 30
    // wide keeps its 30.
    size.setWidth(std::min(size.width(), fontMetrics().averageCharWidth() * chars + 2 * margin()));
    return size;
}

}  // namespace platform
