// SPDX-License-Identifier: MIT
// The key wait on POSIX systems: one key press at the controlling terminal,
// read in raw mode, and echoed when it is a character.
//
// The caught signals (caught_signals.cpp) are blocked before the raw mode is
// entered and come in only while the wait sleeps; the wait then acts on
// them, knowing the terminal's mode. The raw mode is entered over the
// settings that it replaces and restored to them on every way out.
#include "caught_signals.hpp"
#include "deadline.hpp"
#include "key_bytes.hpp"
#include "platform.hpp"
#include "posix_calls.hpp"
#include "raw_mode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

namespace {

using namespace std::chrono_literals;
using deadline::Deadline;
using deadline::now;
using posix::retrying;

// The rest of a key (a character whose bytes come apart, an escape
// sequence, keys typed or pasted together) is waited for this long after
// the byte before, and all of it for at most the follow-up limit.
constexpr std::chrono::nanoseconds escape_timeout = 100ms;
constexpr std::chrono::nanoseconds follow_up_limit = 1s;

// The controlling terminal: /dev/tty, opened by the wait; or else the
// standard descriptors that are the terminal, the key read from one open
// for reading and echoed to one open for writing (none: no echo).
struct Terminal {
    int input = -1;
    int output = -1;
    bool opened = false;
};

Terminal open_terminal()
{
    const int terminal =
        retrying([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (terminal >= 0) {
        return {terminal, terminal, true};
    }
    Terminal borrowed;
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const int access = ::fcntl(standard, F_GETFL) & O_ACCMODE;
        if (retrying([&] { return ::tcgetpgrp(standard); }) < 0) {
            continue;
        }
        if (access == O_RDWR) {
            return {standard, standard, false};
        }
        if (access == O_RDONLY && borrowed.input < 0) {
            borrowed.input = standard;
        } else if (access == O_WRONLY && borrowed.output < 0) {
            borrowed.output = standard;
        }
    }
    return borrowed;
}

// Where the process group stands at the terminal: its foreground process
// group, a background one, or no longer of the terminal's session. Where
// the terminal cannot tell, the next call of the terminal's tells (a
// hung-up terminal's read ends at once).
enum class Group { foreground, background, gone };

Group group_at(int terminal)
{
    const pid_t foreground = retrying([&] { return ::tcgetpgrp(terminal); });
    if (foreground >= 0) {
        return foreground == ::getpgrp() ? Group::foreground : Group::background;
    }
    return errno == ENOTTY ? Group::gone : Group::foreground;
}

// Bytes read from the terminal.
struct Keys {
    std::array<unsigned char, 64> bytes{};
    std::size_t size = 0;
};

// How a sleep or a read ended: the terminal is ready, or bytes came; the
// deadline passed; or the wait is over.
enum class Woke { ready, time_up, over };

class KeyWait {
  public:
    explicit KeyWait(Terminal terminal) : terminal_(terminal) {}

    void run()
    {
        signals_.catch_and_block();
        read_key();
        restore();
        signals_.release();
    }

  private:
    // The key, the rest of a UTF-8 character whose bytes come apart, the
    // echo, then whatever comes with the key.
    void read_key()
    {
        Keys keys;
        if (take_within(std::nullopt, keys) != Woke::ready) {
            return;
        }
        auto next_byte_by = now() + escape_timeout;
        const auto follow_ups_end = now() + follow_up_limit;
        while (key_bytes::may_become_character(keys.bytes.data(), keys.size)) {
            const Woke woke = take_within(next_byte_by, keys);
            if (woke == Woke::over) {
                return;
            }
            if (woke == Woke::time_up) {
                break;
            }
            next_byte_by = now() + escape_timeout;
        }

        const key_bytes::FirstKey key =
            key_bytes::first_key(keys.bytes.data(), keys.size, key_bytes::build_charset);
        if (key.echoed && !echo(std::span(keys.bytes).first(key.length))) {
            return;
        }
        // So that none of it is left for whatever reads the terminal next:
        // after an escape sequence's start or more bytes than the key's,
        // what comes within the escape timeout of the byte before; else only
        // what is there.
        if (!key_bytes::more_may_follow(keys.bytes.data(), keys.size, key)) {
            next_byte_by = now();
        }
        for (;;) {
            Keys rest;
            if (take_within(std::min(next_byte_by, follow_ups_end), rest) != Woke::ready) {
                return;
            }
            next_byte_by = now() + escape_timeout;
        }
    }

    // Reads what the terminal brings before the deadline into the room
    // left in `keys`.
    Woke take_within(const Deadline& deadline, Keys& keys)
    {
        const std::span<unsigned char> room = std::span(keys.bytes).subspan(keys.size);
        if (room.empty()) {
            return Woke::time_up;
        }
        for (;;) {
            const Woke woke = sleep(false, deadline);
            if (woke != Woke::ready) {
                return woke;
            }
            // A read in raw mode returns at once: with nothing when another
            // reader took the bytes since the terminal was found ready, or
            // when the terminal has hung up.
            const ssize_t count =
                retrying([&] { return ::read(terminal_.input, room.data(), room.size()); });
            if (count > 0) {
                keys.size += static_cast<std::size_t>(count);
                return Woke::ready;
            }
            if (count == 0 ? hung_up_ : !posix::not_ready()) {
                return Woke::over;
            }
        }
    }

    // Echoes the key; a terminal that takes no output now is waited for,
    // with the signals let in. False when the wait is over; a failed echo
    // is given up.
    bool echo(std::span<const unsigned char> key)
    {
        while (terminal_.output >= 0 && !key.empty()) {
            // A standard descriptor blocks: written only once it takes output.
            if (!terminal_.opened && sleep(true, std::nullopt) != Woke::ready) {
                return false;
            }
            const ssize_t count =
                retrying([&] { return ::write(terminal_.output, key.data(), key.size()); });
            if (count > 0) {
                key = key.subspan(static_cast<std::size_t>(count));
            } else if (count == 0 || !posix::not_ready()) {
                return true;
            } else if (sleep(true, std::nullopt) == Woke::over) {
                return false;
            }
        }
        return true;
    }

    // Sleeps until the terminal can be read, or written with `for_output`,
    // or the deadline has passed. The caught signals come in only here and
    // are acted on here, and here the raw mode is entered wherever it is not
    // in force, or may not be after a continuation.
    Woke sleep(bool for_output, const Deadline& deadline)
    {
        for (;;) {
            const PendingSignals pending = signals_.take();
            if (pending.terminating != 0) {
                restore();
                CaughtSignals::end_by(pending.terminating);
            }
            if (pending.stopping != 0) {
                (void)stop(pending.stopping, false);
                continue;
            }
            if (pending.continued || !raw_mode_) {
                // Its settings are not for a group in the background to set.
                const Group group = group_at(terminal_.input);
                if (group == Group::background && stop_in_background(SIGTTOU)) {
                    continue;
                }
                if (group != Group::foreground || !enter_raw_mode()) {
                    return Woke::over;
                }
            }
            const int descriptor = for_output ? terminal_.output : terminal_.input;
            pollfd watched{descriptor, static_cast<short>(for_output ? POLLOUT : POLLIN), 0};
            timespec left{};
            if (deadline) {
                left = deadline::left(*deadline, now());
            }
            const int count = signals_.sleep(watched, deadline ? &left : nullptr);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return count == 0 ? Woke::time_up : Woke::over;
            }
            hung_up_ = (watched.revents & (POLLHUP | POLLERR)) != 0;
            // Input while in the background is for the foreground process
            // group; a terminal that is no longer of the session has none.
            const Group group = for_output ? Group::foreground : group_at(terminal_.input);
            if (group == Group::foreground) {
                return Woke::ready;
            }
            if (group == Group::gone || !stop_in_background(SIGTTIN)) {
                return Woke::over;
            }
        }
    }

    // Stops the whole group as the terminal's driver stops a background
    // group that sets the terminal's settings (SIGTTOU) or reads it
    // (SIGTTIN), where it would. False when it would not, or when the stop
    // was discarded (an orphaned group) and the group is still in the
    // background.
    bool stop_in_background(int stop_signal)
    {
        return signals_.stop_would_come(stop_signal) &&
               (stop(stop_signal, true) || group_at(terminal_.input) == Group::foreground);
    }

    // Stops with the settings restored; whether a continuation (or a
    // terminating signal, taken next) came.
    bool stop(int stop_signal, bool whole_group)
    {
        restore();
        return signals_.stop_by(stop_signal, whole_group);
    }

    // Enters the raw mode over the settings that it replaces, unless the
    // terminal holds it since this wait entered it. False when the
    // terminal cannot be set.
    bool enter_raw_mode()
    {
        termios settings{};
        if (retrying([&] { return ::tcgetattr(terminal_.input, &settings); }) != 0) {
            return false;
        }
        if (raw_mode_ && raw_mode::holds(settings)) {
            return true;
        }
        before_ = settings;
        const termios raw = raw_mode::entered(settings);
        raw_mode_ = retrying([&] { return ::tcsetattr(terminal_.input, TCSANOW, &raw); }) == 0;
        return raw_mode_;
    }

    // Restores the fields that the raw mode set, as they were before it,
    // while the terminal still holds the raw mode in them: every other
    // change that someone made meanwhile stays, and when they changed those
    // fields, nothing is restored. Settings that cannot be read are restored
    // whole. The terminal may be in the background, or no longer the
    // controlling one: with SIGTTOU blocked or ignored the call is not
    // stopped.
    void restore()
    {
        if (!raw_mode_) {
            return;
        }
        raw_mode_ = false;
        termios settings{};
        if (retrying([&] { return ::tcgetattr(terminal_.input, &settings); }) != 0) {
            (void)retrying([&] { return ::tcsetattr(terminal_.input, TCSANOW, &before_); });
        } else if (raw_mode::holds(settings)) {
            const termios restored = raw_mode::left(settings, before_);
            (void)retrying([&] { return ::tcsetattr(terminal_.input, TCSANOW, &restored); });
        }
    }

    Terminal terminal_;
    CaughtSignals signals_;
    // Whether the raw mode is in force as this wait entered it, over the
    // settings `before_`.
    bool raw_mode_ = false;
    termios before_{};
    // Whether the last sleep found the terminal hung up.
    bool hung_up_ = false;
};

} // namespace

void wait_for_key()
{
    const Terminal terminal = open_terminal();
    if (terminal.input < 0) {
        return;
    }
    KeyWait(terminal).run();
    if (terminal.opened) {
        ::close(terminal.input);
    }
}

} // namespace console::platform
