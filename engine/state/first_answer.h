#pragma once
// The probe's own answer, its headers in and its body still unread, handed on to the transfer that
// keeps its bytes: the first request of a download is also the first of its data.

#include <cstdint>
#include <memory>
#include <mutex>

namespace tolvane {

namespace http {
class Request;
}

struct FirstAnswer {
    std::shared_ptr<http::Request> request;
    // Bytes of the file its body carries, from the first on.
    int64_t bytes = 0;
    // The body is the whole file (the server answered without a range).
    bool whole = false;
};

// Holds an answer between the thread that got it and the one that reads it.
class FirstAnswerSlot {
  public:
    FirstAnswerSlot() = default;
    FirstAnswerSlot(const FirstAnswerSlot&) = delete;
    FirstAnswerSlot& operator=(const FirstAnswerSlot&) = delete;
    ~FirstAnswerSlot() { Drop(); }

    // Replaces (and closes) whatever answer was held.
    void Put(FirstAnswer answer);
    // The answer held, which the caller now owns; empty when none.
    FirstAnswer Take();
    // Closes the answer held, if any: its connection is not kept.
    void Drop();

  private:
    std::mutex mutex_;
    FirstAnswer answer_;
};

}  // namespace tolvane
