#pragma once
// The native-messaging host manifests: small JSON files that tell a browser which program
// answers its extension, and which extension may start it.

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr const char* kNativeHostName = TOLVANE_NATIVE_HOST_NAME;
inline constexpr const char* kChromiumExtensionId = TOLVANE_CHROMIUM_EXTENSION_ID;
inline constexpr const char* kGeckoId = TOLVANE_GECKO_ID;
inline constexpr const char* kNativeHostProgram = "tolvane-native-host";

enum class BrowserFamily { Chromium, Firefox };

// The manifest's text for a host at hostPath (absolute).
std::string HostManifest(BrowserFamily family, const std::string& hostPath);

// The user's folders the browsers look in: home, and the configuration folder Chromium and
// Google Chrome read ($XDG_CONFIG_HOME, else home/.config).
struct UserFolders {
    std::string home;
    std::string configHome;
};
// From HOME and XDG_CONFIG_HOME (a relative one does not count); none without an absolute HOME.
std::optional<UserFolders> UserFoldersOfEnvironment();
// home/.config for configHome.
UserFolders UserFoldersBelow(const std::string& home);

struct ManifestFolder {
    BrowserFamily family;
    std::string folder;
};
// Per user: Chromium and Google Chrome below the configuration folder, Firefox below home
// (~/.mozilla, also when its profiles live in the configuration folder).
std::vector<ManifestFolder> UserManifestFolders(const UserFolders& user);

struct HostInstallReport {
    std::vector<std::string> written;    // files made or replaced
    std::vector<std::string> unchanged;  // files already as they should be
    std::vector<std::string> failed;     // "<file>: <reason>"
};
// Writes each manifest naming hostPath; a file already right is left alone, so a second run
// changes nothing.
HostInstallReport InstallBrowserHosts(const UserFolders& user, const std::string& hostPath);
// Writes only the manifests that are missing (one already there may name another copy of the
// host on purpose). Nothing when hostPath is not a program.
HostInstallReport InstallMissingBrowserHosts(const UserFolders& user, const std::string& hostPath);

// What InstallBrowserHosts did, where the extension lies (extensionFolder holds chromium/ and
// firefox/) and how to load it, in plain lines for the user.
std::string DescribeBrowserSetup(const std::string& hostPath, const HostInstallReport& report,
                                 const std::string& extensionFolder);

// The host beside the program at executableFolder.
std::string HostBeside(const std::string& executableFolder);

// The whole step for the program at executableFolder: the host beside it, the manifests in the
// user's folders, the extension in ../share/tolvane/browser. Gives the text above; failed is set
// when a manifest could not be written or no host or home was found.
std::string SetUpBrowserHosts(const std::string& executableFolder, bool& failed);

}  // namespace tolvane
