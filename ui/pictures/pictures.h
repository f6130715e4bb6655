#pragma once
// The window's own pictures, drawn with QPainter at the sizes the layout was made for. Nothing
// is loaded from disk, so a missing data folder costs no picture.

#include <QIcon>
#include <QPixmap>

namespace tolvane::ui {

// 16x15 toolbar and menu picture of a command, null for a command without one.
QPixmap CommandPicture(int commandId);
QPixmap GoPicture();         // 35x16: the word Go and an arrow
QPixmap OpenSourceBadge();   // 95x20: the words Open Source
QPixmap TrayPicture();       // 16x16
QPixmap AppPicture(int size);  // the program's icon, square
QIcon AppIcon();             // AppPicture at 16, 32, 48 and 128

}  // namespace tolvane::ui
