// SPDX-License-Identifier: MIT
// The key wait's deadlines: times on the monotonic clock, and what is left
// of one as ppoll takes it.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

namespace console::deadline {

using std::chrono::nanoseconds;

// A time on the monotonic clock, or none (no deadline).
using Deadline = std::optional<nanoseconds>;

// What is left from `now` until `until`, never less than nothing.
constexpr timespec left(nanoseconds until, nanoseconds now)
{
    const nanoseconds rest = std::max(until - now, nanoseconds{0});
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(rest);
    return {static_cast<std::time_t>(seconds.count()), static_cast<long>((rest - seconds).count())};
}

inline nanoseconds now()
{
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return std::chrono::seconds(time.tv_sec) + nanoseconds(time.tv_nsec);
}

} // namespace console::deadline
