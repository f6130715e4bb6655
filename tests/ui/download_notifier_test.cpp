// Desktop notifications, seen by a stand-in notification service on a private session bus that
// this test starts (its own dbus-daemon), which records what it was asked to show.

#include "ui/window/download_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <gtest/gtest.h>

#include <map>

#include "tests/fixtures/fault_server.h"
#include "tests/ui/private_bus.h"
#include "tests/ui/window_fixture.h"
#include "ui/window/main_window.h"
#include "ui/window/window_settings.h"

namespace tolvane::ui {
namespace {

// The notification service as far as the notifier can tell: records each notice.
class StandInService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary;
        QString body;
        QStringList actions;
    };
    std::vector<Shown> shown;

public slots:
    // The parameter types make up the D-Bus signature by which Qt finds the slot, so the unused
    // ones have to stay, unnamed.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        shown.push_back({summary, body, actions});
        // Ids start at 41: the first notice makes the size 1, and 1 + 40 = 41. The offset keeps an
        // id from passing for an index into shown.
        return static_cast<uint>(shown.size()) + 40;
    }
};

DownloadItem Row(const std::string& name, DownloadState state) {
    // One entry per name, as the queue gives it.
    static std::map<std::string, EntryId> ids;
    auto [id, fresh] = ids.try_emplace(name, EntryId::Next());
    DownloadItem row;
    row.id = id->second;
    row.url = "http://127.0.0.1:9/" + name;
    row.target = "/data/down/" + name;
    row.state = state;
    return row;
}

// The fail reason belongs to the snapshot as a whole, not to a row.
ViewSnapshot Rows(std::vector<DownloadItem> rows, std::string failReason = {}) {
    ViewSnapshot snapshot;
    snapshot.rows = std::move(rows);
    snapshot.failReason = std::move(failReason);
    return snapshot;
}

TEST(DownloadNotifierTest, CompletedAndFailedDownloadsReachTheServiceAndAClickOpensTheFolder) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    // Service and notifier get separate named connections to the same bus, so they talk as two
    // programs would.
    QDBusConnection service = QDBusConnection::connectToBus(bus.Address(), "stand-in");
    ASSERT_TRUE(service.isConnected());
    StandInService standIn;
    // The object goes up before the service name, so whoever finds the name also finds Notify
    // behind it.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &standIn,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));

    QDBusConnection client = QDBusConnection::connectToBus(bus.Address(), "notifier");
    QStringList opened;
    // The callback records the folder in place of opening it.
    DownloadNotifier notifier(client, nullptr, [&](const QString& folder) { opened << folder; });

    // What the queue brought at the start is no news, finished or not.
    notifier.Observe(
        Rows({Row("old.iso", DownloadState::Completed), Row("a.bin", DownloadState::Pending),
              Row("b.bin", DownloadState::Pending)}));
    // A start is no notice: a.bin only moves from Pending to InProgress here.
    notifier.Observe(
        Rows({Row("old.iso", DownloadState::Completed), Row("a.bin", DownloadState::InProgress),
              Row("b.bin", DownloadState::Pending)}));
    // The first notice: a.bin has changed to Completed since the previous snapshot, while old.iso
    // was Completed all along.
    notifier.Observe(
        Rows({Row("old.iso", DownloadState::Completed), Row("a.bin", DownloadState::Completed),
              Row("b.bin", DownloadState::Pending)}));
    // The second notice: b.bin goes from Pending straight to Error. The unchanged a.bin must not
    // be announced again.
    notifier.Observe(
        Rows({Row("old.iso", DownloadState::Completed), Row("a.bin", DownloadState::Completed),
              Row("b.bin", DownloadState::Error)},
             "404 Not Found"));
    ASSERT_TRUE(testing::WaitUntil([&] { return standIn.shown.size() >= 2; }));
    QTest::qWait(50);
    ASSERT_EQ(standIn.shown.size(), 2u);
    EXPECT_EQ(standIn.shown[0].summary, "a.bin downloaded");
    // The body is the folder part of the target: "/data/down/a.bin" gives "/data/down".
    EXPECT_EQ(standIn.shown[0].body, "/data/down");
    // By the notification standard, "default" is the action invoked by clicking the notice itself,
    // so it must be offered for a click to come back.
    EXPECT_TRUE(standIn.shown[0].actions.contains("default"));
    EXPECT_EQ(standIn.shown[1].summary, "b.bin was not downloaded");
    EXPECT_EQ(standIn.shown[1].body, "404 Not Found");

    // Clicking the first notice opens its folder; an unknown id opens nothing.
    for (uint id : {41u, 99u}) {
        // The service reports a click by this signal, carrying the notice id and the action key.
        // Id 41 is the first notice; 99 was never handed out.
        QDBusMessage clicked = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        clicked << id << QString("default");
        service.send(clicked);
    }
    ASSERT_TRUE(testing::WaitUntil([&] { return !opened.isEmpty(); }));
    // The signal for 99 was sent second, so it gets time to arrive before the list is compared.
    QTest::qWait(50);
    EXPECT_EQ(opened, QStringList{"/data/down"});

    // Switched off: nothing more is shown.
    notifier.SetEnabled(false);
    notifier.Observe(Rows({Row("c.bin", DownloadState::Completed)}));
    QTest::qWait(100);
    EXPECT_EQ(standIn.shown.size(), 2u);
    // Qt keeps a named connection until it is disconnected by name, so both are dropped here,
    // before the bus object stops the daemon.
    QDBusConnection::disconnectFromBus("notifier");
    QDBusConnection::disconnectFromBus("stand-in");
}

