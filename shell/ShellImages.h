#pragma once
// The button images of the main frame's toolbars, drawn by the program: a small image
// (16 by 16) for the ordinary toolbars and the menus, and a large one (96 by 45, with the
// button's text) for the device panels.

#include <QIcon>
#include <QSize>
#include <QString>

#include "platform/Commands.h"

namespace shellimages {

inline constexpr QSize kSmall{16, 16};
inline constexpr QSize kLarge{96, 45};

// True when the command has a button image.
bool hasImage(platform::CommandId id);
// The image of the command at `size`; `caption` is written beside the symbol when the image is
// large. An empty pixmap for a command without image.
QPixmap image(platform::CommandId id, QSize size, const QString& caption = QString());
// The small and the large image of the command in one icon; a null icon without image.
QIcon icon(platform::CommandId id, const QString& caption);

}  // namespace shellimages
