#pragma once
// A clock that only moves forward, for measuring how long something took:
// the system's steady clock on a real machine, the virtual clock on a
// simulated one, so that a simulated run measures what it simulates and
// measures the same every time.

#include <chrono>
#include <cstdint>

namespace qx::platform {

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Microseconds since a fixed moment of this clock's own choosing; never
    // less than an earlier reading.
    virtual std::uint64_t NowMicroseconds() = 0;
};

// The system's monotonic clock (CLOCK_MONOTONIC on Linux, the performance
// counter on Windows): wall-clock changes do not move it.
class SteadyClock final : public MonotonicClock {
public:
    std::uint64_t NowMicroseconds() override {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
};

}  // namespace qx::platform
