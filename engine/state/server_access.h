#pragma once
// How the engine reaches servers, from the settings: the default credentials, whether https goes
// through the parts, and the send budget of a part request.

#include <atomic>
#include <cstdint>
#include <string>

namespace tolvane {

struct ServerAccess {
    std::string userName;
    std::string password;
    // https addresses are fetched like http ones; off, they are refused as before.
    bool httpsEnabled = true;
    // Milliseconds a part request may take to be sent.
    std::atomic<int32_t> sendTimeout{60000};
};

}  // namespace tolvane
