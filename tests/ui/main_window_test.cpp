// The main frame: what the menus, toolbar and tray offer, the band row, size and title, the view
// toggles, the commands that open pages and folders, and Exit saving the queue.

#include "ui/window/main_window.h"

#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <gtest/gtest.h>

#include "intake/header_hand_over.h"
#include "platform/trace.h"
#include "tests/ui/window_fixture.h"
#include "ui/app/startup.h"
#include "ui/window/about_dialog.h"
#include "ui/command_ids.h"
#include "ui/window/hand_over_inbox.h"

namespace tolvane::ui {
namespace {

using testing::WindowFixture;

// "text:id" per item, "-" per separator, as a person reads the menu.
QStringList Items(const QList<QAction*>& actions) {
    QStringList items;
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            items << "-";
        } else {
            // An action with no data set converts to 0 here, as the "Speed &Limit:0" entries
            // expected below show. Such an entry opens a submenu and has no command number.
            items << QString("%1:%2").arg(action->text()).arg(action->data().toInt());
        }
    }
    return items;
}

TEST(MainWindowTest, MenusToolbarAndTrayOfferTheirCommandsInOrder) {
    WindowFixture f;
    QMenuBar* bar = f.app->Window().menuBar();
    QStringList titles;
    for (QAction* menu : bar->actions()) titles << menu->text();
    EXPECT_EQ(titles, QStringList({"&File", "&View", "&Help"}));

    struct Expected {
        int menu;
        QStringList items;
    };
    const Expected menus[] = {
        {0,
         {"Start Download:32778", "Stop Download:32779", "-", "Add URL:32784",
          "Remove All Items:32781", "-", "Show Download Folder:32782", "Set Download Folder:32799",
          "-", "Speed &Limit:0", "Downloads at &Once:0", "-", "E&xit:57665"}},
        {1, {"&Toolbar:59392", "Address Bar:32790", "-", "&Notifications:32801"}},
        {2,
         {"Contents:32780", "-", "Tolvane Website:32791", "Tolvane FAQ:32792",
          "Tolvane Source:32793", "-", "Browser Integration…:32800", "-",
          "&About Tolvane:57664"}},
    };
    for (const Expected& e : menus) {
        QMenu* menu = bar->actions()[e.menu]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Items(menu->actions()), e.items) << e.menu;
    }
    // Pictures only where the toolbar has the same command.
    QMenu* file = bar->actions()[0]->menu();
    EXPECT_TRUE(file->actions()[0]->icon().isNull());  // 32778: the toolbar's start is 32794
    EXPECT_FALSE(file->actions()[3]->icon().isNull());

    QStringList tools;
    for (QAction* action : f.app->Window().MainToolbar()->actions()) {
        tools << (action->isSeparator() ? QString("-")
                                        : QString("%1:%2").arg(action->toolTip()).arg(
                                              action->data().toInt()));
        if (!action->isSeparator()) {
            EXPECT_EQ(action->icon().pixmap(16, 15).size(), QSize(16, 15));
        }
    }
    EXPECT_EQ(tools, QStringList({"Add URL:32784", "Paste URL:57637", "-", "Start Download:32794",
                                  "Stop Download:32795", "-", "Show Download Folder:32782",
                                  "About:57664"}));
    EXPECT_EQ(f.app->Window().MainToolbar()->iconSize(), QSize(16, 15));

    EXPECT_EQ(Items(f.app->Window().Tray().Menu().actions()),
              QStringList({"Restore:32783", "-", "&About Tolvane:57664",
                           "Show Download Folder:32782", "-", "Add URL:32784", "-",
                           "Speed &Limit:0", "Downloads at &Once:0", "-", "Exit:57665"}));
    EXPECT_EQ(f.app->Window().Tray().Icon().toolTip(), "Tolvane Download Accelerator");
}

