// The second try of a host run: made only when the host did not do what it was told, reported with both.
#include "tests/host/HostTries.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ferrox::test;

TEST(HostTries, ACommandThatFailsOnceIsRunAgainAndItsOutputHoldsBothTries) {
    ScratchDir dir;
    const std::string mark = dir.file("tried");
    // Fails on its first run (leaving the mark), succeeds on the next.
    const std::vector<std::string> flaky = {"/bin/sh", "-c",
                                            "if [ -e " + mark + " ]; then echo done; else touch " + mark +
                                                "; echo hung; exit 124; fi"};
    int cleared = 0;
    const CommandResult r = runHostCommand(
        flaky, [](const CommandResult& c) { return c.exitCode == 0; }, [&] { ++cleared; });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(cleared, 1);
    EXPECT_NE(r.output.find("--- try 1 (exit 124)\nhung\n--- try 2 (exit 0)\ndone\n"), std::string::npos)
        << r.output;

    // A command that does its work the first time runs once, and its output is its own.
    const CommandResult once =
        runHostCommand({"/bin/echo", "fine"}, [](const CommandResult&) { return true; });
    EXPECT_EQ(once.output, "fine\n");
}

TEST(HostTries, ASessionIsTriedOnceMoreOnlyWhenTheHostFailedAndTwoFailuresFailTheTest) {
    int tries = 0;
    tryHostTwice([&] { return ++tries == 1 ? std::string("no window") : std::string(); });
    EXPECT_EQ(tries, 2);

    tries = 0;
    EXPECT_NONFATAL_FAILURE(tryHostTwice([&] { return "no save " + std::to_string(++tries); }),
                            "try 1: no save 1\ntry 2: no save 2");
    EXPECT_EQ(tries, 2);

    // A wrong result fails where it is found, and the try ends as one the host did: no second try.
    tries = 0;
    EXPECT_NONFATAL_FAILURE(tryHostTwice([&] {
                                ++tries;
                                ADD_FAILURE() << "echo in the wrong place";
                                return std::string();
                            }),
                            "echo in the wrong place");
    EXPECT_EQ(tries, 1);
}

} // namespace
