/*
 * Fills the gaps in a caller's options from the settings, and lets one process-wide atomic replace
 * the receive time-out, even one the caller has set.
 */
#include "platform/http/client_options.h"

#include <atomic>

#include "platform/settings.h"

namespace tolvane::http {
namespace {

// A negative value means no override, so an override of 0 still takes effect.
std::atomic<long> receiveTimeoutOverride{-1};

}  // namespace

void SetReceiveTimeoutForTesting(std::optional<long> timeoutMs) {
    receiveTimeoutOverride.store(timeoutMs ? *timeoutMs : -1);
}

ClientOptions EffectiveOptions(ClientOptions options) {
    long override = receiveTimeoutOverride.load();
    if (override >= 0) options.receiveTimeoutMs = override;
    if (options.caFile.empty()) options.caFile = CaFileSetting();
    if (options.userAgent.empty()) options.userAgent = UserAgentSetting();
    return options;
}

}  // namespace tolvane::http
