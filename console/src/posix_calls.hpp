// SPDX-License-Identifier: MIT
// Small helpers over the POSIX calls that the frame makes.
#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>

namespace console::platform::posix {

// Makes a call again while a signal interrupts it.
template <typename Call> auto retrying(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

// Whether the call that just failed found a non-blocking descriptor not ready.
inline bool not_ready() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// What ppoll watches a descriptor for: to be read, or written with `for_output`.
inline pollfd watched_for(int descriptor, bool for_output)
{
    return {descriptor, static_cast<short>(for_output ? POLLOUT : POLLIN), 0};
}

// Sleeps until the descriptor can be read, or written with `for_output`, or
// the timeout (none: no timeout) has passed, with the signal mask `mask`
// (none: the mask as it is) while it sleeps: ppoll's count, 0 when the time
// is up, -1 on an error, EINTR included. A descriptor that is hung up or
// failed counts as ready: what reads or writes it next learns why.
inline int sleep_until_ready(int descriptor, bool for_output, const timespec* timeout,
                             const sigset_t* mask)
{
    pollfd watched = watched_for(descriptor, for_output);
    return ::ppoll(&watched, 1, timeout, mask);
}

// Waits until the descriptor can be read, or written with `for_output`;
// false when it never will be.
inline bool wait_until_ready(int descriptor, bool for_output)
{
    return retrying([&] { return sleep_until_ready(descriptor, for_output, nullptr, nullptr); }) >
           0;
}

} // namespace console::platform::posix
