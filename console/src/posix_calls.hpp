// SPDX-License-Identifier: MIT
// Small helpers over the POSIX calls that the frame makes.
#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>

#include <sys/select.h>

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

// Whether the descriptor can be watched with select.
inline bool can_watch(int descriptor) { return descriptor >= 0 && descriptor < FD_SETSIZE; }

// Sleeps until the descriptor can be read, or written with `for_output`, or
// the timeout (none: no timeout) has passed, with the signal mask `mask`
// (none: the mask as it is) while it sleeps: select's count, 0 when the time
// is up, -1 on an error, EINTR included.
inline int sleep_until_ready(int descriptor, bool for_output, const timespec* timeout,
                             const sigset_t* mask)
{
    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(descriptor, &watched);
    return ::pselect(descriptor + 1, for_output ? nullptr : &watched,
                     for_output ? &watched : nullptr, nullptr, timeout, mask);
}

// Waits until the descriptor can be read, or written with `for_output`;
// false when it never will be.
inline bool wait_until_ready(int descriptor, bool for_output)
{
    return can_watch(descriptor) &&
           retrying([&] { return sleep_until_ready(descriptor, for_output, nullptr, nullptr); }) >
               0;
}

} // namespace console::platform::posix
