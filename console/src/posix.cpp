// SPDX-License-Identifier: MIT
// The frame on POSIX systems: standard output and input through their file
// descriptors. The key wait is in key_wait.cpp.
#include "platform.hpp"
#include "posix_calls.hpp"

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace console::platform {

namespace {

ssize_t read_retrying(int descriptor, void* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = posix::retrying([&] { return ::read(descriptor, data, size); });
        // A descriptor handed over in non-blocking mode has simply nothing
        // yet: wait for it.
        if (count < 0 && posix::not_ready() && posix::wait_until_ready(descriptor, false)) {
            continue;
        }
        return count;
    }
}

void write_output(const char* data, std::size_t size)
{
    // A reader that has gone away must not end the process: the write then
    // fails like any other, and that is ignored.
    static bool broken_pipe_ignored = false;
    if (!broken_pipe_ignored) {
        struct sigaction ignore {};
        ::sigemptyset(&ignore.sa_mask);
        ignore.sa_handler = SIG_IGN;
        (void)::sigaction(SIGPIPE, &ignore, nullptr);
        broken_pipe_ignored = true;
    }
    while (size > 0) {
        const ssize_t count = posix::retrying([&] { return ::write(STDOUT_FILENO, data, size); });
        if (count < 0 && posix::not_ready() && posix::wait_until_ready(STDOUT_FILENO, true)) {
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
    const ssize_t count = read_retrying(STDIN_FILENO, data, capacity);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

} // namespace console::platform
