#pragma once
// Time as the program sees it. Every wait the drive protocol mandates goes
// through a Clock, so tests run on a VirtualClock and assert the waits.
#include <cstdint>
#include <vector>

namespace qv {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual std::uint64_t nowMs() const = 0;
    // Blocks for the given time (a virtual clock only advances).
    virtual void sleepMs(std::uint32_t ms) = 0;
    // Seconds since the epoch, for seeding and time stamps.
    virtual std::int64_t unixSeconds() const = 0;
};

// Real time: steady clock for waits, system clock for the date.
class SteadyClock final : public Clock {
public:
    std::uint64_t nowMs() const override;
    void sleepMs(std::uint32_t ms) override;
    std::int64_t unixSeconds() const override;
};

// Test time: sleeping advances the clock at once and is recorded.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t unixStart = 1'700'000'000) : unixStart_(unixStart) {}
    std::uint64_t nowMs() const override { return now_; }
    void sleepMs(std::uint32_t ms) override {
        sleeps_.push_back(ms);
        now_ += ms;
    }
    std::int64_t unixSeconds() const override { return unixStart_ + static_cast<std::int64_t>(now_ / 1000); }
    void advance(std::uint64_t ms) { now_ += ms; }
    const std::vector<std::uint32_t>& sleeps() const { return sleeps_; }
    void clearSleeps() { sleeps_.clear(); }

private:
    std::uint64_t now_ = 0;
    std::int64_t unixStart_;
    std::vector<std::uint32_t> sleeps_;
};

}  // namespace qv
