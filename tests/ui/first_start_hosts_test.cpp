// The window's first start in a program folder writes the browsers' missing host manifests and
// says so once; later starts leave the manifests alone.

#include "ui/app/first_start_hosts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fixtures/temp_dir.h"
#include "ui/window/window_settings.h"

namespace tolvane::ui {
namespace {

using testing::FileExists;
using testing::TempDir;

TEST(FirstStartHosts, MissingManifestsAreWrittenAndToldOnceForEachProgramFolder) {
    TempDir programFolder;
    TempDir programs;
    TempDir home;
    TempDir config;
    const QString folder = QString::fromStdString(programFolder.Path());
    const std::string host = programs.File("tolvane-native-host");
    const UserFolders user{home.Path(), config.Path()};
    const std::string name = std::string(kNativeHostName) + ".json";
    const std::string chromium = config.Path() + "/chromium/NativeMessagingHosts/" + name;
    const std::string chrome = config.Path() + "/google-chrome/NativeMessagingHosts/" + name;
    const std::string firefox = home.File(".mozilla/native-messaging-hosts/" + name);

    // No host beside the program: nothing is written, and the next start tries again.
    EXPECT_TRUE(SetUpBrowserHostsOnFirstStart(folder, host, user).isEmpty());
    EXPECT_FALSE(FileExists(chromium));
    EXPECT_FALSE(LoadWindowSettings(folder).browserHostsChecked);

    testing::WriteFile(host, std::string("#!/bin/sh\n"));
    ASSERT_EQ(chmod(host.c_str(), 0755), 0);
    EXPECT_TRUE(SetUpBrowserHostsOnFirstStart(folder, host, std::nullopt).isEmpty());

    const QString told = SetUpBrowserHostsOnFirstStart(folder, host, user);
    EXPECT_EQ(told, "Browser integration set up for Chromium, Google Chrome, Firefox: Help > "
                    "Browser Integration shows how to add the extension");
    for (const std::string& manifest : {chromium, chrome, firefox}) {
        EXPECT_NE(testing::ReadText(manifest).find(host), std::string::npos) << manifest;
    }
    EXPECT_TRUE(LoadWindowSettings(folder).browserHostsChecked);

    // Once: a manifest the user removed stays removed, and nothing is said.
    ASSERT_EQ(unlink(firefox.c_str()), 0);
    EXPECT_TRUE(SetUpBrowserHostsOnFirstStart(folder, host, user).isEmpty());
    EXPECT_FALSE(FileExists(firefox));

    // Another program folder is a first start of its own; only the missing one is written.
    TempDir otherFolder;
    EXPECT_EQ(SetUpBrowserHostsOnFirstStart(QString::fromStdString(otherFolder.Path()), host, user),
              "Browser integration set up for Firefox: Help > Browser Integration shows how to add "
              "the extension");
    EXPECT_TRUE(FileExists(firefox));
}

}  // namespace
}  // namespace tolvane::ui
