#pragma once
// The checksum each download must match: one the user gave for its URL (kept for the run), or
// else one its server announced in the current start. Any thread may ask or tell.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/digest.h"

namespace tolvane {

class ExpectedDigests {
public:
    void Give(const std::string& url, Digest digest) {
        std::lock_guard<std::mutex> lock(mutex_);
        given_[url] = std::move(digest);
    }
    // What the latest answer for url said; nullopt forgets an earlier announcement.
    void Announce(const std::string& url, std::optional<Digest> digest) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (digest) {
            announced_[url] = std::move(*digest);
        } else {
            announced_.erase(url);
        }
    }
    // Whether the user gave one for url (rather than only its server).
    bool Given(const std::string& url) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return given_.count(url) != 0;
    }
    std::optional<Digest> For(const std::string& url) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto given = given_.find(url); given != given_.end()) return given->second;
        if (auto announced = announced_.find(url); announced != announced_.end()) {
            return announced->second;
        }
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Digest> given_;
    std::map<std::string, Digest> announced_;
};

}  // namespace tolvane
