#pragma once
// The transfers opened through one session or connection, so closing that ends them all.

#include <mutex>
#include <vector>

namespace tolvane::http {

class Transfer;

class TransferGroup {
public:
    // A transfer joining a closed group is aborted at once.
    void Add(Transfer* transfer);
    // Called by a transfer before it goes away; waits while Close is aborting members.
    void Remove(Transfer* transfer);
    // Aborts every member; they stay owned by their requests and streams.
    void Close();
    bool Closed() const;

private:
    mutable std::mutex mutex_;
    std::vector<Transfer*> members_;
    bool closed_ = false;
};

}  // namespace tolvane::http
