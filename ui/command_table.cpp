#include "ui/command_table.h"

#include <stdexcept>

namespace tolvane::ui {

namespace {

struct CommandText {
    int id;
    const char* menu;
    const char* tip;
};

constexpr CommandText kTexts[] = {
    {kClearError, "Clear Error", "Clear Error"},
    {kDeleteEntry, "Delete", "Delete"},
    {kMoveUp, "Move Up", "Move Up"},
    {kMoveDown, "Move Down", "Move Down"},
    {kSaveTo, "Save To", "Save To"},
    {kStartDownload, "Start Download", "Start Download"},
    {kStopDownload, "Stop Download", "Stop Download"},
    {kHelpContents, "Contents", "Contents"},
    {kRemoveAllItems, "Remove All Items", "Remove All Items"},
    {kShowDownloadFolder, "Show Download Folder", "Show Download Folder"},
    {kRestore, "Restore", "Restore"},
    {kAddUrl, "Add URL", "Add URL"},
    {kToggleAddressBar, "Address Bar", "Address Bar"},
    {kWebsite, "Tolvane Website", "Tolvane Website"},
    {kFaq, "Tolvane FAQ", "Tolvane FAQ"},
    {kSource, "Tolvane Source", "Tolvane Source"},
    {kStartDownloadTool, "Start Download", "Start Download"},
    {kStopDownloadTool, "Stop Download", "Stop Download"},
    {kDownloadUrl, "Download URL", "Download URL"},
    {kSetDownloadFolder, "Set Download Folder", "Set Download Folder"},
    {kBrowserIntegration, "Browser Integration\u2026", "Browser Integration"},
    {kToggleNotifications, "&Notifications", "Desktop notifications when a download ends"},
    {kOpenFile, "Open", "Open the downloaded file"},
    {kOpenFolder, "Open Folder", "Open the folder that holds the file"},
    {kCopyUrl, "Copy URL", "Copy the download's URL"},
    {kRemoveFromList, "Remove from List", "Take the entry off the list and keep its file"},
    {kStopEntry, "Stop", "Stop this download alone and keep what it fetched"},
    {kStartEntry, "Start", "Start this download next"},
    {kCopy, "Copy", "Copy"},
    {kPasteUrl, "Paste URL", "Paste URL"},
    {kAbout, "&About Tolvane", "About"},
    {kExit, "E&xit", "Exit"},
    {kToggleToolbar, "&Toolbar", "Toolbar"},
};

// The result points into the constant table and stays valid for the whole run; null means an
// unknown id.
const CommandText* Find(int id) {
    for (const CommandText& t : kTexts) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

}  // namespace

CommandTable::CommandTable(QObject* parent) : QObject(parent) {}

QString CommandTable::MenuText(int id) {
    const CommandText* t = Find(id);
    // An unknown id gives an empty text here, while Action throws for it. The menu texts are read
    // as UTF-8 because one of them holds an ellipsis character.
    return t ? QString::fromUtf8(t->menu) : QString();
}

QString CommandTable::ToolTip(int id) {
    const CommandText* t = Find(id);
    // Latin-1 is enough while the tips stay plain ASCII; an ellipsis character in a tip would come
    // out garbled.
    return t ? QString::fromLatin1(t->tip) : QString();
}

QAction* CommandTable::Action(int id) {
    auto it = actions_.find(id);
    if (it != actions_.end()) return it->second;
    if (!Find(id)) throw std::invalid_argument("unknown command " + std::to_string(id));
    // The table is the parent and so deletes the action; actions_ holds plain pointers.
    auto* action = new QAction(MenuText(id), this);
    action->setData(id);
    action->setToolTip(ToolTip(id));
    connect(action, &QAction::triggered, this, [this, id] { Trigger(id); });
    actions_.emplace(id, action);
    return action;
}

// A second handler for the same id replaces the first, and an empty function makes the command do
// nothing.
void CommandTable::SetHandler(int id, std::function<void()> handler) {
    handlers_[id] = std::move(handler);
}

// Called directly, this runs the handler even while the command's action is disabled.
void CommandTable::Trigger(int id) {
    auto it = handlers_.find(id);
    if (it != handlers_.end() && it->second) it->second();
}

}  // namespace tolvane::ui
