#pragma once
// What one start works from: the entry's URL parsed once, with the credentials every request of
// the start offers, and the names it may be stored and shown under. Built by the scheduler and
// shared, unchanged, by the connection test, the probe, the planning, the parts and the single
// connection.

#include <memory>
#include <string>

#include "platform/http/url.h"

namespace tolvane {

struct StartPlan {
    // As the queue holds it; the entry's key (back-off, queue look-ups), never stored in a file.
    std::string queuedUrl;
    // Without user information: what origin attributes, file information and traces carry.
    std::string originUrl;
    // False when the URL cannot be parsed; request is then empty.
    bool parsed = false;
    // Host, port, object and the credentials each request offers to a server that asks.
    http::ParsedUrl request;
    std::string target;
};

// The credentials a request to url offers when its server asks: the URL's own first, else for
// http and https the settings' (FTP without its own logs in as anonymous). The client offers them
// only after a challenge, and never to another host after a redirect.
void ChooseCredentials(http::ParsedUrl& url, const std::string& settingsUser,
                       const std::string& settingsPassword);

std::shared_ptr<const StartPlan> MakeStartPlan(const std::string& url, const std::string& target,
                                               const std::string& settingsUser,
                                               const std::string& settingsPassword);

}  // namespace tolvane
