/*
 * Lays out the about box from dialog units, then widens it if the two text lines need more room.
 * The children are placed by hand with no layout object, so the constructor has to move and resize
 * them itself.
 */
#include "ui/window/about_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "ui/pictures/pictures.h"

namespace tolvane::ui {

// lround rounds halves away from zero: a width of 235 gives 352.5 and so 353 px, a height of 90
// gives 146.25 and so 146 px.
QRect DialogUnitsToPixels(int x, int y, int w, int h) {
    auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    return QRect(px(x * 1.5), px(y * 1.625), px(w * 1.5), px(h * 1.625));
}

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle("About Tolvane");
    setFixedSize(DialogUnitsToPixels(0, 0, 235, 90).size());
    auto* group = new QGroupBox("About Tolvane", this);
    group->setGeometry(DialogUnitsToPixels(7, 7, 221, 73));
    // The icon, labels and button are children of the dialog, not of the group, so their units
    // count from the dialog's corner; made after the group, they lie above it.
    auto* icon = new QLabel(this);
    icon->setPixmap(AppPicture(32));
    QRect iconAt = DialogUnitsToPixels(18, 26, 0, 0);
    icon->setGeometry(iconAt.x(), iconAt.y(), 32, 32);
    auto* name = new QLabel("Tolvane Download Accelerator Version 1.0", this);
    name->setGeometry(DialogUnitsToPixels(47, 25, 172, 8));
    auto* second = new QLabel(kSecondLine, this);
    second->setGeometry(DialogUnitsToPixels(47, 37, 173, 8));
    auto* ok = new QPushButton("OK", this);
    ok->setGeometry(DialogUnitsToPixels(89, 58, 50, 14));
    ok->setDefault(true);
    // Both lines whole in the font in use: the labels take what their text needs, and the box
    // grows to hold them.
    int right = 0;
    for (QLabel* line : {name, second}) {
        const QSize need = line->sizeHint();
        line->resize(std::max(line->width(), need.width()), std::max(line->height(), need.height()));
        right = std::max(right, line->geometry().right());
    }
    // Keeps 20 px between the longest line and the group's edge. At the layout's own widths the
    // second line ends at 330 and the group at 342, so grow is 330 + 1 + 20 - 342 = 9.
    const int grow = std::max(0, right + 1 + 20 - group->geometry().right());
    if (grow > 0) {
        setFixedSize(width() + grow, height());
        group->resize(group->width() + grow, group->height());
        // Half the growth keeps the button centred as before.
        ok->move(ok->x() + grow / 2, ok->y());
    }
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tolvane::ui
