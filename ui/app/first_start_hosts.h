#pragma once
// The first start of the window in a program folder writes the browsers' host manifests that are
// missing, so the extension reaches the host without a visit to Help > Browser Integration, and
// says so once. Done is remembered in the folder's settings.ini: later starts leave the
// manifests alone, whatever the user did with them.

#include <QString>
#include <optional>
#include <string>

#include "intake/browser_hosts.h"

namespace tolvane::ui {

// The status line's text when manifests were written; empty otherwise (done before, no host at
// hostPath, or no user folders).
QString SetUpBrowserHostsOnFirstStart(const QString& programFolder, const std::string& hostPath,
                                      const std::optional<UserFolders>& user);

}  // namespace tolvane::ui
