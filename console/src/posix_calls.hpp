// SPDX-License-Identifier: MIT
// Small helpers over the POSIX calls that the frame makes.
#pragma once

#include <cerrno>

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

// Waits until the descriptor can be read, or written with `for_output`;
// false when it never will be. A descriptor that is hung up or failed
// counts as ready: what reads or writes it next learns why.
inline bool wait_until_ready(int descriptor, bool for_output)
{
    pollfd watched{descriptor, static_cast<short>(for_output ? POLLOUT : POLLIN), 0};
    return retrying([&] { return ::ppoll(&watched, 1, nullptr, nullptr); }) > 0;
}

} // namespace console::platform::posix