TEST(MainWindowTest, FrameBandRowAndTitle) {
    WindowFixture f;
    MainWindow& window = f.app->Window();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    // This must be read before f.Show(), because a painted window already carries kTitle.
    EXPECT_NE(window.windowTitle(), MainWindow::kTitle);  // set by the first paint
    f.Show();
    // The paint comes from the event loop, so the title is waited for. The size checks that follow
    // also need the window to be shown.
    ASSERT_TRUE(testing::WaitUntil([&] { return window.windowTitle() == MainWindow::kTitle; }));
    // Wider than 480 when a row's percent line needs it in the font in use.
    EXPECT_EQ(window.size(), QSize(std::max(480, window.ListArea()->DefaultWidth()), 400));

    EXPECT_EQ(window.AddressBar()->currentText(), "http://");
    EXPECT_EQ(window.AddressBar()->width(), 200);
    EXPECT_EQ(window.AddressBar()->insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(window.AddressBar()->completer(), nullptr);
    EXPECT_EQ(window.GoButton()->toolTip(), "Download URL");
    EXPECT_EQ(window.GoButton()->iconSize(), QSize(35, 16));

    // The band row's own colour, between its pieces and at its far end.
    QImage band = window.BandRow()->grab().toImage();
    // More than 460 pixels puts the far-end sample at x 456 or beyond, since 461 - 5 = 456.
    ASSERT_GT(band.width(), 460);
    EXPECT_EQ(band.pixelColor(band.width() - 5, band.height() / 2), QColor(208, 213, 226));
    QWidget* badge = window.BandRow()->findChild<QLabel*>();
    ASSERT_NE(badge, nullptr);
    // The point lies two pixels left of the Go button and one below its top edge. It is mapped
    // into the band row's coordinates because the grabbed image starts at that row's corner.
    QPoint gap = window.GoButton()->mapTo(window.BandRow(), QPoint(-2, 1));
    EXPECT_EQ(band.pixelColor(gap), QColor(208, 213, 226));
    // Band row above the toolbar, both above the list.
    EXPECT_LT(window.BandRow()->geometry().bottom(), window.MainToolbar()->geometry().top());
    // QRect::bottom() is the last row inside the rectangle, so pieces that touch still pass: a bar
    // at y 30 with height 30 ends at 59, and the list may start at 60.
    EXPECT_LT(window.MainToolbar()->geometry().bottom(), window.ListArea()->geometry().top());
}

// Each bar is hidden and shown again within its own round, so the second round also starts with
// both bars visible and both actions checked. Visibility and check mark are compared after each
// trigger, because one could change without the other.
TEST(MainWindowTest, ViewTogglesFollowVisibility) {
    WindowFixture f;
    f.Show();
    MainWindow& window = f.app->Window();
    CommandTable& commands = f.app->Commands();
    struct Case {
        int id;
        QToolBar* bar;
    } cases[] = {{kToggleAddressBar, window.BandRow()}, {kToggleToolbar, window.MainToolbar()}};
    for (const Case& c : cases) {
        QAction* action = commands.Action(c.id);
        EXPECT_TRUE(action->isChecked());
        action->trigger();
        // Events left over from the trigger are handled before the bar's state is read.
        QCoreApplication::processEvents();
        EXPECT_FALSE(c.bar->isVisible()) << c.id;
        EXPECT_FALSE(action->isChecked()) << c.id;
        if (c.id == kToggleAddressBar) {
            // The toolbar moves up to the top.
            EXPECT_TRUE(testing::WaitUntil(
                [&] { return window.MainToolbar()->geometry().top() < 30; }));
        }
        action->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.bar->isVisible()) << c.id;
        EXPECT_TRUE(action->isChecked()) << c.id;
    }
}

