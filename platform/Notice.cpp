// Notice services: the stderr form, the recording form and the process-wide installed service.
#include "platform/Notice.h"

#include <atomic>
#include <cstdio>

namespace ferrox {

namespace {
// Null means that nothing is installed and noticeService answers with its fallback; the pointer
// does not own the service.
std::atomic<NoticeService*> installedService{nullptr};
}

void StderrNotice::showError(const char* caption, const char* text) {
    // Passing null to %s is undefined, so a null caption or text prints as an empty one.
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

void RecordingNotice::showError(const char* caption, const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Entry holds strings, so the record does not depend on the caller's buffers.
    entries_.push_back({caption ? caption : "", text ? text : ""});
}

std::vector<RecordingNotice::Entry> RecordingNotice::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

int RecordingNotice::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(entries_.size());
}

void RecordingNotice::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

void setNoticeService(NoticeService* service) {
    installedService.store(service, std::memory_order_release);
}

NoticeService& noticeService() {
    static StderrNotice fallback;
    // Acquire pairs with the release in setNoticeService: a thread that sees the pointer also sees
    // what was written to the service before it was installed.
    NoticeService* service = installedService.load(std::memory_order_acquire);
    return service ? *service : fallback;
}

} // namespace ferrox