// Completions close together make one notice; an error is told once, in its own notice, even
// when the core also sends its reason as a message; other messages get one notice of their own.
TEST(DownloadNotifierTest, ABurstOfCompletionsIsOneNoticeAndAnErrorIsToldOnce) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection service = QDBusConnection::connectToBus(bus.Address(), "stand-in-burst");
    StandInService standIn;
    ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &standIn,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.Address(), "notifier-burst");
    QStringList opened;
    QStringList boxes;
    DownloadNotifier notifier(client, nullptr, [&](const QString& folder) { opened << folder; });
    notifier.SetMessageFallback([&](const QString& text) { boxes << text; });
    notifier.SetBurstMs(300);

    std::vector<DownloadItem> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(Row("f" + std::to_string(i) + ".bin", DownloadState::Pending));
    rows.push_back(Row("bad.bin", DownloadState::Pending));
    notifier.Observe(Rows(rows));
    for (int i = 0; i < 12; ++i) {
        rows[static_cast<size_t>(i)].state = DownloadState::Completed;
        notifier.Observe(Rows(rows));
    }
    rows.back().state = DownloadState::Error;
    rows.back().errorReason = "404 Not Found";
    notifier.Tell("404 Not Found");  // the core's message may come before the row's change
    notifier.Observe(Rows(rows, "404 Not Found"));
    notifier.Tell("Checksum verified: sha-256");
    ASSERT_TRUE(testing::WaitUntil([&] { return standIn.shown.size() >= 3; }));
    QTest::qWait(400);
    ASSERT_EQ(standIn.shown.size(), 3u);
    EXPECT_EQ(standIn.shown[0].summary, "12 downloads finished");
    EXPECT_EQ(standIn.shown[0].body, "/data/down");
    EXPECT_EQ(standIn.shown[1].summary, "bad.bin was not downloaded");
    EXPECT_EQ(standIn.shown[1].body, "404 Not Found");
    EXPECT_EQ(standIn.shown[2].summary, "Tolvane");
    EXPECT_EQ(standIn.shown[2].body, "Checksum verified: sha-256");
    EXPECT_TRUE(boxes.isEmpty());

    // Switched off: a failed row's reason stays in its row; any other message still reaches
    // the user, in the box.
    notifier.SetEnabled(false);
    notifier.Tell("404 Not Found");
    notifier.Tell("gethostbyname failed: -2");
    ASSERT_TRUE(testing::WaitUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{"gethostbyname failed: -2"});
    EXPECT_EQ(standIn.shown.size(), 3u);
    QDBusConnection::disconnectFromBus("notifier-burst");
    QDBusConnection::disconnectFromBus("stand-in-burst");
}

