/*
 * Reads the monotonic clock and hands callers one shared instance, made on first use.
 */
#include "filesafe/Clock.h"

namespace filesafe {

Clock::~Clock() = default;

std::chrono::steady_clock::time_point Clock::now()
{
    return std::chrono::steady_clock::now();
}

std::shared_ptr<Clock> systemClock()
{
    static const auto clock = std::make_shared<Clock>();
    return clock;
}

} // namespace filesafe