// Records what the window asks the desktop to open.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    // QDesktopServices finds the handler by its name in the meta-object. That is why the class has
    // Q_OBJECT, Open is a slot, and the .moc file is included at the end. While the handler is
    // set, opening an address of these schemes ends in the slot and starts no browser.
    OpenRecorder() {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::setUrlHandler(scheme, this, "Open");
        }
    }
    // URL handlers belong to the whole process, so they are taken out again before later tests
    // run.
    ~OpenRecorder() override {
        for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    // Addresses are kept in the order of the calls, and the test compares the list in that order.
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

TEST(MainWindowTest, HelpWebAndFolderCommandsOpenTheirAddresses) {
    OpenRecorder recorder;
    // With no site set, every web command opens the installed help page at its section.
    const struct {
        const char* base;
        QStringList web;  // Website, FAQ, Source; "help#x" stands for the help page's section
    } cases[] = {
        {"http://www.tolvane.example/",
         {"http://www.tolvane.example/", "http://www.tolvane.example/faq.htm",
          "http://www.tolvane.example/source.htm"}},
        {"http://www.tolvane.example",
         {"http://www.tolvane.example", "http://www.tolvane.example/faq.htm",
          "http://www.tolvane.example/source.htm"}},
        {"", {"help", "help#faq", "help#source"}},
    };
    for (const auto& c : cases) {
        recorder.opened.clear();
        testing::WindowSetup setup;
        setup.webBase = c.base;
        WindowFixture f(setup);
        CommandTable& commands = f.app->Commands();
        // The default folder is opened as it is named, also while it does not exist.
        ASSERT_EQ(rmdir(f.home.File("Download").c_str()), 0);
        for (int id : {kHelpContents, kWebsite, kFaq, kSource, kShowDownloadFolder}) {
            commands.Trigger(id);
        }
        QString home = QString::fromStdString(f.home.Path());
        const QUrl help = QUrl::fromLocalFile(home + "/share/Help.html");
        QList<QUrl> expected{help};
        for (const QString& web : c.web) {
            if (!web.startsWith("help")) {
                expected << QUrl(web);
                continue;
            }
            QUrl section = help;
            if (web.contains('#')) section.setFragment(web.section('#', 1));
            expected << section;
        }
        expected << QUrl::fromLocalFile(home + "/Download");
        EXPECT_EQ(recorder.opened, expected) << c.base;
    }
}

// The help page the web commands fall back to has the sections they point at.
TEST(MainWindowTest, TheHelpPageHoldsTheSectionsTheWebCommandsOpen) {
    QFile page(QStringLiteral(TOLVANE_SOURCE_DIR "/resources/Help.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    for (const char* id : {"id=\"faq\"", "id=\"source\""}) {
        EXPECT_TRUE(html.contains(id)) << id;
    }
    // New links go to the top of the list, as the add does.
    EXPECT_FALSE(html.contains("New links go in after the ones already waiting"));
}

// The test program has no host beside it: the box says so, opens without blocking, and nothing
// is written below the home folder.
TEST(MainWindowTest, BrowserIntegrationShowsWhatItDidWithoutBlocking) {
    WindowFixture f;
    // This is a second, empty folder and not the fixture's f.home, so the listing at the end shows
    // whatever the command would have written there.
    testing::TempDir home;
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);
    f.app->Commands().Trigger(kBrowserIntegration);
    // HOME is put back before the first assertion, so that a failing ASSERT cannot leave the
    // temporary path to the tests that follow.
    setenv("HOME", savedHome.c_str(), 1);
    // The box is found by its object name among the window's children. Reaching this line with the
    // box still visible is what shows that Trigger did not wait for an answer.
    auto* box = f.app->Window().findChild<QMessageBox*>("browserIntegration");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(box->text().contains("tolvane-native-host was not found beside the program"))
        << box->text().toStdString();
    EXPECT_TRUE(testing::ListFolder(home.Path()).empty());
    box->close();
}

TEST(MainWindowTest, ExitSavesTheQueue) {
    WindowFixture f;
    f.Show();
    // The URL must really be in the queue, or finding it in the file later would prove nothing.
    ASSERT_EQ(f.app->Controller().AddUrl("http://127.0.0.1:9/kept.zip"), AddResult::Added);
    f.app->Commands().Trigger(kExit);
    EXPECT_FALSE(f.app->Window().isVisible());
    // The file is read straight after Trigger without running the event loop, so the save has to
    // be complete when the Exit command returns.
    std::vector<char> saved = testing::ReadFile(f.home.File("savedata.dat"));
    // Building the string from the range keeps zero bytes, so the search covers the whole file
    // whatever its layout.
    std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("http://127.0.0.1:9/kept.zip"), std::string::npos);
}

TEST(MainWindowTest, CommandLineUrlGoesInBeforeTheFirstTipIsDecided) {
    struct Case {
        std::vector<std::string> urls;
        size_t rows;
        bool tipPending;
    } cases[] = {
        {{}, 0, true},
        {{"http://127.0.0.1:9/one.zip"}, 1, false},
        {{"http://127.0.0.1:9/one.zip", "http://127.0.0.1:9/two.zip"}, 2, false},
        // Quotes are kept, so the URL is refused and the queue stays empty.
        {{"\"http://127.0.0.1:9/one.zip\""}, 0, true},
    };
    for (const Case& c : cases) {
        testing::WindowSetup setup;
        setup.pendingUrls = c.urls;
        WindowFixture f(setup);
        f.app->Controller().StopDownloads();  // nothing is fetched from port 9
        f.Show();
        const ViewSnapshot after = f.app->Controller().Snapshot();
        EXPECT_EQ(after.rows.size(), c.rows) << c.urls.size();
        EXPECT_EQ(f.app->Window().FirstTipPending(), c.tipPending) << c.urls.size();
        if (c.rows == 2) {
            // Added in order, each at the top while nothing runs.
            EXPECT_EQ(after.rows[0].url, c.urls[1]);
            EXPECT_EQ(after.rows[1].url, c.urls[0]);
        }
    }
}

