// The browsers' host manifests below a home folder: where they go, what they name, and that a
// second run changes nothing.

#include "intake/browser_hosts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::ReadText;
using testing::TempDir;

TEST(BrowserHosts, InstalledOnceForEachBrowserNamingTheHost) {
    TempDir home;
    const std::string host = "/opt/tolvane/bin/tolvane-native-host";
    HostInstallReport first = InstallBrowserHosts(home.Path(), host);
    const std::string name = std::string(kNativeHostName) + ".json";
    // The report is compared in order, so this list has to keep the order of installation. The
    // checks below also rely on it: the first two use the Chromium form, the last the Mozilla
    // form.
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
            // Chromium browsers want the extension's full origin, with the slash at its end;
            // Mozilla's take the bare id under another key.
            EXPECT_EQ(manifest["allowed_origins"],
                      nlohmann::json::array({std::string("chrome-extension://") + kChromiumExtensionId + "/"}));
        } else {
            EXPECT_EQ(manifest["allowed_extensions"], nlohmann::json::array({kGeckoId}));
        }
    }

    struct stat before;
    ASSERT_EQ(stat(expected[0].c_str(), &before), 0);
    HostInstallReport second = InstallBrowserHosts(home.Path(), host);
    EXPECT_TRUE(second.written.empty());
    EXPECT_EQ(second.unchanged, expected);
    struct stat after;
    ASSERT_EQ(stat(expected[0].c_str(), &after), 0);
    // The same inode shows that the file wasn't replaced by a new one. The report alone would only
    // show what the installer says of itself.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A host that moved is written anew.
    HostInstallReport moved = InstallBrowserHosts(home.Path(), "/usr/bin/tolvane-native-host");
    // The manifests are already there, so it is their content and not their presence that decides
    // whether they are written again.
    EXPECT_EQ(moved.written, expected);
    EXPECT_NE(ReadText(expected[2]).find("/usr/bin/tolvane-native-host"), std::string::npos);
}

TEST(BrowserHosts, AFolderThatCannotBeMadeIsReported) {
    TempDir home;
    // A plain file named .mozilla keeps the folder below it from being made.
    testing::WriteFile(home.File(".mozilla"), std::string("a file in the way"));
    HostInstallReport report = InstallBrowserHosts(home.Path(), "/usr/bin/tolvane-native-host");
    // One browser's failure doesn't stop the others: the two Chromium manifests are still written.
    EXPECT_EQ(report.written.size(), 2u);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_NE(report.failed[0].find(".mozilla/native-messaging-hosts"), std::string::npos);
    // The text for the user carries the failed entry word for word, so the path reaches whoever
    // has to clear it.
    EXPECT_NE(DescribeBrowserSetup("/usr/bin/tolvane-native-host", report, "/usr/share/tolvane/browser")
                  .find("not written: " + report.failed[0]),
              std::string::npos);
}

}  // namespace
}  // namespace tolvane
