// SPDX-License-Identifier: MIT
// Times on the monotonic clock, for the key wait's deadlines: pure
// functions of the times, and the Deadline that reads the clock.
#pragma once

#include <ctime>

namespace console::deadline {

inline constexpr long nanoseconds_per_second = 1'000'000'000;

// The time `nanoseconds` (at most a second) after `time`.
constexpr timespec later_by(timespec time, long nanoseconds)
{
    time.tv_nsec += nanoseconds;
    time.tv_sec += time.tv_nsec / nanoseconds_per_second;
    time.tv_nsec %= nanoseconds_per_second;
    return time;
}

constexpr bool earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// What is left from `now` until `until`, never less than nothing.
constexpr timespec left(const timespec& until, const timespec& now)
{
    if (!earlier(now, until)) {
        return {0, 0};
    }
    timespec left{until.tv_sec - now.tv_sec, until.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_nsec += nanoseconds_per_second;
        --left.tv_sec;
    }
    return left;
}

// A time on the monotonic clock, or never.
class Deadline {
  public:
    static Deadline never() { return Deadline{}; }

    static Deadline in(long nanoseconds) { return Deadline{later_by(now(), nanoseconds)}; }

    [[nodiscard]] Deadline earlier_of(const Deadline& other) const
    {
        if (never_ || other.never_) {
            return never_ ? other : *this;
        }
        return earlier(at_, other.at_) ? *this : other;
    }

    // What is left of it, in `left`; none when it is never.
    const timespec* left(timespec& left) const
    {
        if (never_) {
            return nullptr;
        }
        left = deadline::left(at_, now());
        return &left;
    }

  private:
    Deadline() = default;
    explicit Deadline(timespec at) : at_(at), never_(false) {}

    static timespec now()
    {
        timespec time{};
        ::clock_gettime(CLOCK_MONOTONIC, &time);
        return time;
    }

    timespec at_{};
    bool never_ = true;
};

} // namespace console::deadline
