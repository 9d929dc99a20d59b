/*
 * Real time from the standard library: nowMs() uses steady_clock, which changes to the system time
 * do not move, while unixSeconds() follows system_clock and may jump.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace qv {

std::uint64_t SteadyClock::nowMs() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::sleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t SteadyClock::unixSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace qv
