/*
 * Shows a small modeless notice whose text depends on what happens to the results. The constructor
 * builds, centres and shows it; setInfoText then swaps the text and lets the window grow to fit.
 */
#include "devices/probe/ui/WarmupWindow.h"

#include <QLabel>
#include <QLayout>
#include <algorithm>
#include <QPushButton>
#include <QVBoxLayout>

#include "devices/kit/InstrumentTexts.h"

namespace {
// The texts of dialog 186.
constexpr std::uint32_t kText = 1018600;
}  // namespace

CWarmupWindow::CWarmupWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("186");
    setWindowTitle(QString::fromStdString(instrumentText(kText + 0)));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    // Never smaller than its texts, in every language; the title stays readable.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_text = new QLabel(QString::fromStdString(instrumentText(kText + 1)), this);
    m_text->setObjectName("1914");
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    auto* close = new QPushButton(QString::fromStdString(instrumentText(kText + 2)), this);
    close->setObjectName("2");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(close);
    // Kept because setInfoText overwrites the label and must be able to bring this text back.
    m_defaultText = m_text->text();
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 120);
    adjustSize();
    if (parent) {
        // Centres on the parent, which needs the final size from adjustSize above. A parent at
        // left 100, 800 wide, puts a window 300 wide at 100 + 500 / 2 = 350.
        const QRect p = parent->frameGeometry();
        move(p.left() + (p.width() - width()) / 2, p.top() + (p.height() - height()) / 2);
    }
    show();
}

// With showDefaultText true the second flag has no effect. With both false, text 33542 is appended
// to 33541.
void CWarmupWindow::setInfoText(bool showDefaultText, bool resultsStored) {
    QString text = m_defaultText;
    if (!showDefaultText) {
        text = QString::fromStdString(instrumentText(33541));
        if (!resultsStored) text += QString::fromStdString(instrumentText(33542));
    }
    m_text->setText(text);
    // A longer warning makes the window taller, as wide as it was.
    if (QLayout* l = layout()) l->activate();
    // The larger of both heights is taken, so a shorter text does not shrink the window.
    resize(width(), std::max(height(), heightForWidth(width())));
}

QString CWarmupWindow::infoText() const { return m_text->text(); }
