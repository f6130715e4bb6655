#include "ui/app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdlib>

namespace tolvane::ui {

namespace {

// A variable set to an empty string counts as not set.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::vector<std::string> CommandLineUrls(int argc, const char* const* argv) {
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '\0') urls.emplace_back(argv[i]);
    }
    return urls;
}

bool HaveDisplay() {
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

// Needs the application object to exist. From /opt/t/bin this gives /opt/t/share/tolvane.
QString DataFolder() {
    QString exe = QCoreApplication::applicationDirPath();
    return QDir::cleanPath(exe + "/../share/tolvane");
}

std::string DefaultDownloadFolder() {
    if (Set("TOLVANE_HOME")) return {};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.toStdString();
}

}  // namespace tolvane::ui
