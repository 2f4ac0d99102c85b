// Keeps effect_tests off the user's settings file and off stderr: an in-memory store and a recording notice.
#include "platform/Notice.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

namespace ferrox::test {
namespace {

class PlatformFakes : public ::testing::Environment {
public:
    void SetUp() override {
        setSettingsStore(&store);
        setNoticeService(&notices);
    }
    void TearDown() override {
        setSettingsStore(nullptr);
        setNoticeService(nullptr);
    }

private:
    MemorySettingsStore store;
    RecordingNotice notices;
};

const ::testing::Environment* const kPlatformFakes = ::testing::AddGlobalTestEnvironment(new PlatformFakes);

} // namespace
} // namespace ferrox::test
