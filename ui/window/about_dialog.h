#pragma once
// The about box: a fixed layout of a group box, the program's picture, two lines and OK.

#include <QDialog>

namespace tolvane::ui {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* owner);
    static constexpr const char* kSecondLine = "Open Source Download Accelerator for Linux";
};

// Dialog units of the box's layout to pixels: x by 1.5, y by 1.625.
QRect DialogUnitsToPixels(int x, int y, int w, int h);

}  // namespace tolvane::ui
