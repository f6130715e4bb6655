#pragma once
// Settings the user changes in the window, kept in the program folder (settings.ini) from one
// run to the next.

#include <QString>

namespace tolvane::ui {

struct WindowSettings {
    bool notifications = true;  // desktop notifications when a download ends
    // The first start in this program folder has written the browsers' missing host manifests.
    bool browserHostsChecked = false;
};

// The file's settings; defaults for what it does not hold (or when there is no file).
WindowSettings LoadWindowSettings(const QString& programFolder);
void SaveWindowSettings(const QString& programFolder, const WindowSettings& settings);

}  // namespace tolvane::ui
