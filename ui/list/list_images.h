#pragma once
// The pictures the list copies pixel for pixel: the logo, the row buttons (delete, move up, move
// down) and the Save button, each with its reddish hot variant. Drawn once, at their exact sizes.

#include <QImage>
#include <QSize>

namespace tolvane::ui {

struct ButtonImages {
    QImage normal;
    QImage hot;
    const QImage& Pick(bool isHot) const { return isHot ? hot : normal; }
};

struct ListImages {
    QImage logo;  // 210 x 26
    ButtonImages remove;  // 14 x 13
    ButtonImages up;      // 14 x 13
    ButtonImages down;    // 14 x 13
    ButtonImages save;    // 32 x 20

    QSize SaveSize() const { return save.normal.size(); }
};

// Made on first use and kept for the life of the program.
const ListImages& TheListImages();

}  // namespace tolvane::ui
