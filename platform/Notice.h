// User-facing error notices ("Error..." message boxes) behind a small interface, with a stderr and a
// recording form.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ferrox {

class NoticeService {
public:
    virtual ~NoticeService() = default;
    // Editor or construction thread (never the audio thread); never waits for the user: a notice the user
    // must dismiss stays on screen while the caller goes on.
    virtual void showError(const char* caption, const char* text) = 0;
};

// Writes "caption: text" as one line to standard error; serves until the editor kit installs its window
// version.
class StderrNotice : public NoticeService {
public:
    void showError(const char* caption, const char* text) override;
};

// Keeps every notice it is given, for tests. Thread-safe.
class RecordingNotice : public NoticeService {
public:
    struct Entry {
        std::string caption;
        std::string text;
    };
    void showError(const char* caption, const char* text) override;
    std::vector<Entry> entries() const;
    int count() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Any thread; never blocks. Installs the service every later notice goes to; null restores the stderr one.
// The caller keeps the service alive while it is installed.
void setNoticeService(NoticeService* service);
// Any thread; never blocks. The installed service, or the process's StderrNotice when none is installed.
NoticeService& noticeService();

} // namespace ferrox
