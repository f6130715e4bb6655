#pragma once
// Settings come from the environment; there is no configuration file.

#include <cstdint>
#include <string>

namespace tolvane {

struct Settings {
    std::string httpUser;          // TOLVANE_HTTP_USER, default "user"
    std::string httpPassword;      // TOLVANE_HTTP_PASSWORD, default "quilbent"
    int32_t sendTimeoutMs;         // TOLVANE_SEND_TIMEOUT_MS, default 60000
    std::string userAgent;         // always "IE6"
    std::string webBase;           // TOLVANE_WEB_BASE, the product site's base address
};

Settings LoadSettings();

// Folder of the running executable, or TOLVANE_HOME when set. Ends without a separator.
std::string ProgramFolder();

// Folder of the running executable itself, whatever TOLVANE_HOME says; "." when unknown.
std::string ExecutableFolder();

}  // namespace tolvane
