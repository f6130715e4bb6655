// Writes the program's icon at the sizes the desktop looks for: <folder>/<n>x<n>/apps/tolvane.png.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "ui/pictures/pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ICON-FOLDER\n", argv[0]);
        return 2;
    }
    // Set before the application object exists, because Qt picks its platform then; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Hides the folder argument from Qt, which keeps a reference to this count, so it must outlive
    // app.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    for (int size : {16, 32, 48, 128}) {
        // Both %2 markers take the size, giving 16x16/apps for 16.
        QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(folder) ||
            !tolvane::ui::AppPicture(size).save(folder + "/tolvane.png", "PNG")) {
            std::fprintf(stderr, "cannot write %s/tolvane.png\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
