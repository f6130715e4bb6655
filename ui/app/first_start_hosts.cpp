#include "ui/app/first_start_hosts.h"

#include <QStringList>

#include "platform/trace.h"
#include "ui/window/window_settings.h"

namespace tolvane::ui {
namespace {

QString BrowserOf(const std::string& manifestPath) {
    if (manifestPath.find("/google-chrome/") != std::string::npos) return "Google Chrome";
    if (manifestPath.find("/chromium/") != std::string::npos) return "Chromium";
    return "Firefox";
}

}  // namespace

QString SetUpBrowserHostsOnFirstStart(const QString& programFolder, const std::string& hostPath,
                                      const std::optional<UserFolders>& user) {
    WindowSettings settings = LoadWindowSettings(programFolder);
    if (settings.browserHostsChecked || !user) return {};
    const HostInstallReport report = InstallMissingBrowserHosts(*user, hostPath);
    // A start without the host beside it (a copy run from elsewhere) has not checked yet.
    if (report.written.empty() && report.unchanged.empty() && report.failed.empty()) return {};
    settings.browserHostsChecked = true;
    SaveWindowSettings(programFolder, settings);

    QStringList browsers;
    for (const std::string& path : report.written) {
        Trace("\nBrowser host manifest written: %s", path.c_str());
        browsers << BrowserOf(path);
    }
    for (const std::string& line : report.failed) {
        Trace("\nBrowser host manifest not written: %s", line.c_str());
    }
    if (browsers.isEmpty()) return {};
    return "Browser integration set up for " + browsers.join(", ") +
           ": Help > Browser Integration shows how to add the extension";
}

}  // namespace tolvane::ui
