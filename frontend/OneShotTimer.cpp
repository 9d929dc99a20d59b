/*
 * Stores an absolute due time when enabled, so polling changes no state.
 */
#include "frontend/OneShotTimer.h"

namespace qv {

void OneShotTimer::enable() {
    if (enabled_) return;
    enabled_ = true;
    dueAtMs_ = clock_.nowMs() + intervalMs_;
}

bool OneShotTimer::expired() const { return enabled_ && clock_.nowMs() >= dueAtMs_; }

std::optional<std::uint64_t> OneShotTimer::dueInMs() const {
    if (!enabled_) return std::nullopt;
    const std::uint64_t now = clock_.nowMs();
    // With dueAtMs_ 6000, 5400 gives 600; the comparison keeps later times from wrapping.
    return now >= dueAtMs_ ? 0 : dueAtMs_ - now;
}

}  // namespace qv
