// Waiting for a drive another program holds, on virtual time: when the lock
// is tried, when the notice comes, when the wait gives up, and what ends it early.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/DriveLockWait.h"

namespace qv {
namespace {

// A drive that another program holds until a moment of the clock.
class ScriptedLocker final : public DriveLocker {
public:
    // The clock is kept by reference, so the same clock must drive the wait under test, and it
    // must outlive this object.
    explicit ScriptedLocker(const Clock& clock) : clock_(clock) {}
    DriveLockAttempt tryLock(LockTarget, std::string_view name) override {
        triedAt.push_back(clock_.nowMs());
        names.emplace_back(name);
        DriveLockAttempt attempt;
        // A fixed answer wins over busyUntil, and it never carries a lock, whatever state it
        // names.
        if (answer) {
            attempt.state = *answer;
            return attempt;
        }
        // The comparison is strict: with busyUntil at 1500 a try at 1500 already gets the drive.
        // With busyUntil unset the drive is free from the start, so a drive that stays busy for
        // good is scripted through the fixed answer Busy.
        if (busyUntil && clock_.nowMs() < *busyUntil) {
            attempt.state = DriveLockState::Busy;
            return attempt;
        }
        attempt.state = DriveLockState::Taken;
        attempt.lock = std::make_unique<HeldDriveLock>();
        return attempt;
    }
    std::optional<std::uint64_t> busyUntil;  // never free when unset and busy is wanted
    std::optional<DriveLockState> answer;    // a fixed answer
    std::vector<std::uint64_t> triedAt;
    std::vector<std::string> names;

private:
    const Clock& clock_;
};

// Puts the moment into each event's text, so one comparison of the list checks how many calls
// came, in which order and when.
class RecordingNotice final : public DriveLockWaitNotice {
public:
    explicit RecordingNotice(const Clock& clock) : clock_(clock) {}
    void waiting() override { events.push_back("waiting@" + std::to_string(clock_.nowMs())); }
    void waitOver() override { events.push_back("over@" + std::to_string(clock_.nowMs())); }
    std::vector<std::string> events;

private:
    const Clock& clock_;
};

// The clock is declared before the locker and the notice because members are built in that order
// and both take a reference to it.
class DriveLockWaitTest : public ::testing::Test {
protected:
    DriveLockAttempt wait(const DriveLockWaitPolicy& policy) {
        return waitForDriveLock(locker, clock, LockTarget::Volume, "drive1", policy, &notice);
    }
    VirtualClock clock;
    ScriptedLocker locker{clock};
    RecordingNotice notice{clock};
    // In milliseconds: the pause between tries, the waiting time from which the notice is due, and
    // the time at which the wait gives up.
    const DriveLockWaitPolicy program{100, 1000, 60000};
};

TEST_F(DriveLockWaitTest, AFreeDriveIsTakenAtOnceWithoutNotice) {
    const DriveLockAttempt got = wait(program);
    EXPECT_TRUE(got.taken());
    EXPECT_NE(got.lock, nullptr);
    EXPECT_EQ(locker.triedAt, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(locker.names, (std::vector<std::string>{"drive1"}));
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_TRUE(notice.events.empty());
}

TEST_F(DriveLockWaitTest, AShortWaitTriesEveryRetryAndTellsNothing) {
    // 450 lies between two tries, so the drive that came free then is only noticed at 500. That is
    // still below the 1000 ms of the notice, hence no events, not even an end.
    locker.busyUntil = 450;
    const DriveLockAttempt got = wait(program);
    EXPECT_TRUE(got.taken());
    EXPECT_EQ(locker.triedAt, (std::vector<std::uint64_t>{0, 100, 200, 300, 400, 500}));
    EXPECT_TRUE(notice.events.empty());
}

TEST_F(DriveLockWaitTest, ALongerWaitIsToldOnceAndItsEndToo) {
    // The tries fall on multiples of 100, so a drive free at 2350 is taken at 2400, and the end is
    // told at that moment.
    locker.busyUntil = 2350;
    const DriveLockAttempt got = wait(program);
    EXPECT_TRUE(got.taken());
    EXPECT_EQ(notice.events, (std::vector<std::string>{"waiting@1000", "over@2400"}));
    EXPECT_EQ(locker.triedAt.back(), 2400u);
}

TEST_F(DriveLockWaitTest, GivesUpAfterTheLongTimeWithOneLastAttemptThen) {
    locker.answer = DriveLockState::Busy;
    const DriveLockWaitPolicy policy{300, 1000, 2000};
    const DriveLockAttempt got = wait(policy);
    EXPECT_TRUE(got.busy());
    EXPECT_EQ(got.lock, nullptr);
    // 0, 300, ... 1800, then the last sleep is cut to end at 2000.
    EXPECT_EQ(locker.triedAt, (std::vector<std::uint64_t>{0, 300, 600, 900, 1200, 1500, 1800, 2000}));
    EXPECT_EQ(clock.sleeps().back(), 200u);
    // The notice is due from 1000, but the wait only wakes at its tries. The first one at or after
    // 1000 is 1200, so that is when it is told.
    EXPECT_EQ(notice.events, (std::vector<std::string>{"waiting@1200", "over@2000"}));
    EXPECT_EQ(clock.nowMs(), 2000u);
}

TEST_F(DriveLockWaitTest, OneAttemptPolicyNeverWaits) {
    locker.answer = DriveLockState::Busy;
    // With a give-up time of 0 the first try is also the last, so a busy drive is reported back
    // without a sleep.
    const DriveLockAttempt got = wait(DriveLockWaitPolicy{100, 1000, 0});
    EXPECT_TRUE(got.busy());
    EXPECT_EQ(locker.triedAt.size(), 1u);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_TRUE(notice.events.empty());
}

TEST_F(DriveLockWaitTest, AMissingDriveOrARefusalEndsTheWaitAtOnce) {
    // The clock is shared by the three rounds and only the tries are cleared, so the check after
    // the loop covers the sleeps of every round.
    for (const DriveLockState answer : {DriveLockState::Unknown, DriveLockState::Failed, DriveLockState::Refused}) {
        locker.answer = answer;
        locker.triedAt.clear();
        const DriveLockAttempt got = wait(program);
        EXPECT_EQ(got.state, answer);
        EXPECT_EQ(locker.triedAt.size(), 1u);
    }
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(DriveLockWaitTest, WorksWithoutANotice) {
    locker.busyUntil = 1500;
    const DriveLockAttempt got =
        waitForDriveLock(locker, clock, LockTarget::DevicePath, "emudisk:drive1", program, nullptr);
    EXPECT_TRUE(got.taken());
    EXPECT_EQ(clock.nowMs(), 1500u);
}

}  // namespace
}  // namespace qv
