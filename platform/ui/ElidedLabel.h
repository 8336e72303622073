#pragma once
// A one-line text that is cut with "…" where its room ends, instead of at the edge: the label
// keeps the whole text (text()), shows what fits and gives the whole text as its tooltip while
// it is cut. It asks for the room of its whole text, or of `widthChars` characters at most,
// and gives way down to a few characters.

#include <QLabel>

namespace platform {

class ElidedLabel : public QLabel {
public:
    // `mode`: where the text is cut; `widthChars`: the most room it asks for, in average
    // characters (0: its whole text).
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight, int widthChars = 0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What `label` shows of its text: an elided label what fits its room, another label its text.
    static QString shownText(const QLabel& label);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* e) override;

private:
    QString fitted() const;
    QSize bounded(QSize size, int chars) const;

    Qt::TextElideMode m_mode;
    int m_widthChars;
};

}  // namespace platform
