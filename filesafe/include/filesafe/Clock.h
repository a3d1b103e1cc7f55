#pragma once
// The time that decides when written data are made durable: the system's
// steady clock by default; a test sets its own to make that decision repeatable.

#include <chrono>
#include <memory>

namespace filesafe {

class Clock {
public:
    virtual ~Clock();
    virtual std::chrono::steady_clock::time_point now();
};

// The system's clock, shared by every writer that is given none.
std::shared_ptr<Clock> systemClock();

} // namespace filesafe
