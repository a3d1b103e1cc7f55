#pragma once

#include <cstdint>

namespace getdata_timing {

// Benchmarks time DataSource::GetData's wait for the data source's mutex and
// its hold of it, in nanoseconds, reported before the mutex is released.
using LockTimer = void (*)(std::int64_t waitNs, std::int64_t holdNs);
void setLockTimer(LockTimer timer);

} // namespace getdata_timing
