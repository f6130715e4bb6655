#pragma once
// The one window: menu bar, band row (address bar, Go, badge), toolbar and the download list,
// the tray icon, and the commands that belong to no other piece (help, web pages, about, the
// download folder, restore, start, stop, exit).

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/download_controller.h"
#include "platform/ipc/hand_over_message.h"
#include "ui/command_table.h"
#include "ui/list/download_list_view.h"
#include "ui/host/qt_view_host.h"
#include "ui/tips/help_tip.h"
#include "ui/window/address_bar.h"
#include "ui/window/download_notifier.h"
#include "ui/window/tray_icon.h"

namespace tolvane::ui {

struct WindowOptions {
    // The command line's URLs, added in order at the first show.
    std::vector<std::string> pendingUrls;
    // Installed read-only data (Help.html).
    QString dataFolder;
    // The product web site's base address; empty when there is none to open.
    QString webBase;
};

// base + "/" + page with exactly one slash between them.
QString JoinWebAddress(const QString& base, const QString& page);

// Remove All's question for so many entries: what goes, and what each answer does to the files.
QString RemoveAllQuestion(int entries);

// What Help's commands open: the site's pages under webBase, else the installed help page.
enum class WebPageId { kContents, kWebsite, kFaq, kSource };
QUrl WebPage(const WindowOptions& options, WebPageId page);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(DownloadController& controller, CommandTable& commands, HelpTip& tips,
               QtViewHost& host, WindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr const char* kTitle = "Tolvane - Fast Open Source Download Accelerator";

    // What every entry point calls: the core's add, then the list's scroll metrics and a repaint,
    // whatever the result. While a dialog is open the add waits until the last one closed, behind
    // whatever arrived before it; after (when given) then hears whether the queue took the URL.
    void AddUrlAndStart(const std::string& url, std::function<void(bool taken)> after = nullptr);
    // Brings the window to the front in its normal size and place.
    void Restore();
    // A URL another process handed over: added behind any open dialog, and answered once it is
    // a row in the queue file, or with why it is not.
    void OnHandedOver(const struct HandedOver& arrival,
                      std::function<void(const ipc::HandOverAnswer&)> answer);
    // Hand-overs reach the window from here once it has been shown.
    void SetHandOverInbox(class HandOverInbox* inbox) { inbox_ = inbox; }

    DownloadController& Controller() { return controller_; }
    CommandTable& Commands() { return commands_; }
    HelpTip& Tips() { return tips_; }
    class UrlEntry& Entry() { return *entry_; }

    QToolBar* BandRow() const { return bandRow_; }
    QToolBar* MainToolbar() const { return mainToolbar_; }
    class AddressBar* AddressBar() const { return addressBar_; }
    QToolButton* GoButton() const { return goButton_; }
    DownloadListView* ListArea() const { return list_; }
    TrayIcon& Tray() { return tray_; }
    DownloadNotifier& Notifier() { return *notifier_; }
    bool FirstTipPending() const { return firstTipPending_; }

signals:
    // Every add, with the text given and whether the queue took it.
    void AddAttempted(const QString& url, bool taken);
    // The window closed and the core has shut down; the program may end.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildBandRow();
    void BuildToolbar();
    void BuildKeys();
    void RegisterCommands();
    void FirstShow();
    void FirstPaint();
    void RefreshList();
    void RemoveAll();
    void Open(const QUrl& url);
    void AddNow(const std::string& url, const std::function<void(bool taken)>& after);
    ipc::HandOverAnswer AddHandedOver(const struct HandedOver& arrival);
    // The row already holding the URL: brought into view and named in a notification.
    void ShowListed(EntryId entry);
    // Ends every open dialog as cancelled; the window closes once the last one has returned.
    void CloseAfterDialogs();

    DownloadController& controller_;
    CommandTable& commands_;
    HelpTip& tips_;
    QtViewHost& host_;
    WindowOptions options_;
    QToolBar* bandRow_ = nullptr;
    class AddressBar* addressBar_ = nullptr;
    QToolButton* goButton_ = nullptr;
    QLabel* openSourceBadge_ = nullptr;
    QToolBar* mainToolbar_ = nullptr;
    DownloadListView* list_ = nullptr;
    TrayIcon tray_;
    class UrlEntry* entry_ = nullptr;
    class HandOverInbox* inbox_ = nullptr;
    DownloadNotifier* notifier_ = nullptr;
    bool shown_ = false;
    bool closed_ = false;
    bool closePending_ = false;
    bool firstTipPending_ = false;
};

}  // namespace tolvane::ui
