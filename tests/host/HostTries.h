// Host runs that can fail for the host's own reasons (a time-out, no window, no save on a loaded machine) are
// tried once more; a wrong result is never tried again.
#pragma once

#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ferrox::test {

// Runs a host's command. When the host did not do what it was told (`done` answers false: it timed out,
// crashed or left nothing behind), `again` clears what that try left and the command runs once more. The
// result is the last try's; after a second try its output holds both tries, each under a heading, so a
// failure shows what each did.
inline CommandResult runHostCommand(const std::vector<std::string>& argv,
                                    const std::function<bool(const CommandResult&)>& done,
                                    const std::function<void()>& again = {}) {
    CommandResult first = runCommand(argv);
    if (done(first)) return first;
    const std::string name = argv.empty() ? std::string() : argv.back();
    std::fprintf(stderr, "host try 1 of %s did not finish (exit %d); running it once more\n",
                 argv.size() > 2 ? argv[2].c_str() : name.c_str(), first.exitCode);
    if (again) again();
    CommandResult second = runCommand(argv);
    second.output = "--- try 1 (exit " + std::to_string(first.exitCode) + ")\n" + first.output +
                    "--- try 2 (exit " + std::to_string(second.exitCode) + ")\n" + second.output;
    return second;
}

// A whole host session that can fail for the host's own reasons. `attempt` makes one try from a fresh start
// and answers "" when the host did everything it was told, or else what it did not do ("no panel appeared").
// A try the host failed is made once more, and a second failure fails the test with both reasons. Results are
// checked inside `attempt` with gtest's assertions: a wrong one fails at once, and the attempt then answers
// "" (the host did its part), so it is not tried again.
inline void tryHostTwice(const std::function<std::string()>& attempt) {
    const std::string first = attempt();
    if (first.empty() || ::testing::Test::HasFailure()) return;
    std::fprintf(stderr, "host try 1 failed: %s; trying once more\n", first.c_str());
    ::testing::Test::RecordProperty("host_try_1", first);
    const std::string second = attempt();
    if (!second.empty()) ADD_FAILURE() << "the host failed twice.\ntry 1: " << first << "\ntry 2: " << second;
}

} // namespace ferrox::test
