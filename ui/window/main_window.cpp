/*
 * Assembles the window and ties the commands, the controller, the notifier and the tray together,
 * then runs the window's life in stages. The constructor only builds and connects; the first show
 * opens the controller and feeds in the waiting URLs, and the first paint launches the scheduler.
 * Changes in the controller come back as queued calls to RefreshList, which passes one snapshot to
 * both the list and the notifier. Adds go through the dialog gate, and closing waits for open
 * dialogs before it shuts the controller down. closed_ marks that point: after it the controller
 * must not be used.
 */
#include "ui/window/main_window.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QShortcut>
#include <QUrl>

#include "platform/trace.h"
#include "ui/pictures/pictures.h"
#include "ui/window/about_dialog.h"
#include "ui/window/browser_integration.h"
#include "ui/window/downloads_at_once_menu.h"
#include "ui/window/hand_over_inbox.h"
#include "ui/window/speed_limit_menu.h"
#include "ui/window/url_entry.h"
#include "ui/window/window_settings.h"

namespace tolvane::ui {

namespace {

const QColor kBandColour(208, 213, 226);

// Id 0 stands for a separator.
void AddEntries(QMenu* menu, CommandTable& commands, std::initializer_list<int> ids) {
    for (int id : ids) {
        if (id == 0) {
            menu->addSeparator();
        } else {
            menu->addAction(commands.Action(id));
        }
    }
}

}  // namespace

// Strips every slash at the joint and puts one back, so "site//" and "/faq.htm" give
// "site/faq.htm". An empty base gives "/faq.htm", which is why WebPage tests for a site first.
QString JoinWebAddress(const QString& base, const QString& page) {
    QString joined = base;
    while (joined.endsWith('/')) joined.chop(1);
    QString tail = page;
    while (tail.startsWith('/')) tail.remove(0, 1);
    return joined + "/" + tail;
}

QUrl WebPage(const WindowOptions& options, WebPageId page) {
    // Without a site of its own the installed help page answers each of them, at its section.
    QUrl help = QUrl::fromLocalFile(options.dataFolder + "/Help.html");
    // A base of nothing but blanks counts as no site. The contents page ignores this and opens the
    // installed help either way.
    const bool site = !options.webBase.trimmed().isEmpty();
    switch (page) {
    case WebPageId::kContents:
        return help;
    case WebPageId::kWebsite:
        return site ? QUrl(options.webBase) : help;
    case WebPageId::kFaq:
        if (site) return QUrl(JoinWebAddress(options.webBase, "faq.htm"));
        help.setFragment("faq");
        return help;
    case WebPageId::kSource:
        if (site) return QUrl(JoinWebAddress(options.webBase, "source.htm"));
        help.setFragment("source");
        return help;
    }
    return help;
}

// The order matters: the band row and toolbar are made before the list, and all of them before the
// entry points, which watch child widgets. Handlers registered early may use list_ or notifier_
// because they run only when a command is triggered.
MainWindow::MainWindow(DownloadController& controller, CommandTable& commands, HelpTip& tips,
                       QtViewHost& host, WindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      controller_(controller),
      commands_(commands),
      tips_(tips),
      host_(host),
      options_(std::move(options)),
      tray_(commands, [this] { raise(); activateWindow(); }, [this] { Restore(); }) {
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowIcon(AppIcon());
    for (int id : {kAddUrl, kPasteUrl, kStartDownloadTool, kStopDownloadTool, kShowDownloadFolder,
                   kAbout}) {
        commands_.Action(id)->setIcon(QIcon(CommandPicture(id)));
    }
    RegisterCommands();
    BuildMenus();
    BuildBandRow();
    BuildToolbar();
    BuildKeys();

    list_ = new DownloadListView(controller_, commands_, this);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->SetFirstPaintHook([this] { FirstPaint(); });
    list_->SetTipSink([this](const QString& text, const QString& title, QPoint at) {
        tips_.ShowTip(text, title, at);
    });
    setCentralWidget(list_);
    // The tray's menu offers the limit and the count at once too, just above its Exit.
    QAction* trayExit = tray_.Menu().actions().constLast();
    // Each insertion lands directly before Exit, so the menu ends as limit, count, separator,
    // Exit. This relies on Exit being the last action when the menu is read above.
    tray_.Menu().insertMenu(trayExit, new SpeedLimitMenu(controller_, this));
    tray_.Menu().insertMenu(trayExit, new DownloadsAtOnceMenu(controller_, this));
    tray_.Menu().insertSeparator(trayExit);
    entry_ = new UrlEntry(*this, host);
    notifier_ = new DownloadNotifier(QDBusConnection::sessionBus(), &tray_.Icon(),
                                     [this](const QString& folder) {
                                         Open(QUrl::fromLocalFile(folder));
                                     },
                                     this);
    // A download's failure shows in its row and in one notice, not in a box of its own.
    notifier_->SetMessageFallback([this](const QString& text) { host_.Dialogs().ShowMessage(text); });
    // The sink captures this window while the host is only referenced and may live longer, so the
    // destructor takes it out again.
    host_.SetMessageSink([this](const QString& text) { notifier_->Tell(text); });
    const QString programFolder = QString::fromStdString(controller_.ProgramFolderPath());
    QAction* notify = commands_.Action(kToggleNotifications);
    notify->setCheckable(true);
    notify->setChecked(LoadWindowSettings(programFolder).notifications);
    notifier_->SetEnabled(notify->isChecked());
    commands_.SetHandler(kToggleNotifications, [this, notify, programFolder] {
        // The settings are loaded afresh at each toggle, so saving changes the notifications field
        // and keeps the others as they are on disk.
        WindowSettings settings = LoadWindowSettings(programFolder);
        // The new value comes from the notifier, not from the check mark, because a checkable
        // action flips its own mark when clicked. If the notifier is enabled, the result is off,
        // unchecked and saved as off.
        settings.notifications = !notifier_->Enabled();
        notify->setChecked(settings.notifications);
        SaveWindowSettings(programFolder, settings);
        notifier_->SetEnabled(settings.notifications);
    });
    // Wide enough for a row's percent line in the font in use.
    resize(std::max(480, list_->DefaultWidth()), 400);

    // Queued, so the refresh runs from the window's event loop whichever thread reports the
    // change, and never inside the controller's own call.
    controller_.SetChangeListener([this] {
        QMetaObject::invokeMethod(this, &MainWindow::RefreshList, Qt::QueuedConnection);
    });
}

MainWindow::~MainWindow() {
    host_.SetMessageSink(nullptr);
    // The entry points watch child widgets that still signal while Qt takes them down.
    delete entry_;
    entry_ = nullptr;
    // Covers a window destroyed without having been closed; after closeEvent has done its work, a
    // second Shutdown is skipped.
    if (!closed_) {
        controller_.SetChangeListener(nullptr);
        controller_.Shutdown();
    }
}

void MainWindow::RegisterCommands() {
    // One handler serves both the menu and the toolbar command. It refreshes at once instead of
    // waiting for the queued change signal.
    auto start = [this] {
        controller_.StartDownloads();
        RefreshList();
    };
    auto stop = [this] {
        controller_.StopDownloads();
        RefreshList();
    };
    commands_.SetHandler(kStartDownload, start);
    commands_.SetHandler(kStartDownloadTool, start);
    commands_.SetHandler(kStopDownload, stop);
    commands_.SetHandler(kStopDownloadTool, stop);
    commands_.SetHandler(kRemoveAllItems, [this] { RemoveAll(); });
    commands_.SetHandler(kShowDownloadFolder, [this] {
        Open(QUrl::fromLocalFile(QString::fromStdString(controller_.DownloadFolderPath())));
    });
    commands_.SetHandler(kHelpContents, [this] { Open(WebPage(options_, WebPageId::kContents)); });
    commands_.SetHandler(kWebsite, [this] { Open(WebPage(options_, WebPageId::kWebsite)); });
    commands_.SetHandler(kFaq, [this] { Open(WebPage(options_, WebPageId::kFaq)); });
    commands_.SetHandler(kSource, [this] { Open(WebPage(options_, WebPageId::kSource)); });
    commands_.SetHandler(kBrowserIntegration, [this] { ShowBrowserIntegration(this); });
    commands_.SetHandler(kRestore, [this] { Restore(); });
    commands_.SetHandler(kAbout, [this] {
        AboutDialog about(this);
        // While this scope lives the gate counts a dialog as open: adds are held back, and a close
        // request is put off until exec has returned.
        DialogGate::Scope open(host_.Gate());
        about.exec();
    });
    // Exit takes the same path as the window's close button, so closeEvent's checks apply to both.
    commands_.SetHandler(kExit, [this] { close(); });
}

// One entry reads "the 1 entry", twelve read "all 12 entries".
QString RemoveAllQuestion(int entries) {
    const QString count = entries == 1 ? QStringLiteral("the 1 entry") : QString("all %1 entries").arg(entries);
    return QString("This takes %1 off the list.\n\n"
                   "Keep Files leaves every downloaded file where it is.\n"
                   "Move Files to Trash moves each entry's file and its partial pieces to the Trash, "
                   "and deletes the leftover tracking files of earlier downloads in the default "
                   "download folder. No other file is touched.")
        .arg(count);
}

void MainWindow::RemoveAll() {
    // Asked again here because the menu entry's enabled state is judged only when the File menu
    // opens and may be out of date by now.
    if (!controller_.CanRemoveAllItems()) return;
    const int entries = static_cast<int>(controller_.Snapshot().rows.size());
    int choice = -1;
    {
        DialogGate::Scope open(host_.Gate());
        choice = host_.Dialogs().AskChoice(RemoveAllQuestion(entries), "Remove All Items",
                                           {"Keep Files", "Move Files to Trash"});
    }
    // The choice is the index of the button: 0 keeps the files, 1 moves them to the Trash, and a
    // negative value means cancelled. closed_ is tested too, since the question runs a nested
    // event loop in which the window's state can change.
    if (choice < 0 || closed_) return;
    controller_.RemoveAllItems(choice == 0 ? FileFate::Keep : FileFate::Trash);
    list_->UpdateScrollMetrics();
    RefreshList();
}

void MainWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    AddEntries(file, commands_,
               {kStartDownload, kStopDownload, 0, kAddUrl, kRemoveAllItems, 0, kShowDownloadFolder,
                kSetDownloadFolder, 0, kExit});
    // All three insertions go before Exit, so they follow the separator already there in the order
    // of these calls.
    file->insertMenu(commands_.Action(kExit), new SpeedLimitMenu(controller_, this));
    file->insertMenu(commands_.Action(kExit), new DownloadsAtOnceMenu(controller_, this));
    file->insertSeparator(commands_.Action(kExit));
    // Remove All Items only while nothing downloads, judged when the menu opens.
    connect(file, &QMenu::aboutToShow, this, [this] {
        commands_.Action(kRemoveAllItems)->setEnabled(!controller_.Snapshot().downloadBusy);
    });
    QMenu* view = menuBar()->addMenu("&View");
    AddEntries(view, commands_, {kToggleToolbar, kToggleAddressBar, 0, kToggleNotifications});
    QMenu* help = menuBar()->addMenu("&Help");
    AddEntries(help, commands_,
               {kHelpContents, 0, kWebsite, kFaq, kSource, 0, kBrowserIntegration, 0, kAbout});
}

void MainWindow::BuildBandRow() {
    bandRow_ = new QToolBar("Address Bar", this);
    bandRow_->setObjectName("bandRow");
    bandRow_->setMovable(false);
    bandRow_->setFloatable(false);
    bandRow_->setContentsMargins(0, 0, 0, 0);
    QPalette band = bandRow_->palette();
    band.setColor(QPalette::Window, kBandColour);
    band.setColor(QPalette::Button, kBandColour);
    band.setColor(QPalette::WindowText, Qt::black);
    bandRow_->setPalette(band);
    bandRow_->setAutoFillBackground(true);

    auto* bands = new QWidget(bandRow_);
    bands->setAutoFillBackground(true);
    bands->setPalette(band);
    auto* row = new QHBoxLayout(bands);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    auto* label = new QLabel("Address", bands);
    row->addWidget(label);
    addressBar_ = new class AddressBar(bands);
    addressBar_->setEditable(true);
    addressBar_->setFixedWidth(200);
    // Without this an editable combo box would add the typed text to its drop-down on Enter; the
    // null completer below likewise stops it from completing text while typing.
    addressBar_->setInsertPolicy(QComboBox::NoInsert);
    addressBar_->setCompleter(nullptr);
    // The drop-down, rows included, stays within 120 px.
    addressBar_->setMaxVisibleItems(6);
    addressBar_->setEditText("http://");
    row->addWidget(addressBar_);
    goButton_ = new QToolButton(bands);
    goButton_->setAutoRaise(true);
    goButton_->setIcon(QIcon(GoPicture()));
    goButton_->setIconSize(QSize(35, 16));
    goButton_->setFixedSize(35 + 4, 16 + 4);
    goButton_->setToolTip("Download URL");
    goButton_->setDefaultAction(commands_.Action(kDownloadUrl));
    // Set a second time because setDefaultAction replaces the button's icon with the action's own.
    goButton_->setIcon(QIcon(GoPicture()));
    row->addWidget(goButton_);
    openSourceBadge_ = new QLabel(bands);
    openSourceBadge_->setPixmap(OpenSourceBadge());
    openSourceBadge_->setFixedSize(95, 20);
    openSourceBadge_->setAlignment(Qt::AlignCenter);
    row->addWidget(openSourceBadge_);
    row->addStretch(1);
    bandRow_->addWidget(bands);
    addToolBar(Qt::TopToolBarArea, bandRow_);
    // The break makes the next toolbar start a new row, so BuildToolbar has to run after this
    // method for the main toolbar to sit below the band.
    addToolBarBreak(Qt::TopToolBarArea);

    QAction* toggle = commands_.Action(kToggleAddressBar);
    toggle->setCheckable(true);
    toggle->setChecked(true);
    commands_.SetHandler(kToggleAddressBar, [this] { bandRow_->setVisible(!bandRow_->isVisible()); });
    // The check mark follows the toolbar's real visibility, so it is also right when the bar is
    // hidden by other means than this command. The handler therefore only flips the bar and leaves
    // the mark alone.
    connect(bandRow_, &QToolBar::visibilityChanged, toggle, &QAction::setChecked);
}

void MainWindow::BuildToolbar() {
    mainToolbar_ = new QToolBar("Toolbar", this);
    mainToolbar_->setObjectName("mainToolbar");
    mainToolbar_->setMovable(true);
    mainToolbar_->setIconSize(QSize(16, 15));
    mainToolbar_->addAction(commands_.Action(kAddUrl));
    mainToolbar_->addAction(commands_.Action(kPasteUrl));
    mainToolbar_->addSeparator();
    mainToolbar_->addAction(commands_.Action(kStartDownloadTool));
    mainToolbar_->addAction(commands_.Action(kStopDownloadTool));
    mainToolbar_->addSeparator();
    mainToolbar_->addAction(commands_.Action(kShowDownloadFolder));
    mainToolbar_->addAction(commands_.Action(kAbout));
    addToolBar(Qt::TopToolBarArea, mainToolbar_);

    QAction* toggle = commands_.Action(kToggleToolbar);
    toggle->setCheckable(true);
    toggle->setChecked(true);
    commands_.SetHandler(kToggleToolbar,
                         [this] { mainToolbar_->setVisible(!mainToolbar_->isVisible()); });
    connect(mainToolbar_, &QToolBar::visibilityChanged, toggle, &QAction::setChecked);
}

void MainWindow::BuildKeys() {
    // A text field with the focus takes these keys first and copies or pastes as usual.
    auto bind = [this](QKeySequence keys, int id) {
        auto* shortcut = new QShortcut(keys, this);
        // Goes through the command table, so a key runs the same handler as the menu or toolbar
        // entry with that id.
        connect(shortcut, &QShortcut::activated, this, [this, id] { commands_.Trigger(id); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_V), kPasteUrl);
    bind(QKeySequence(Qt::SHIFT | Qt::Key_Insert), kPasteUrl);
    bind(QKeySequence(Qt::CTRL | Qt::Key_C), kCopy);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Insert), kCopy);
}

