#pragma once
// A string read and written from several threads; every access copies under a lock.

#include <mutex>
#include <string>

namespace tolvane {

class GuardedString {
public:
    GuardedString() = default;
    explicit GuardedString(std::string value) : value_(std::move(value)) {}
    GuardedString(const GuardedString&) = delete;
    GuardedString& operator=(const GuardedString&) = delete;

    std::string Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void Set(const std::string& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = value;
    }
    // Keeps the first value given since the last Set: the first cause of a failure is the one
    // worth telling.
    void SetIfEmpty(const std::string& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (value_.empty()) value_ = value;
    }

private:
    mutable std::mutex mutex_;
    std::string value_;
};

}  // namespace tolvane
