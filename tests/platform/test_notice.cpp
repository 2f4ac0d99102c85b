// Notice services: the recording fake, the stderr form and the installed service.
#include "platform/Notice.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

// Checks that errors shown to the user reach the recorder in order, and that the installed service
// can be swapped and put back.
TEST(Notice, RecordingKeepsCaptionAndTextInOrder) {
    RecordingNotice notices;
    notices.showError("Error...", "first");
    notices.showError("Error...", "second");
    auto entries = notices.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].caption, "Error...");
    EXPECT_EQ(entries[0].text, "first");
    EXPECT_EQ(entries[1].text, "second");
    notices.clear();
    EXPECT_EQ(notices.count(), 0);
}

// The recorder is a local object, so it is uninstalled before it goes out of scope. The count
// staying at 1 shows that the second notice went to stderr alone.
TEST(Notice, InstalledServiceReceivesNoticesAndNullRestoresStderr) {
    RecordingNotice notices;
    setNoticeService(&notices);
    noticeService().showError("Error...", "to the fake");
    setNoticeService(nullptr);
    EXPECT_EQ(notices.count(), 1);

    testing::internal::CaptureStderr();
    noticeService().showError("Error...", "to stderr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error...: to stderr\n");
    EXPECT_EQ(notices.count(), 1);
}

} // namespace
} // namespace ferrox