void MainWindow::AddUrlAndStart(const std::string& url, std::function<void(bool taken)> after) {
    // The URL and the callback are captured by value, because the gate may run this long after the
    // caller has returned.
    host_.Gate().RunWhenFree([this, url, after = std::move(after)] { AddNow(url, after); });
}

void MainWindow::AddNow(const std::string& url, const std::function<void(bool taken)>& after) {
    bool taken = false;
    if (!closed_) taken = list_->AddUrlAndStart(url);  // once closed the engine is gone
    // The signal and the callback run even when the window is closed, with taken false, so a
    // caller waiting for the outcome still hears one.
    emit AddAttempted(QString::fromStdString(url), taken);
    if (after) after(taken);
}

void MainWindow::Restore() {
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::Open(const QUrl& url) { QDesktopServices::openUrl(url); }

void MainWindow::RefreshList() {
    // A refresh queued before the close can still arrive after it, when the controller has already
    // shut down.
    if (closed_) return;
    list_->Refresh();  // its snapshot also re-arms the change signal
    notifier_->Observe(list_->CurrentSnapshot());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again whenever the window is hidden and shown. The flag is set before
    // FirstShow runs, because an add in there can open a dialog, whose event loop could deliver
    // another show event.
    if (!shown_) {
        shown_ = true;
        FirstShow();
    }
}

// The saved queue is loaded first, so the notifier's first snapshot holds its rows as already
// known. Only then do the command line's URLs go in, followed by hand-overs.
void MainWindow::FirstShow() {
    // Network check and the saved queue, which asks for a start when it brought entries.
    controller_.Open();
    list_->UpdateScrollMetrics();
    list_->Refresh();
    notifier_->Observe(list_->CurrentSnapshot());  // what the queue brought is no news
    tray_.Add();
    // Hand-overs are delivered from the event loop, so they come behind the command line's URLs
    // even when those open a dialog (and then wait behind it, as the gate holds them).
    if (inbox_) {
        inbox_->SetReceiver([this](const HandedOver& arrival, HandOverAnswerer answer) {
            OnHandedOver(arrival, std::move(answer));
        });
    }
    // Each add runs at once or is held by the gate with its own copy of the URL, so the list can
    // be cleared after the loop.
    for (const std::string& url : options_.pendingUrls) {
        Trace("\nAddModeString : %s", url.c_str());
        AddUrlAndStart(url);
    }
    options_.pendingUrls.clear();
    tips_.CreateHelpTips(list_);
    // Decided after the command line's URL went in.
    firstTipPending_ = controller_.Snapshot().rows.empty();
    // With an empty saved queue and one URL accepted from the command line, there is already a row
    // and the first tip is not pending.
    list_->SetFirstTipPending(firstTipPending_);
}

// Runs from the list's paint hook, so the scheduler starts only after FirstShow has loaded the
// queue and the window has something on screen.
void MainWindow::FirstPaint() {
    controller_.LaunchScheduler();
    setWindowTitle(kTitle);
}

void MainWindow::CloseAfterDialogs() {
    // Further close requests while dialogs are still ending must not add a second connection,
    // which would call close more than once. The connection is queued, so close runs from the
    // event loop and not inside the gate's signal.
    if (!closePending_) {
        closePending_ = true;
        connect(&host_.Gate(), &DialogGate::AllClosed, this, &MainWindow::close,
                Qt::QueuedConnection);
    }
    // From here on every question answers "cancelled"/"no" at once, so what waits behind the
    // dialogs runs without opening new ones.
    host_.BeginShutdown();
    entry_->CancelAddUrlDialog();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Rejecting makes each dialog's exec return as cancelled, letting its caller unwind
        // normally. Hidden dialogs have no running loop to end and are passed over.
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            dialog->reject();
        }
    }
}

// A close has three outcomes: put off while a dialog is open, carried out once, or simply accepted
// when the work was already done.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closed_ && host_.Gate().DialogOpen()) {
        // A dialog's nested loop is on the stack, with its caller waiting to go on: the core
        // must outlive it. The dialogs end now; the close comes back once they have returned.
        event->ignore();
        CloseAfterDialogs();
        return;
    }
    if (!closed_) {
        // Nothing is asked any more; what waited behind a dialog goes into the queue before it
        // is saved. Hand-overs not yet delivered are answered "closing": their senders try the
        // next copy.
        host_.BeginShutdown();
        if (inbox_) inbox_->Close();
        // Must come before closed_ is set, since AddNow turns down every URL after that and the
        // held adds would be lost. The inbox is closed before it, so no new hand-over joins them.
        host_.Gate().RunHeld();
        closed_ = true;
        // Detached before the shutdown, so changes reported during it queue no more refreshes.
        controller_.SetChangeListener(nullptr);
        controller_.Shutdown();
        tray_.Remove();
        event->accept();
        // Emitted last, so a listener that ends the program finds the controller shut down and the
        // tray icon removed.
        emit Closed();
        return;
    }
    event->accept();
}

}  // namespace tolvane::ui
