#pragma once
// One Verify Checksum read, away from the GUI thread: the file is hashed on a thread of its own
// while the window goes on; progress is polled from the GUI thread, Cancel stops the read within
// a block, and the result comes back on the GUI thread. Destroying the job cancels and waits.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "intake/checksum_input.h"

namespace tolvane::ui {

class ChecksumJob : public QObject {
    Q_OBJECT
public:
    // Starts reading target against what the user typed (see ExpectedChecksum).
    ChecksumJob(std::string input, std::string target, QObject* parent = nullptr);
    ~ChecksumJob() override;

    void Cancel() { cancel_.store(true); }
    bool Running() const { return !finished_; }
    const std::string& Target() const { return target_; }

    static constexpr int kProgressMs = 100;

signals:
    // Bytes read so far and the file's size, every kProgressMs while it reads.
    void Progress(qint64 done, qint64 total);
    // Once, on the GUI thread; a cancelled read ends with check.cancelled set.
    void Finished(const tolvane::ChecksumCheck& check);

private:
    std::string target_;
    std::atomic<bool> cancel_{false};
    std::atomic<int64_t> done_{0};
    std::atomic<int64_t> total_{0};
    bool finished_ = false;
    QTimer poll_;
    std::thread worker_;
};

}  // namespace tolvane::ui
