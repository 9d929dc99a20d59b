#pragma once
// A one-shot timer on the platform clock. The front end polls it from its
// event loop (or sleeps until dueInMs); tests advance a VirtualClock.
// Enabling a timer that already runs does not restart it.
#include <cstdint>
#include <optional>

#include "platform/Clock.h"

namespace qv {

class OneShotTimer {
public:
    OneShotTimer(const Clock& clock, std::uint32_t intervalMs) : clock_(clock), intervalMs_(intervalMs) {}

    void enable();
    void disable() { enabled_ = false; }
    bool enabled() const { return enabled_; }
    // True once the interval has passed since the timer was enabled.
    bool expired() const;
    // Milliseconds left until it expires; nullopt while disabled.
    std::optional<std::uint64_t> dueInMs() const;
    std::uint32_t intervalMs() const { return intervalMs_; }

private:
    const Clock& clock_;
    std::uint32_t intervalMs_;
    bool enabled_ = false;
    std::uint64_t dueAtMs_ = 0;
};

}  // namespace qv
