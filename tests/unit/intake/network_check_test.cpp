/*
 * Checks how an address becomes dotted text and how a list of resolved addresses becomes a yes or
 * no on network availability. Each test walks a table of cases. The second also counts calls to
 * the connected-state callback, so a needless or repeated query fails even when the answer is
 * right.
 */
#include "intake/network_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tolvane {
namespace {

// Address(127, 0, 0, 1) is 0x7f000001. Each part must be at most 255, or its bits spill into the
// part before it.
constexpr uint32_t Address(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(FormatDottedQuad, MostSignificantByteFirst) {
    struct Case {
        uint32_t address;
        const char* text;
    } cases[] = {
        {Address(1, 2, 3, 4), "1.2.3.4"},
        {0, "0.0.0.0"},
        {Address(127, 0, 0, 1), "127.0.0.1"},
        {0xffffffffu, "255.255.255.255"},
        {Address(192, 168, 1, 5), "192.168.1.5"},
        {Address(10, 0, 200, 7), "10.0.200.7"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDottedQuad(c.address), c.text);
}

TEST(IsNetworkAvailable, OnlyALoopbackLastAddressAsksTheConnectedState) {
    const uint32_t loopback = Address(127, 0, 0, 1);
    struct Case {
        const char* name;
        std::vector<uint32_t> addresses;
        bool connected;
        bool asked;
        bool available;
    } cases[] = {
        {"one LAN address", {Address(192, 168, 1, 5)}, false, false, true},
        {"loopback then LAN: the last counts", {loopback, Address(10, 0, 0, 7)}, false, false, true},
        {"LAN then loopback, connected", {Address(10, 0, 0, 7), loopback}, true, true, true},
        {"LAN then loopback, not connected", {Address(10, 0, 0, 7), loopback}, false, true, false},
        {"loopback only, not connected", {loopback}, false, true, false},
        {"other loopback address", {Address(127, 0, 1, 1)}, false, false, true},
        {"resolution failed", {}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        bool available = IsNetworkAvailableFor(c.addresses, [&] {
            ++asked;
            return c.connected;
        });
        EXPECT_EQ(available, c.available);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
    }
}

}  // namespace
}  // namespace tolvane