// Hands a payload to the inbox from another thread, as the listener does, and waits for the
// answer the window gives.
std::optional<ipc::HandOverAnswer> HandOver(ui::HandOverInbox& inbox, const ipc::HandOverMessage& message,
                                            const std::string& payload) {
    std::mutex mutex;
    std::optional<ipc::HandOverAnswer> answer;
    std::thread listener([&] {
        inbox.Take(message, payload, [&](const ipc::HandOverAnswer& given) {
            std::lock_guard<std::mutex> lock(mutex);
            answer = given;
        });
    });
    listener.join();
    testing::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return answer.has_value();
    });
    std::lock_guard<std::mutex> lock(mutex);
    return answer;
}

std::optional<ipc::HandOverAnswer> HandOver(ui::HandOverInbox& inbox, const BrowserRequest& request,
                                            const ipc::Deadline& deadline = {}) {
    const std::string payload = *EncodeHandOverPayload(request, deadline);
    return HandOver(inbox, {ipc::kHandOverMessage, static_cast<int32_t>(payload.size()), 0}, payload);
}

BrowserRequest Request(const std::string& url, const std::string& fileName = {}) {
    BrowserRequest request;
    request.url = url;
    request.fileName = fileName;
    return request;
}

TEST(MainWindowTest, HandOverIsAnsweredTakenOnlyOnceTheUrlIsARowInTheQueueFile) {
    WindowFixture f;
    ui::HandOverInbox inbox;
    f.app->Window().SetHandOverInbox(&inbox);
    f.Show();
    DownloadController& controller = f.app->Controller();
    controller.StopDownloads();
    const std::string queueFile = f.home.File("savedata.dat");

    // Taken: a row, in the queue file already, named by the browser's name, stop lifted.
    std::optional<ipc::HandOverAnswer> answer =
        HandOver(inbox, Request("http://127.0.0.1:9/small.bin?onemib", "Report 2024.pdf"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Taken) << answer->reason;
    ViewSnapshot after = controller.Snapshot();
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0].target, f.home.File("Download/report 2024.pdf"));
    EXPECT_NE(testing::ReadText(queueFile).find("http://127.0.0.1:9/small.bin?onemib"), std::string::npos);
    EXPECT_FALSE(after.stopAll);

    // A name no file can have (too long) does not hold the URL up behind a Save As. With no name
    // given, the URL names it.
    answer = HandOver(inbox, Request("http://127.0.0.1:9/long-named.zip", std::string(300, 'n') + ".zip"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Taken) << answer->reason;
    EXPECT_EQ(f.dialogs.asked.size(), 0) << f.dialogs.asked.join('|').toStdString();
    answer = HandOver(inbox, Request("http://127.0.0.1:9/plain.zip"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Taken);
    after = controller.Snapshot();
    std::set<std::string> targets;
    for (const DownloadItem& row : after.rows) targets.insert(row.target);
    EXPECT_TRUE(targets.count(f.home.File("Download/plain.zip")));
    EXPECT_EQ(targets.size(), 3u);

    struct Case {
        BrowserRequest request;
        ipc::Deadline deadline;
        ipc::HandOverReply reply;
        std::string reason;
    } cases[] = {
        {Request("http://127.0.0.1:9/plain.zip"), {}, ipc::HandOverReply::Listed, "already in the list"},
        {Request("notaurl"), {}, ipc::HandOverReply::Refused, "Invalid URL"},
        // The sender has given up already: no row, or the browser's copy would be a second one.
        {Request("http://127.0.0.1:9/late.zip"), std::chrono::steady_clock::now() - std::chrono::seconds(1),
         ipc::HandOverReply::Late, "the window answered too late"},
    };
    TraceCapture trace;
    for (const Case& c : cases) {
        answer = HandOver(inbox, c.request, c.deadline);
        ASSERT_TRUE(answer) << c.request.url;
        EXPECT_EQ(answer->reply, c.reply) << c.request.url;
        EXPECT_EQ(answer->reason, c.reason) << c.request.url;
    }
    // The row that has it is named in a notification.
    EXPECT_TRUE(trace.Contains("\nNotice: plain.zip is already in the list")) << trace.Text();
    EXPECT_EQ(controller.Snapshot().rows.size(), 3u);
    EXPECT_FALSE(controller.FindUrl("http://127.0.0.1:9/late.zip").Valid());

    // What is no hand-over: refused at once. A ping: a window is there.
    answer = HandOver(inbox, {0x401, 3, 24}, "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Refused);
    answer = HandOver(inbox, {ipc::kHandOverMessage, 5, 0}, "short");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Refused);
    answer = HandOver(inbox, {ipc::kPingMessage, 0, 0}, "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Taken);

    // Full: the list holds 100 entries.
    for (int i = static_cast<int>(controller.Snapshot().rows.size()); i < kMaxQueueEntries; ++i) {
        ASSERT_EQ(controller.AddUrl("http://127.0.0.1:9/fill" + std::to_string(i) + ".zip"), AddResult::Added);
    }
    answer = HandOver(inbox, Request("http://127.0.0.1:9/one-more.zip"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Full);
    EXPECT_EQ(answer->reason, "the list is full (100 entries)");

    // Closed: it answers "closing".
    inbox.Close();
    answer = HandOver(inbox, Request("http://127.0.0.1:9/closing.zip"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Closing);
    f.app.reset();  // before the inbox it was given
}

// The browser gives up while the Save As that the URL's name needs is open: once the user has
// chosen, the entry is not made, as the browser keeps its own download.
TEST(MainWindowTest, AHandOverWhoseSenderGaveUpDuringItsSaveAsMakesNoRow) {
    WindowFixture f;
    ui::HandOverInbox inbox;
    f.app->Window().SetHandOverInbox(&inbox);
    f.Show();
    f.app->Controller().StopDownloads();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    f.dialogs.holdOpen = true;
    f.dialogs.path = QString::fromStdString(f.home.File("Download/chosen.zip"));
    f.dialogs.whileOpen = [&](int) {
        // The user takes longer than the sender waits.
        testing::WaitUntil([&] { return std::chrono::steady_clock::now() > deadline; });
        f.dialogs.CloseOpenDialogs();
    };
    const std::optional<ipc::HandOverAnswer> answer =
        HandOver(inbox, Request("http://127.0.0.1:9/get/.."), deadline);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->reply, ipc::HandOverReply::Late);
    EXPECT_EQ(answer->reason, "the sender gave up waiting");
    EXPECT_EQ(f.dialogs.asked, QStringList{"save:*.*"});
    EXPECT_TRUE(f.app->Controller().Snapshot().rows.empty());
    EXPECT_EQ(testing::ReadText(f.home.File("savedata.dat")).find("get/.."), std::string::npos);
    f.app.reset();
}

TEST(MainWindowTest, TrayDoubleClickRestoresAndASingleClickDoesNothing) {
    WindowFixture f;
    f.Show();
    MainWindow& window = f.app->Window();
    window.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isMinimized());
    // The icon's signal is emitted by hand in place of a click, so the test needs no desktop tray.
    emit window.Tray().Icon().activated(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
    // Events ran before this check, so a restore that was merely queued would show up here.
    EXPECT_TRUE(window.isMinimized());
    emit window.Tray().Icon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(testing::WaitUntil([&] { return !window.isMinimized(); }));
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindowTest, AboutBoxLayout) {
    AboutDialog about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About Tolvane");
    // 235 x 90 dialog units, wider when a line needs it in the font in use.
    EXPECT_GE(about.width(), 353);
    EXPECT_EQ(about.height(), 146);
    QStringList texts;
    // Labels without text are left out, so the list holds just the lines a person can read.
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Tolvane Download Accelerator Version 1.0"));
    EXPECT_TRUE(texts.contains(AboutDialog::kSecondLine));
    QPushButton* ok = about.findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->size(), DialogUnitsToPixels(89, 58, 50, 14).size());
    // Half of any extra width goes to the left of the button, which keeps it centred. With a box
    // 373 pixels wide it sits (373 - 353) / 2 = 10 pixels further right.
    EXPECT_EQ(ok->x(), DialogUnitsToPixels(89, 58, 50, 14).x() + (about.width() - 353) / 2);
}

TEST(StartupTest, EachCommandLineWordIsAUrlInOrder) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> urls;
    } cases[] = {
        {{"tolvane"}, {}},
        {{"tolvane", ""}, {}},
        {{"tolvane", "a", "", "b", "c"}, {"a", "b", "c"}},
        {{"tolvane", "\"http://h/x y.zip\""}, {"\"http://h/x y.zip\""}},
        {{"tolvane", "http://h/a.zip "}, {"http://h/a.zip "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandLineUrls(static_cast<int>(c.args.size()), c.args.data()), c.urls);
    }
}

// Slashes at the end of the base and at the start of the page name are folded into one, also when
// the base ends in two.
TEST(StartupTest, WebAddressesJoinWithOneSlash) {
    EXPECT_EQ(JoinWebAddress("http://a.example/", "faq.htm"), "http://a.example/faq.htm");
    EXPECT_EQ(JoinWebAddress("http://a.example", "/faq.htm"), "http://a.example/faq.htm");
    EXPECT_EQ(JoinWebAddress("http://a.example//", "faq.htm"), "http://a.example/faq.htm");
}

}  // namespace
}  // namespace tolvane::ui

#include "main_window_test.moc"
