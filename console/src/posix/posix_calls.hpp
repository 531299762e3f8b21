// SPDX-License-Identifier: MIT
// Small helpers over the POSIX calls that the frame makes.
#pragma once

#include <cerrno>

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

} // namespace console::platform::posix
