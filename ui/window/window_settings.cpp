/*
 * Loads and saves the window settings through a short-lived QSettings on one INI file, with both
 * directions sharing the same path and key.
 */
#include "ui/window/window_settings.h"

#include <QSettings>

namespace tolvane::ui {
namespace {

QString SettingsPath(const QString& programFolder) { return programFolder + "/settings.ini"; }

const char* const kNotifications = "window/notifications";

}  // namespace

WindowSettings LoadWindowSettings(const QString& programFolder) {
    QSettings file(SettingsPath(programFolder), QSettings::IniFormat);
    WindowSettings settings;
    // The struct's own default is the fallback, so a missing file or key leaves notifications on.
    settings.notifications = file.value(kNotifications, settings.notifications).toBool();
    return settings;
}

void SaveWindowSettings(const QString& programFolder, const WindowSettings& settings) {
    QSettings file(SettingsPath(programFolder), QSettings::IniFormat);
    file.setValue(kNotifications, settings.notifications);
    file.sync();
}

}  // namespace tolvane::ui
