// Milliseconds since a point in time, for tests of time-outs.
#pragma once

#include <chrono>
#include <cstdint>

namespace veltro::test {

using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace veltro::test
