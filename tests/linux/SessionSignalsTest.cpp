// Session-end signals reach the registered handler on the loop's side.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/linux/SessionSignals.h"

namespace qv::linuxsig {
namespace {

TEST(SessionSignals, TermAndHupReachTheHandlerAndTheOldDispositionReturns) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    {
        std::vector<int> received;
        SessionSignals signals([&](int number) { received.push_back(number); });
        ASSERT_TRUE(signals.active());
        EXPECT_GE(signals.fd(), 0);
        EXPECT_EQ(signals.dispatch(), 0);

        SessionSignals second([](int) {});
        EXPECT_FALSE(second.active());

        // Ctrl+C and Ctrl+\ from a terminal end the program like a session end.
        const std::vector<int> sent{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
        for (int number : sent) raise(number);
        EXPECT_EQ(signals.dispatch(), 4);
        EXPECT_EQ(received, sent);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    sigaction(SIGQUIT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace qv::linuxsig
