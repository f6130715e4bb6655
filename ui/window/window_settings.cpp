/*
 * Reads and writes the window's settings as keys in one INI file, opened afresh on each call at a
 * path built from the program folder.
 */
#include "ui/window/window_settings.h"

#include <QSettings>

namespace tolvane::ui {
namespace {

QString SettingsPath(const QString& programFolder) { return programFolder + "/settings.ini"; }

const char* const kNotifications = "window/notifications";
const char* const kBrowserHostsChecked = "browser/hostsChecked";

}  // namespace

WindowSettings LoadWindowSettings(const QString& programFolder) {
    QSettings file(SettingsPath(programFolder), QSettings::IniFormat);
    WindowSettings settings;
    // The struct's initial value is the fallback, so without a file this stays true.
    settings.notifications = file.value(kNotifications, settings.notifications).toBool();
    settings.browserHostsChecked =
        file.value(kBrowserHostsChecked, settings.browserHostsChecked).toBool();
    return settings;
}

void SaveWindowSettings(const QString& programFolder, const WindowSettings& settings) {
    QSettings file(SettingsPath(programFolder), QSettings::IniFormat);
    // Just these two keys are replaced; other entries in the file stay.
    file.setValue(kNotifications, settings.notifications);
    file.setValue(kBrowserHostsChecked, settings.browserHostsChecked);
    file.sync();
}

}  // namespace tolvane::ui
