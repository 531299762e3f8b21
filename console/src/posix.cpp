// The frame on POSIX systems: standard output and input through their file
// descriptors, and the key wait on the controlling terminal.
#include "platform.hpp"
#include "utf8.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

namespace {

// The terminal of the key wait, its settings from before the wait and its
// key mode, for the signal handlers; -1 outside the wait.
volatile std::sig_atomic_t waiting_terminal = -1;
termios settings_before{};
termios key_mode{};

// The signals caught during the wait: those that end the process put the
// settings back first; a stop puts them back too, and a continuation sets
// the key mode again.
constexpr std::array caught_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGCONT};
std::array<struct sigaction, caught_signals.size()> previous_actions{};

extern "C" void restore_terminal_and_end(int signal_number)
{
    // The action was reset to the default on entry, and the signal is
    // blocked while this runs: it takes effect as soon as this returns.
    const int saved_errno = errno;
    if (waiting_terminal >= 0) {
        ::tcsetattr(waiting_terminal, TCSANOW, &settings_before);
    }
    (void)::raise(signal_number);
    errno = saved_errno;
}

extern "C" void restore_terminal_and_stop(int /*signal_number*/);
extern "C" void set_key_mode_again(int /*signal_number*/);

// What a caught signal does while the wait lasts.
struct sigaction action_while_waiting(int signal_number)
{
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    if (signal_number == SIGTSTP) {
        action.sa_handler = restore_terminal_and_stop;
    } else if (signal_number == SIGCONT) {
        action.sa_handler = set_key_mode_again;
    } else {
        action.sa_handler = restore_terminal_and_end;
        action.sa_flags = SA_RESETHAND;
    }
    return action;
}

extern "C" void restore_terminal_and_stop(int /*signal_number*/)
{
    const int saved_errno = errno;
    if (waiting_terminal >= 0) {
        ::tcsetattr(waiting_terminal, TCSANOW, &settings_before);
    }
    // Stop the way the signal stops by default; this returns once the
    // process is continued.
    (void)::signal(SIGTSTP, SIG_DFL);
    sigset_t stop{};
    ::sigemptyset(&stop);
    ::sigaddset(&stop, SIGTSTP);
    (void)::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    const struct sigaction action = action_while_waiting(SIGTSTP);
    ::sigaction(SIGTSTP, &action, nullptr);
    errno = saved_errno;
}

extern "C" void set_key_mode_again(int /*signal_number*/)
{
    // Continued in the background, this stops on SIGTTOU until the job is
    // brought to the foreground, and then sets the mode.
    const int saved_errno = errno;
    if (waiting_terminal >= 0) {
        ::tcsetattr(waiting_terminal, TCSANOW, &key_mode);
    }
    errno = saved_errno;
}

sigset_t caught_set()
{
    sigset_t set{};
    ::sigemptyset(&set);
    for (const int signal_number : caught_signals) {
        ::sigaddset(&set, signal_number);
    }
    return set;
}

void catch_signals()
{
    for (std::size_t i = 0; i < caught_signals.size(); ++i) {
        const int signal_number = caught_signals[i];
        ::sigaction(signal_number, nullptr, &previous_actions[i]);
        // A signal that the process was started to ignore stays ignored.
        if (previous_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        const struct sigaction action = action_while_waiting(signal_number);
        ::sigaction(signal_number, &action, nullptr);
    }
}

void release_signals()
{
    for (std::size_t i = 0; i < caught_signals.size(); ++i) {
        ::sigaction(caught_signals[i], &previous_actions[i], nullptr);
    }
}

// How many of the bytes read belong to the first key: one byte, or one whole
// UTF-8 character.
std::size_t first_key_length(const unsigned char* keys, std::size_t size)
{
    const std::size_t length = utf8::sequence_length(keys[0]);
    if (length == 0 || length > size) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!utf8::is_continuation(keys[i])) {
            return 1;
        }
    }
    return length;
}

// Whether a key has a character to show: a printable ASCII or Latin-1
// byte, or a whole UTF-8 character.
bool is_printable(const unsigned char* key, std::size_t size)
{
    if (size > 1) {
        return true;
    }
    return (key[0] >= 0x20 && key[0] < 0x7F) || key[0] >= 0xA0;
}

// Waits until the descriptor is ready for `events`; false when it never will be.
bool wait_until_ready(int descriptor, short events)
{
    pollfd ready{descriptor, events, 0};
    for (;;) {
        if (::poll(&ready, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

ssize_t read_retrying(int descriptor, void* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(descriptor, data, size);
        if (count >= 0) {
            return count;
        }
        // A descriptor handed over in non-blocking mode has simply nothing
        // yet: wait for it.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(descriptor, POLLIN)) {
            continue;
        }
        if (errno != EINTR) {
            return count;
        }
    }
}

void write_all(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(descriptor, data, size);
        if (count < 0) {
            if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                                   wait_until_ready(descriptor, POLLOUT))) {
                continue;
            }
            return;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

void write_output(const char* data, std::size_t size)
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

// Sets the terminal's settings; a signal that comes meanwhile does not stop
// that from happening.
bool set_settings(int terminal, const termios& settings)
{
    for (;;) {
        if (::tcsetattr(terminal, TCSANOW, &settings) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Takes whatever else arrives within a tenth of a second: the rest of an
// escape sequence, or of keys typed or pasted together, so that none of it
// is left for whatever reads the terminal next.
void take_what_follows(int terminal)
{
    termios draining = key_mode;
    draining.c_cc[VMIN] = 0;
    draining.c_cc[VTIME] = 1;
    if (!set_settings(terminal, draining)) {
        return;
    }
    std::array<unsigned char, 64> rest{};
    while (read_retrying(terminal, rest.data(), rest.size()) > 0) {
    }
}

void read_one_key(int terminal)
{
    std::array<unsigned char, 16> keys{};
    const ssize_t count = read_retrying(terminal, keys.data(), keys.size());
    if (count <= 0) {
        return;
    }
    const auto size = static_cast<std::size_t>(count);
    const std::size_t length = first_key_length(keys.data(), size);
    if (keys[0] != 0x1B && is_printable(keys.data(), length)) {
        write_all(terminal, reinterpret_cast<const char*>(keys.data()), length);
    }
    if (keys[0] == 0x1B || size > length) {
        take_what_follows(terminal);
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

void wait_for_key()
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

    // One key at a time, with no echo of the terminal's own; the keys that
    // would stop, interrupt or quit the process are plain keys here.
    termios keys = saved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;

    // The handlers see the settings only once they are whole, and never
    // after the terminal has been given back.
    const sigset_t caught = caught_set();
    sigset_t mask_before{};
    ::sigprocmask(SIG_BLOCK, &caught, &mask_before);
    settings_before = saved;
    key_mode = keys;
    waiting_terminal = terminal;
    catch_signals();
    ::sigprocmask(SIG_SETMASK, &mask_before, nullptr);

    if (set_settings(terminal, key_mode)) {
        read_one_key(terminal);
    }

    ::sigprocmask(SIG_BLOCK, &caught, nullptr);
    waiting_terminal = -1;
    set_settings(terminal, saved);
    release_signals();
    ::sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    ::close(terminal);
}

} // namespace console::platform
