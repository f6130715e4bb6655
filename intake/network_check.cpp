#include "intake/network_check.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace tolvane {

std::string FormatDottedQuad(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xffu,
                  (address >> 16) & 0xffu, (address >> 8) & 0xffu, address & 0xffu);
    return text;
}

std::vector<uint32_t> ResolveLocalHostAddresses(ViewHost& host) {
    std::vector<uint32_t> addresses;
    // Zero-filled and offered one byte short, so the name stays terminated even if gethostname
    // cuts it without adding a terminator.
    char name[100] = {};
    if (gethostname(name, sizeof name - 1) != 0) return addresses;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
    addrinfo* list = nullptr;
    int error = getaddrinfo(name, nullptr, &hints, &list);
    if (error != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "gethostbyname failed: %d", error);
        host.ShowMessage(text);
        return addresses;
    }
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        addresses.push_back(ntohl(in->sin_addr.s_addr));
    }
    freeaddrinfo(list);
    return addresses;
}

uint32_t GetLocalHostAddress(ViewHost& host) {
    std::vector<uint32_t> addresses = ResolveLocalHostAddresses(host);
    return addresses.empty() ? 0 : addresses.back();
}

bool HasConnectedInterface() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test must come before the
        // family is read.
        if (!entry->ifa_addr) continue;
        int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        if ((entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK)) connected = true;
    }
    freeifaddrs(list);
    return connected;
}

bool IsNetworkAvailableFor(const std::vector<uint32_t>& addresses,
                           const std::function<bool()>& connectedState) {
    uint32_t last = addresses.empty() ? 0 : addresses.back();
    if (FormatDottedQuad(last) == "127.0.0.1") return connectedState();
    return true;
}

bool IsNetworkAvailable(ViewHost& host) {
    return IsNetworkAvailableFor(ResolveLocalHostAddresses(host), HasConnectedInterface);
}

}  // namespace tolvane
