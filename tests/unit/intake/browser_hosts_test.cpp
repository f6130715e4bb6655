// The browsers' host manifests below a home folder: where they go, what they name, and that a
// second run changes nothing.

#include "intake/browser_hosts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::ReadText;
using testing::TempDir;

// Three runs over one home folder: the first writes the three manifests, the second with the same
// host finds them current, and the third with another host path rewrites them. The runs build on
// each other, so their order matters.
TEST(BrowserHosts, InstalledOnceForEachBrowserNamingTheHost) {
    TempDir home;
    const std::string host = "/opt/tolvane/bin/tolvane-native-host";
    HostInstallReport first = InstallBrowserHosts(UserFoldersBelow(home.Path()), host);
    const std::string name = std::string(kNativeHostName) + ".json";
    // Whole vectors are compared below, so this order is part of what is tested: the two Chromium
    // folders first, Firefox last. The loop relies on it too, taking indexes 0 and 1 for
    // Chromium's form and 2 for Firefox's.
    const std::vector<std::string> expected = {
        home.File(".config/chromium/NativeMessagingHosts/" + name),
        home.File(".config/google-chrome/NativeMessagingHosts/" + name),
        home.File(".mozilla/native-messaging-hosts/" + name),
    };
    EXPECT_EQ(first.written, expected);
    EXPECT_TRUE(first.failed.empty());

    for (size_t i = 0; i < expected.size(); ++i) {
        nlohmann::json manifest = nlohmann::json::parse(ReadText(expected[i]));
        EXPECT_EQ(manifest["name"], kNativeHostName);
        EXPECT_EQ(manifest["path"], host);
        EXPECT_EQ(manifest["type"], "stdio");
        if (i < 2) {
            EXPECT_EQ(manifest["allowed_origins"],
                      nlohmann::json::array({std::string("chrome-extension://") + kChromiumExtensionId + "/"}));
        } else {
            EXPECT_EQ(manifest["allowed_extensions"], nlohmann::json::array({kGeckoId}));
        }
    }

    // The inode number tells a file left alone from one replaced: writing a new file and renaming
    // it over the old path would put another inode there, even with the same contents.
    struct stat before;
    ASSERT_EQ(stat(expected[0].c_str(), &before), 0);
    HostInstallReport second = InstallBrowserHosts(UserFoldersBelow(home.Path()), host);
    EXPECT_TRUE(second.written.empty());
    EXPECT_EQ(second.unchanged, expected);
    struct stat after;
    ASSERT_EQ(stat(expected[0].c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A host that moved is written anew.
    HostInstallReport moved =
        InstallBrowserHosts(UserFoldersBelow(home.Path()), "/usr/bin/tolvane-native-host");
    EXPECT_EQ(moved.written, expected);
    EXPECT_NE(ReadText(expected[2]).find("/usr/bin/tolvane-native-host"), std::string::npos);
}

TEST(BrowserHosts, AFolderThatCannotBeMadeIsReported) {
    TempDir home;
    // A plain file where a folder is needed makes creating anything below it fail. Only the
    // Firefox manifest lies under .mozilla, so the other two are still written and one failure
    // does not end the run.
    testing::WriteFile(home.File(".mozilla"), std::string("a file in the way"));
    HostInstallReport report =
        InstallBrowserHosts(UserFoldersBelow(home.Path()), "/usr/bin/tolvane-native-host");
    EXPECT_EQ(report.written.size(), 2u);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_NE(report.failed[0].find(".mozilla/native-messaging-hosts"), std::string::npos);
    EXPECT_NE(DescribeBrowserSetup("/usr/bin/tolvane-native-host", report, "/usr/share/tolvane/browser")
                  .find("not written: " + report.failed[0]),
              std::string::npos);
}

// Chromium and Google Chrome read their manifests below XDG_CONFIG_HOME; Firefox reads
// ~/.mozilla whatever XDG_CONFIG_HOME says.
TEST(BrowserHosts, ChromiumFollowsTheConfigurationFolderAndFirefoxStaysInHome) {
    TempDir home;
    TempDir config;
    // The values are copied into strings because setenv may invalidate what getenv returned. After
    // the changes savedConfig only tells whether the variable was set; the pointer is not read
    // through again.
    const char* savedHome = std::getenv("HOME");
    const std::string oldHome = savedHome ? savedHome : "";
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string oldConfig = savedConfig ? savedConfig : "";
    setenv("HOME", home.Path().c_str(), 1);

    struct Case {
        const char* configHome;  // nullptr: unset
        std::string chromiumBase;
    };
    const std::vector<Case> cases = {
        {nullptr, home.File(".config")},
        {config.Path().c_str(), config.Path()},
        {"relative/config", home.File(".config")},  // not absolute: ignored
        {"", home.File(".config")},
    };
    for (const Case& c : cases) {
        if (c.configHome) {
            setenv("XDG_CONFIG_HOME", c.configHome, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        const std::optional<UserFolders> user = UserFoldersOfEnvironment();
        ASSERT_TRUE(user);
        const std::vector<ManifestFolder> folders = UserManifestFolders(*user);
        ASSERT_EQ(folders.size(), 3u);
        EXPECT_EQ(folders[0].folder, c.chromiumBase + "/chromium/NativeMessagingHosts");
        EXPECT_EQ(folders[1].folder, c.chromiumBase + "/google-chrome/NativeMessagingHosts");
        EXPECT_EQ(folders[2].folder, home.File(".mozilla/native-messaging-hosts"));
        EXPECT_EQ(folders[2].family, BrowserFamily::Firefox);
    }

    // A relative HOME gives no folders at all, where a relative XDG_CONFIG_HOME merely fell back
    // to .config below the home folder.
    setenv("HOME", "not/absolute", 1);
    EXPECT_FALSE(UserFoldersOfEnvironment());
    setenv("HOME", oldHome.c_str(), 1);
    if (savedConfig) {
        setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

// Only what is missing is written: a manifest already there (perhaps naming another copy of the
// host) is kept as it is, and nothing is written for a host that is not there.
TEST(BrowserHosts, OnlyMissingManifestsAreWritten) {
    TempDir home;
    TempDir programs;
    const std::string host = programs.File("tolvane-native-host");
    const UserFolders user = UserFoldersBelow(home.Path());
    const std::string name = std::string(kNativeHostName) + ".json";

    // The host's path is named but no file has been made there yet, so this call must write
    // nothing. The file has to be created after this check, not before.
    EXPECT_TRUE(InstallMissingBrowserHosts(user, host).written.empty());
    EXPECT_FALSE(testing::FileExists(home.File(".mozilla/native-messaging-hosts/" + name)));

    testing::WriteFile(host, std::string("#!/bin/sh\n"));
    ASSERT_EQ(chmod(host.c_str(), 0755), 0);
    const std::string chromium = home.File(".config/chromium/NativeMessagingHosts/" + name);
    // Fills all three folders with manifests naming another host path; the next step takes
    // Firefox's away. That leaves two manifests that differ from what the coming run would write,
    // and one gap.
    InstallBrowserHosts(user, "/usr/bin/tolvane-native-host");
    ASSERT_EQ(unlink(home.File(".mozilla/native-messaging-hosts/" + name).c_str()), 0);

    HostInstallReport report = InstallMissingBrowserHosts(user, host);
    EXPECT_EQ(report.written,
              std::vector<std::string>{home.File(".mozilla/native-messaging-hosts/" + name)});
    // The two kept manifests count as unchanged although they name the other path: in this report
    // the word means present, not matching.
    EXPECT_EQ(report.unchanged.size(), 2u);
    EXPECT_NE(ReadText(chromium).find("/usr/bin/tolvane-native-host"), std::string::npos);
    EXPECT_NE(ReadText(report.written[0]).find(host), std::string::npos);
}

}  // namespace
}  // namespace tolvane
