#pragma once
// What the pages and dialogs of the IO outputs share.

#include <QPushButton>
#include <QString>

namespace ioui {

// `format` with its first "%u" replaced by `a` and its second, if any, by `b`.
inline QString withNumbers(QString format, unsigned a, unsigned b) {
    format.replace(format.indexOf("%u"), 2, QString::number(a));
    int at = format.indexOf("%u");
    if (at >= 0) format.replace(at, 2, QString::number(b));
    return format;
}

// A push button whose objectName is its control id.
inline QPushButton* button(const QString& caption, int id, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::number(id));
    return b;
}

}  // namespace ioui
