// SPDX-License-Identifier: MIT
// The frame on POSIX systems: standard output and input through their file
// descriptors. The key wait is in key_wait.cpp.
#include "platform.hpp"
#include "posix_calls.hpp"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace console::platform {

namespace {

using posix::retrying;

// Whether a descriptor handed over in non-blocking mode that has nothing
// yet (or takes nothing yet) is ready once waited for; false when it never
// will be. One that is hung up or failed counts as ready: what reads or
// writes it next learns why.
bool ready_once_waited_for(int descriptor, bool for_output)
{
    if (!posix::not_ready()) {
        return false;
    }
    pollfd watched{descriptor, static_cast<short>(for_output ? POLLOUT : POLLIN), 0};
    return retrying([&] { return ::ppoll(&watched, 1, nullptr, nullptr); }) > 0;
}

void write_output(const char* data, std::size_t size)
{
    // A reader that has gone away must not end the process: the write then
    // fails like any other, and that is ignored.
    static bool broken_pipe_ignored = false;
    if (!broken_pipe_ignored) {
        (void)std::signal(SIGPIPE, SIG_IGN);
        broken_pipe_ignored = true;
    }
    while (size > 0) {
        const ssize_t count = retrying([&] { return ::write(STDOUT_FILENO, data, size); });
        if (count < 0 && ready_once_waited_for(STDOUT_FILENO, true)) {
            continue;
        }
        // A write that takes nothing counts as failed, so that it is not
        // tried for ever.
        if (count <= 0) {
            return;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

} // namespace

void write_text(const char* data, std::size_t size) { write_output(data, size); }

void write_typed(const char* data, std::size_t size) { write_output(data, size); }

std::size_t read_input(char* data, std::size_t capacity)
{
    for (;;) {
        const ssize_t count = retrying([&] { return ::read(STDIN_FILENO, data, capacity); });
        if (count < 0 && ready_once_waited_for(STDIN_FILENO, false)) {
            continue;
        }
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

} // namespace console::platform
