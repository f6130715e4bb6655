// The main frame: what the menus, toolbar and tray offer, the band row, size and title, the view
// toggles, the commands that open pages and folders, and Exit saving the queue.

#include "ui/window/main_window.h"

#include <unistd.h>

#include <set>

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <gtest/gtest.h>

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
          "-", "Speed &Limit:0", "-", "E&xit:57665"}},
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
                           "Speed &Limit:0", "-", "Exit:57665"}));
    EXPECT_EQ(f.app->Window().Tray().Icon().toolTip(), "Tolvane Download Accelerator");
}

TEST(MainWindowTest, FrameBandRowAndTitle) {
    WindowFixture f;
    MainWindow& window = f.app->Window();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NE(window.windowTitle(), MainWindow::kTitle);  // set by the first paint
    f.Show();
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
    ASSERT_GT(band.width(), 460);
    EXPECT_EQ(band.pixelColor(band.width() - 5, band.height() / 2), QColor(208, 213, 226));
    QWidget* badge = window.BandRow()->findChild<QLabel*>();
    ASSERT_NE(badge, nullptr);
    QPoint gap = window.GoButton()->mapTo(window.BandRow(), QPoint(-2, 1));
    EXPECT_EQ(band.pixelColor(gap), QColor(208, 213, 226));
    // Band row above the toolbar, both above the list.
    EXPECT_LT(window.BandRow()->geometry().bottom(), window.MainToolbar()->geometry().top());
    EXPECT_LT(window.MainToolbar()->geometry().bottom(), window.ListArea()->geometry().top());
}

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
    OpenRecorder() {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::setUrlHandler(scheme, this, "Open");
        }
    }
    ~OpenRecorder() override {
        for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    }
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
    testing::TempDir home;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);
    f.app->Commands().Trigger(kBrowserIntegration);
    setenv("HOME", savedHome.c_str(), 1);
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
    ASSERT_EQ(f.app->Controller().AddUrl("http://127.0.0.1:9/kept.zip"), AddResult::Added);
    f.app->Commands().Trigger(kExit);
    EXPECT_FALSE(f.app->Window().isVisible());
    std::vector<char> saved = testing::ReadFile(f.home.File("savedata.dat"));
    std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("http://127.0.0.1:9/kept.zip"), std::string::npos);
}

TEST(MainWindowTest, CommandLineUrlGoesInBeforeTheFirstTipIsDecided) {
    struct Case {
        std::optional<std::string> url;
        size_t rows;
        bool tipPending;
    } cases[] = {
        {std::nullopt, 0, true},
        {"http://127.0.0.1:9/one.zip", 1, false},
        // Quotes are kept, so the URL is refused and the queue stays empty.
        {"\"http://127.0.0.1:9/one.zip\"", 0, true},
    };
    for (const Case& c : cases) {
        testing::WindowSetup setup;
        setup.pendingUrl = c.url;
        WindowFixture f(setup);
        f.app->Controller().StopDownloads();  // nothing is fetched from port 9
        f.Show();
        EXPECT_EQ(f.app->Controller().Snapshot().rows.size(), c.rows) << c.url.value_or("none");
        EXPECT_EQ(f.app->Window().FirstTipPending(), c.tipPending) << c.url.value_or("none");
    }
}

