#pragma once
// Settings come from the environment; there is no configuration file.

#include <cstdint>
#include <string>

namespace tolvane {

struct Settings {
    std::string httpUser;          // TOLVANE_HTTP_USER, default "user"
    std::string httpPassword;      // TOLVANE_HTTP_PASSWORD, default "quilbent"
    int32_t sendTimeoutMs;         // TOLVANE_SEND_TIMEOUT_MS, default 60000
    std::string userAgent;         // TOLVANE_USER_AGENT, default "Tolvane/<version>"
    std::string webBase;           // TOLVANE_WEB_BASE, the product site's base address; empty: none
    bool httpsEnabled;             // TOLVANE_HTTPS; "0" refuses https addresses, default on
    std::string caFile;            // TOLVANE_CA_FILE, CA certificates trusted beside the system's
};

Settings LoadSettings();

// TOLVANE_CA_FILE alone, for the HTTP client: empty when unset.
std::string CaFileSetting();

// The User-Agent every request sends: TOLVANE_USER_AGENT when set and not empty, else
// "Tolvane/<version>".
std::string UserAgentSetting();

// The program folder (queue file, hand-over files): TOLVANE_HOME when set, else
// $XDG_DATA_HOME/tolvane (~/.local/share/tolvane), made 0700 when missing. Ends without a
// separator.
std::string ProgramFolder();

// Folder of the running executable itself, whatever TOLVANE_HOME says; "." when unknown.
std::string ExecutableFolder();

}  // namespace tolvane
