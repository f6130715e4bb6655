/*
 * Builds the plan a start works from: parses the URL once, keeps a copy of it without user
 * information, and settles which credentials the requests carry.
 */
#include "engine/state/start_plan.h"

namespace tolvane {

void ChooseCredentials(http::ParsedUrl& url, const std::string& settingsUser,
                       const std::string& settingsPassword) {
    if (!url.userName.empty()) return;
    // A password without a user name is dropped, so it is not offered when the settings name no
    // user or the scheme is FTP.
    url.password.clear();
    const bool web =
        url.serviceType == http::kServiceHttp || url.serviceType == http::kServiceHttps;
    if (!web || settingsUser.empty()) return;
    url.userName = settingsUser;
    url.password = settingsPassword;
}

std::shared_ptr<const StartPlan> MakeStartPlan(const std::string& url, const std::string& target,
                                               const std::string& settingsUser,
                                               const std::string& settingsPassword) {
    auto plan = std::make_shared<StartPlan>();
    plan->queuedUrl = url;
    plan->originUrl = http::WithoutUserInfo(url);
    plan->parsed = http::ParseUrl(url, plan->request);
    if (plan->parsed) ChooseCredentials(plan->request, settingsUser, settingsPassword);
    plan->target = target;
    return plan;
}

}  // namespace tolvane