TEST(MainWindowTest, HandOverAddsTheUrlAndRestartsAfterStop) {
    WindowFixture f;
    ui::HandOverInbox inbox(f.home.Path());
    f.app->Window().SetHandOverInbox(&inbox);
    f.Show();
    DownloadController& controller = f.app->Controller();
    controller.StopDownloads();
    struct Case {
        int32_t number;
        int32_t length;
        std::string content;  // empty: no file
        ipc::HandOverReply reply;
        size_t rowsAfter;
    } cases[] = {
        {3, 24, "http://127.0.0.1:9/x.zipTAIL", ipc::HandOverReply::Taken, 1},  // 24 bytes only
        {4, 2000, "http://127.0.0.1:9/long.zip", ipc::HandOverReply::Refused, 1},  // file gone
        {5, -1, "http://127.0.0.1:9/neg.zip", ipc::HandOverReply::Refused, 1},
        {6, 10, "", ipc::HandOverReply::Refused, 1},  // missing file: nothing
        {7, 50, "http://127.0.0.1:9/short.zip", ipc::HandOverReply::Taken, 2},  // those there
    };
    for (const Case& c : cases) {
        std::string path = f.home.File("passdata" + std::to_string(c.number) + ".tmp");
        if (!c.content.empty()) testing::WriteFile(path, c.content);
        EXPECT_EQ(inbox.Take({ipc::kAddUrlMessage, c.number, c.length}), c.reply) << c.number;
        EXPECT_FALSE(testing::FileExists(path)) << c.number;
        EXPECT_TRUE(testing::WaitUntil([&] { return controller.Snapshot().rows.size() == c.rowsAfter; }))
            << c.number;
    }
    // Another message id is no URL.
    EXPECT_EQ(inbox.Take({0x401, 3, 24}), ipc::HandOverReply::Refused);
    ViewSnapshot after = controller.Snapshot();
    // Where the second lands depends on whether the first has started meanwhile.
    std::set<std::string> urls;
    for (const DownloadItem& row : after.rows) urls.insert(row.url);
    EXPECT_EQ(urls, (std::set<std::string>{"http://127.0.0.1:9/short.zip", "http://127.0.0.1:9/x.zip"}));
    // The stop was lifted by the first hand-over that brought a URL.
    EXPECT_FALSE(after.stopAll);

    // Closed: it answers "closing" and touches no file.
    EXPECT_TRUE(inbox.Close().empty());
    testing::WriteFile(f.home.File("passdata8.tmp"), std::string("http://127.0.0.1:9/late.zip"));
    EXPECT_EQ(inbox.Take({ipc::kAddUrlMessage, 8, 27}), ipc::HandOverReply::Closing);
    EXPECT_TRUE(testing::FileExists(f.home.File("passdata8.tmp")));
    f.app.reset();  // before the inbox it was given
}

TEST(MainWindowTest, TrayDoubleClickRestoresAndASingleClickDoesNothing) {
    WindowFixture f;
    f.Show();
    MainWindow& window = f.app->Window();
    window.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isMinimized());
    emit window.Tray().Icon().activated(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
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
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Tolvane Download Accelerator Version 1.0"));
    EXPECT_TRUE(texts.contains(AboutDialog::kSecondLine));
    QPushButton* ok = about.findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->size(), DialogUnitsToPixels(89, 58, 50, 14).size());
    EXPECT_EQ(ok->x(), DialogUnitsToPixels(89, 58, 50, 14).x() + (about.width() - 353) / 2);
}

TEST(StartupTest, CommandLineWordsAreOneUrl) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::string> url;
    } cases[] = {
        {{"tolvane"}, std::nullopt},
        {{"tolvane", ""}, std::nullopt},
        {{"tolvane", "a", "b", "c"}, "a b c"},
        {{"tolvane", "\"http://h/x y.zip\""}, "\"http://h/x y.zip\""},
        {{"tolvane", "http://h/a.zip "}, "http://h/a.zip "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandLineUrl(static_cast<int>(c.args.size()), c.args.data()), c.url);
    }
}

TEST(StartupTest, WebAddressesJoinWithOneSlash) {
    EXPECT_EQ(JoinWebAddress("http://a.example/", "faq.htm"), "http://a.example/faq.htm");
    EXPECT_EQ(JoinWebAddress("http://a.example", "/faq.htm"), "http://a.example/faq.htm");
    EXPECT_EQ(JoinWebAddress("http://a.example//", "faq.htm"), "http://a.example/faq.htm");
}

}  // namespace
}  // namespace tolvane::ui

#include "main_window_test.moc"
