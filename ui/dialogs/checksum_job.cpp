#include "ui/dialogs/checksum_job.h"

namespace tolvane::ui {

ChecksumJob::ChecksumJob(std::string input, std::string target, QObject* parent)
    : QObject(parent), target_(std::move(target)) {
    connect(&poll_, &QTimer::timeout, this, [this] { emit Progress(done_.load(), total_.load()); });
    poll_.start(kProgressMs);
    worker_ = std::thread([this, input = std::move(input)] {
        ChecksumCheck check = CheckFileChecksum(input, target_, [this](int64_t done, int64_t total) {
            done_.store(done);
            total_.store(total);
            return !cancel_.load();
        });
        // Posted to this object: dropped unread if the job goes first (it joins this thread
        // before it does).
        QMetaObject::invokeMethod(
            this,
            [this, check] {
                poll_.stop();
                finished_ = true;
                emit Finished(check);
            },
            Qt::QueuedConnection);
    });
}

ChecksumJob::~ChecksumJob() {
    cancel_.store(true);
    if (worker_.joinable()) worker_.join();
}

}  // namespace tolvane::ui
