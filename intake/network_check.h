#pragma once
// A cheap local answer to "is this machine on a network at all?".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/view_host.h"

namespace tolvane {

// Four decimal numbers joined by dots, most significant byte first ("1.2.3.4").
std::string FormatDottedQuad(uint32_t address);

// The IPv4 addresses the machine's own host name resolves to, in host byte order and in the
// resolver's order. A failed resolution is told to the user through host.ShowMessage and gives
// an empty list; a failed host-name query gives an empty list silently.
std::vector<uint32_t> ResolveLocalHostAddresses(ViewHost& host);

// The last address the host name resolves to, or 0.
uint32_t GetLocalHostAddress(ViewHost& host);

// True when some interface is up, is not a loopback and carries an address.
bool HasConnectedInterface();

// The decision on a resolver's answer: only when the last address is the loopback 127.0.0.1
// does connectedState decide; anything else (also no address at all) counts as available.
bool IsNetworkAvailableFor(const std::vector<uint32_t>& addresses,
                           const std::function<bool()>& connectedState);

bool IsNetworkAvailable(ViewHost& host);

}  // namespace tolvane
