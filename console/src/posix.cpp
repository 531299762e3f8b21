// The frame on POSIX systems: standard output and input through their file
// descriptors, and the key wait on the controlling terminal.
#include "platform.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

namespace {

// The terminal and its settings while the key wait has changed them, for
// the signal handlers that put them back.
int waiting_terminal = -1;
termios terminal_settings{};

constexpr std::array restoring_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};
std::array<struct sigaction, restoring_signals.size()> previous_actions{};

extern "C" void restore_terminal_and_die(int signal_number)
{
    // The action was reset to the default on entry, and the signal is
    // blocked while this runs: it takes effect as soon as this returns.
    ::tcsetattr(waiting_terminal, TCSANOW, &terminal_settings);
    (void)::raise(signal_number);
}

void catch_restoring_signals()
{
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_die;
    action.sa_flags = SA_RESETHAND;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
        ::sigaction(restoring_signals[i], nullptr, &previous_actions[i]);
        // A signal that the process was started to ignore stays ignored.
        if (previous_actions[i].sa_handler != SIG_IGN) {
            ::sigaction(restoring_signals[i], &action, nullptr);
        }
    }
}

void release_restoring_signals()
{
    for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
        ::sigaction(restoring_signals[i], &previous_actions[i], nullptr);
    }
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Whether the bytes of one key press form one character that can be shown:
// a printable ASCII or Latin-1 byte, or one whole UTF-8 sequence.
bool is_printable(const unsigned char* key, std::size_t size)
{
    if (size == 1) {
        return (key[0] >= 0x20 && key[0] < 0x7F) || key[0] >= 0xA0;
    }
    std::size_t expected = 0;
    if (key[0] >= 0xC2 && key[0] <= 0xDF) {
        expected = 2;
    } else if (key[0] >= 0xE0 && key[0] <= 0xEF) {
        expected = 3;
    } else if (key[0] >= 0xF0 && key[0] <= 0xF4) {
        expected = 4;
    }
    if (expected != size) {
        return false;
    }
    for (std::size_t i = 1; i < size; ++i) {
        if (!is_continuation(key[i])) {
            return false;
        }
    }
    return true;
}

ssize_t read_retrying(int descriptor, void* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(descriptor, data, size);
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

void write_all(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(descriptor, data, size);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

} // namespace

void write_output(const char* data, std::size_t size) noexcept
{
    // A reader that has gone away must not end the process: the write then
    // fails like any other, and that is ignored.
    static bool broken_pipe_ignored = false;
    if (!broken_pipe_ignored) {
        (void)::signal(SIGPIPE, SIG_IGN);
        broken_pipe_ignored = true;
    }
    write_all(STDOUT_FILENO, data, size);
}

std::size_t read_input(char* data, std::size_t capacity) noexcept
{
    const ssize_t count = read_retrying(STDIN_FILENO, data, capacity);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void wait_for_key() noexcept
{
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        return;
    }
    termios saved{};
    if (::tcgetattr(terminal, &saved) != 0) {
        ::close(terminal);
        return;
    }
    waiting_terminal = terminal;
    terminal_settings = saved;
    catch_restoring_signals();

    // One key at a time, with no echo of the terminal's own; the keys that
    // would stop, interrupt or quit the process are plain keys here.
    termios key_mode = saved;
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    if (::tcsetattr(terminal, TCSANOW, &key_mode) == 0) {
        std::array<unsigned char, 16> key{};
        const ssize_t count = read_retrying(terminal, key.data(), key.size());
        if (count > 0) {
            const auto size = static_cast<std::size_t>(count);
            if (key[0] == 0x1B) {
                // An escape sequence may arrive in pieces: take what follows
                // within a tenth of a second, so that none of it is left for
                // whatever reads the terminal next.
                key_mode.c_cc[VMIN] = 0;
                key_mode.c_cc[VTIME] = 1;
                if (::tcsetattr(terminal, TCSANOW, &key_mode) == 0) {
                    std::array<unsigned char, 64> rest{};
                    while (read_retrying(terminal, rest.data(), rest.size()) > 0) {
                    }
                }
            } else if (is_printable(key.data(), size)) {
                write_all(terminal, reinterpret_cast<const char*>(key.data()), size);
            }
        }
    }
    ::tcsetattr(terminal, TCSANOW, &saved);
    release_restoring_signals();
    waiting_terminal = -1;
    ::close(terminal);
}

} // namespace console::platform
