// A notification area that starts after the window: its host registering on the session bus
// (a private one this test starts) brings the icon at once; the regular re-check finds one that
// says nothing on the bus.

#include "ui/window/tray_icon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

#include "tests/ui/private_bus.h"
#include "tests/ui/window_fixture.h"

namespace tolvane::ui {
namespace {

TEST(TrayWatchTest, AHostRegisteringLaterGetsTheIcon) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection window = QDBusConnection::connectToBus(bus.Address(), "tray-window");
    ASSERT_TRUE(window.isConnected());
    CommandTable commands;
    TrayIcon tray(commands, [] {}, [] {});
    bool trayUp = false;
    int checks = 0;
    // No re-check: only the bus can bring it.
    tray.SetTrayWatch(window, [&] {
        ++checks;
        return trayUp;
    }, 0);
    EXPECT_FALSE(tray.Add());
    EXPECT_FALSE(tray.Shown());
    EXPECT_TRUE(tray.WaitingForTray());

    // Another name on the bus is no tray.
    QDBusConnection other = QDBusConnection::connectToBus(bus.Address(), "tray-other");
    ASSERT_TRUE(other.registerService("org.example.Unrelated"));
    QTest::qWait(200);
    EXPECT_FALSE(tray.Shown());
    EXPECT_EQ(checks, 1);

    trayUp = true;
    QDBusConnection host = QDBusConnection::connectToBus(bus.Address(), "tray-host");
    ASSERT_TRUE(host.registerService(TrayWatcher::kWatcherService));
    ASSERT_TRUE(testing::WaitUntil([&] { return tray.Shown(); }, 10000));
    EXPECT_FALSE(tray.WaitingForTray());
    tray.Remove();
    EXPECT_FALSE(tray.Shown());
    for (const char* name : {"tray-window", "tray-other", "tray-host"}) {
        QDBusConnection::disconnectFromBus(name);
    }
}

TEST(TrayWatchTest, TheRecheckFindsATrayTheBusSaysNothingOf) {
    CommandTable commands;
    TrayIcon tray(commands, [] {}, [] {});
    bool trayUp = false;
    tray.SetTrayWatch(QDBusConnection("none"), [&] { return trayUp; }, 20);
    EXPECT_FALSE(tray.Add());
    QTest::qWait(100);
    EXPECT_FALSE(tray.Shown());
    trayUp = true;
    ASSERT_TRUE(testing::WaitUntil([&] { return tray.Shown(); }, 10000));
    EXPECT_FALSE(tray.WaitingForTray());
    tray.Remove();
}

}  // namespace
}  // namespace tolvane::ui
