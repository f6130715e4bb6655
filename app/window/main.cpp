// tolvane: the window. One copy runs per user; the command line's words are one URL.
#include <QApplication>
#include <cstdio>

#include "intake/download_folder.h"
#include "ui/app/startup.h"
#include "ui/app/window_app.h"

int main(int argc, char** argv) {
    using namespace tolvane;
    if (!ui::HaveDisplay()) {
        std::fprintf(stderr,
                     "tolvane: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                     "unset).\nThe command-line client downloads without one: tolvane-cli "
                     "[--dir DIR] URL...\n");
        return 1;
    }
    std::optional<std::string> pendingUrl = ui::CommandLineUrl(argc, argv);

    // Qt sees no user argument: the URL is ours alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("tolvane");
    QApplication::setDesktopFileName("tolvane");

    ui::WindowAppOptions options;
    options.pendingUrl = std::move(pendingUrl);
    options.controller.programFolder = GetAppDirectory();
    options.controller.defaultDownloadFolder = ui::DefaultDownloadFolder();
    options.dataFolder = ui::DataFolder();
    ui::WindowApp window(std::move(options));
    window.Window().show();
    return app.exec();
}
