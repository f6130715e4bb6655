#pragma once
// Command numbers shared by the menus, the toolbar, the tray menu, the row context menus and the
// keyboard. They are the numbers the traces and the tests speak of, so they stay fixed.

namespace tolvane::ui {

enum CommandId : int {
    kClearError = 180,
    kDeleteEntry = 32773,
    kMoveUp = 32774,
    kMoveDown = 32775,
    kSaveTo = 32776,
    kStartDownload = 32778,
    kStopDownload = 32779,
    kHelpContents = 32780,
    kRemoveAllItems = 32781,
    kShowDownloadFolder = 32782,
    kRestore = 32783,
    kAddUrl = 32784,
    kToggleAddressBar = 32790,
    kWebsite = 32791,
    kFaq = 32792,
    kSource = 32793,
    kStartDownloadTool = 32794,
    kStopDownloadTool = 32795,
    kDownloadUrl = 32796,
    kSetDownloadFolder = 32799,
    kBrowserIntegration = 32800,
    kToggleNotifications = 32801,
    kOpenFile = 32802,
    kOpenFolder = 32803,
    kCopyUrl = 32804,
    kRemoveFromList = 32805,
    kStopEntry = 32806,
    kStartEntry = 32807,
    kCopy = 57634,
    kPasteUrl = 57637,
    kAbout = 57664,
    kExit = 57665,
    kToggleToolbar = 59392,
};

}  // namespace tolvane::ui
