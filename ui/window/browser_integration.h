#pragma once
// Help > Browser Integration: writes the browsers' host manifests (as
// tolvane --install-browser-hosts does) and shows what was done and how to load the extension.

#include <QString>

class QWidget;

namespace tolvane::ui {

inline constexpr const char* kBrowserIntegrationTitle = "Browser Integration";

// Does the step and opens the box without waiting for it; gives the text shown.
QString ShowBrowserIntegration(QWidget* owner);

}  // namespace tolvane::ui