TEST(DownloadNotifierTest, SeveralOfAKindAreToldTogether) {
    const Notice a{"a.bin downloaded", "/d", "/d"};
    const Notice b{"b.bin downloaded", "/e", "/e"};
    EXPECT_EQ(CompletedTogether({a}).summary, "a.bin downloaded");
    const Notice both = CompletedTogether({a, b});
    EXPECT_EQ(both.summary, "2 downloads finished");
    EXPECT_EQ(both.body, "");  // two folders: none named
    EXPECT_EQ(both.folder, "/d");
    const Notice failed = FailedTogether({{"x.bin was not downloaded", "404 Not Found", "/d"},
                                          {"y.bin was not downloaded", "Timed out", "/d"}});
    EXPECT_EQ(failed.summary, "2 downloads were not downloaded");
    EXPECT_EQ(failed.body, "x.bin: 404 Not Found\ny.bin: Timed out");
}

TEST(DownloadNotifierTest, WithNoServiceAndNoTrayNothingHappensAndNothingFails) {
    PrivateBus bus;
    // The bus runs, but nobody registers the notification service on it.
    QDBusConnection client = QDBusConnection::connectToBus(bus.Address(), "lonely");
    QStringList opened;
    DownloadNotifier onBus(client, nullptr, [&](const QString& folder) { opened << folder; });
    // No connection was ever opened under this name, so this one is not connected. The folder
    // callback is empty as well.
    DownloadNotifier noBus(QDBusConnection("none"), nullptr, nullptr);
    for (DownloadNotifier* n : {&onBus, &noBus}) {
        // The first snapshot is only the baseline; the change to Completed in the second is what
        // would raise a notice.
        n->Observe(Rows({Row("a.bin", DownloadState::Pending)}));
        n->Observe(Rows({Row("a.bin", DownloadState::Completed)}));
    }
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());
    QDBusConnection::disconnectFromBus("lonely");
}

// A download that fails in the window opens no box: its row says why, and the core's message
// of the same reason is not shown a second time.
TEST(DownloadNotifierTest, AFailedDownloadInTheWindowOpensNoBox) {
    testing::FaultServer server;
    testing::FaultBehaviour missing;
    missing.status = 404;
    missing.rangeStatus = 404;  // missing whatever part of it is asked for
    missing.body = {'n', 'o'};
    server.Set("/gone.zip", missing);
    testing::WindowFixture f;
    f.app->Window().Notifier().SetBurstMs(50);
    f.Show();
    f.app->Window().AddUrlAndStart(server.Url("/gone.zip"));
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            const ViewSnapshot s = f.app->Controller().Snapshot();
            return !s.downloadBusy && s.rows.size() == 1 && s.rows[0].state == DownloadState::Error;
        },
        20000));
    const std::string reason = f.app->Controller().Snapshot().rows[0].errorReason;
    EXPECT_NE(reason.find("404"), std::string::npos) << reason;
    // Whatever was on its way has been delivered and the burst has ended.
    QTest::qWait(300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.dialogs.messages.isEmpty()) << f.dialogs.messages.join('|').toStdString();
}

// The window's switch (View > Notifications) is kept in the program folder: a window started
// later finds it as it was left.
TEST(DownloadNotifierTest, TheSwitchIsKeptInTheProgramFolder) {
    testing::WindowFixture f;
    const QString folder = QString::fromStdString(f.home.Path());
    EXPECT_TRUE(f.app->Window().Notifier().Enabled());
    f.app->Commands().Trigger(kToggleNotifications);
    EXPECT_FALSE(f.app->Window().Notifier().Enabled());
    EXPECT_FALSE(f.app->Commands().Action(kToggleNotifications)->isChecked());
    // Read back while the window still lives, so the switch must be saved when toggled, not only
    // at closing.
    EXPECT_FALSE(LoadWindowSettings(folder).notifications);

    // The old window is gone before the new one starts on the same folder, leaving the stored
    // settings as the only carrier of the switch.
    f.app.reset();
    WindowAppOptions options;
    options.controller.programFolder = f.home.Path();
    options.controller.assumeNetwork = true;
    f.app = std::make_unique<WindowApp>(std::move(options));
    EXPECT_FALSE(f.app->Window().Notifier().Enabled());
    EXPECT_FALSE(f.app->Commands().Action(kToggleNotifications)->isChecked());
    f.app->Commands().Trigger(kToggleNotifications);
    // Turning it back on must be stored too, not just turning it off.
    EXPECT_TRUE(LoadWindowSettings(folder).notifications);
}

}  // namespace
}  // namespace tolvane::ui

#include "download_notifier_test.moc"
