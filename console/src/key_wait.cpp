// SPDX-License-Identifier: MIT
// The key wait on POSIX systems: one key press at the controlling terminal,
// read in raw mode, and echoed when it is a character.
//
// The caught signals (caught_signals.cpp) come in only while the wait
// sleeps, and the wait then acts on them, knowing the terminal's mode: the
// raw mode is entered over the settings it replaces and restored to them on
// every way out.
#include "caught_signals.hpp"
#include "deadline.hpp"
#include "key_bytes.hpp"
#include "platform.hpp"
#include "posix_calls.hpp"
#include "raw_mode.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <span>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

namespace {

using deadline::Deadline;
using posix::retrying;

// Whose the terminal is: the process group's own, another group's, or
// nobody's any more (hung up, or no terminal at all).
enum class Holder { us, others, nobody };

Holder holder_of(int terminal)
{
    const pid_t group = retrying([&] { return ::tcgetpgrp(terminal); });
    if (group < 0) {
        return Holder::nobody;
    }
    return group == ::getpgrp() ? Holder::us : Holder::others;
}

// --- the raw mode ---------------------------------------------------------------

class RawMode {
  public:
    explicit RawMode(int terminal) : terminal_(terminal) {}

    // Enters the raw mode, unless the terminal holds it since this one
    // entered it, taking the settings that it replaces as the ones to
    // restore. A terminal that is another group's is left alone: the result
    // is then `others`, and `nobody` when the terminal cannot be set.
    Holder enter()
    {
        const Holder holder = holder_of(terminal_);
        if (holder != Holder::us) {
            return holder;
        }
        termios settings{};
        if (retrying([&] { return ::tcgetattr(terminal_, &settings); }) != 0) {
            return Holder::nobody;
        }
        if (in_force_ && raw_mode::holds(settings)) {
            return Holder::us;
        }
        before_ = settings;
        const termios raw = raw_mode::entered(settings);
        if (retrying([&] { return ::tcsetattr(terminal_, TCSANOW, &raw); }) != 0) {
            return Holder::nobody;
        }
        in_force_ = true;
        return Holder::us;
    }

    // Restores the fields that the raw mode set, as they were before it,
    // while the terminal still holds the raw mode in them; every other
    // change that someone made meanwhile stays, and when they changed those
    // fields, nothing is restored. Settings that cannot be read are restored
    // whole. The terminal may be in the background, or no longer the
    // controlling one: with SIGTTOU blocked the call is not stopped.
    void restore()
    {
        if (!in_force_) {
            return;
        }
        in_force_ = false;
        termios settings{};
        if (retrying([&] { return ::tcgetattr(terminal_, &settings); }) != 0) {
            (void)retrying([&] { return ::tcsetattr(terminal_, TCSANOW, &before_); });
        } else if (raw_mode::holds(settings)) {
            const termios restored = raw_mode::left(settings, before_);
            (void)retrying([&] { return ::tcsetattr(terminal_, TCSANOW, &restored); });
        }
    }

  private:
    int terminal_;
    termios before_{};
    bool in_force_ = false;
};

// The rest of a character, and the keys that come with a key (an escape
// sequence, keys typed or pasted together), are waited for this long after
// the byte before; the keys that come with it, at most the second long.
constexpr long byte_gap = 100'000'000;
constexpr long follow_up_limit = 1'000'000'000;

// --- the wait -------------------------------------------------------------------

// The terminal that the wait reads: its own descriptor, or a standard one
// that it borrows, which stays open and in blocking mode.
struct Terminal {
    int descriptor;
    bool borrowed;
};

// Bytes read from the terminal.
struct Keys {
    std::array<unsigned char, 64> bytes{};
    std::size_t size = 0;

    [[nodiscard]] std::span<unsigned char> room() { return std::span(bytes).subspan(size); }
};

// How a sleep or a read ended: the terminal is ready, or bytes came; the
// deadline passed; or the wait is over.
enum class Result { ready, time_up, over };

// Sleeps on the terminal: the one place where the caught signals come in,
// and where they are acted on knowing the terminal's mode.
class TerminalSleep {
  public:
    explicit TerminalSleep(int terminal) : terminal_(terminal), mode_(terminal) {}

    void begin() { signals_.install(); }

    void end()
    {
        mode_.restore();
        signals_.restore();
    }

    // Sleeps until the terminal can be read, or written with `for_output`,
    // or the deadline has passed. The caught signals come in only here and
    // are acted on here, and here the raw mode is entered wherever it is
    // not in force.
    Result sleep(bool for_output, const Deadline& deadline)
    {
        for (;;) {
            // What came while the process was stopped is taken before it
            // sleeps again.
            if (act_on(signals_.take())) {
                continue;
            }
            if (raw_mode_wanted_) {
                const Holder holder = mode_.enter();
                if (holder == Holder::nobody) {
                    return Result::over;
                }
                // Its settings are not for a group in the background to set.
                if (holder == Holder::others) {
                    if (!stop_in_background(SIGTTOU)) {
                        return Result::over;
                    }
                    continue;
                }
                raw_mode_wanted_ = false;
            }
            timespec left{};
            const int count =
                signals_.sleep_until_ready(terminal_, for_output, deadline.left(left));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return Result::over;
            }
            if (count == 0) {
                return Result::time_up;
            }
            if (for_output) {
                return Result::ready;
            }
            // Input while in the background is for the group in the
            // foreground; a terminal that is gone has none.
            switch (holder_of(terminal_)) {
            case Holder::us:
                return Result::ready;
            case Holder::nobody:
                return Result::over;
            case Holder::others:
                if (!stop_in_background(SIGTTIN)) {
                    return Result::over;
                }
            }
        }
    }

  private:
    // An ending signal ends the process, a stop stops it, a continuation has
    // the raw mode entered again; each with the terminal restored first.
    // True when it stopped.
    bool act_on(const Arrivals& arrivals)
    {
        if (arrivals.ending != 0) {
            mode_.restore();
            CaughtSignals::end_by(arrivals.ending);
        }
        if (arrivals.continued) {
            raw_mode_wanted_ = true;
        }
        if (arrivals.stopping == 0) {
            return false;
        }
        (void)stop(arrivals.stopping, false);
        return true;
    }

    // Stops with the terminal restored, and has the raw mode entered again
    // once continued. Returns whether a continuation (or an ending, which is
    // taken next) came.
    bool stop(int stop_signal, bool whole_group)
    {
        mode_.restore();
        const bool goes_on = signals_.stop_by(stop_signal, whole_group);
        raw_mode_wanted_ = true;
        return goes_on;
    }

    // Stops the whole group as the terminal's driver stops a background
    // group that sets its settings (SIGTTOU) or reads (SIGTTIN), where it
    // would. False when it would not, or when the stop was discarded (an
    // orphaned group) and the group has no terminal to wait on.
    bool stop_in_background(int stop_signal)
    {
        if (!signals_.stop_would_come(stop_signal)) {
            return false;
        }
        return stop(stop_signal, true) || holder_of(terminal_) == Holder::us;
    }

    int terminal_;
    CaughtSignals signals_;
    RawMode mode_;
    bool raw_mode_wanted_ = true;
};

// Reads one key press: its bytes, its echo, and what comes with it.
class KeyWait {
  public:
    explicit KeyWait(Terminal terminal) : terminal_(terminal), sleep_(terminal.descriptor) {}

    void run()
    {
        sleep_.begin();
        read_key();
        sleep_.end();
    }

  private:
    // The key, the rest of a UTF-8 character whose bytes come apart, the
    // echo, then whatever comes with the key.
    void read_key()
    {
        Keys keys;
        // Here and after a failed echo, going on would come to the same end:
        // a wait that is over stays over at every sleep (no test can tell).
        if (take_within(Deadline::never(), keys) != Result::ready) {
            return;
        }
        Deadline next_byte_by = Deadline::in(byte_gap);
        const Deadline follow_ups_end = Deadline::in(follow_up_limit);

        while (key_bytes::may_become_character(keys.bytes.data(), keys.size)) {
            const Result result = take_within(next_byte_by, keys);
            if (result == Result::over) {
                return;
            }
            if (result == Result::time_up) {
                break;
            }
            next_byte_by = Deadline::in(byte_gap);
        }

        const key_bytes::FirstKey key =
            key_bytes::first_key(keys.bytes.data(), keys.size, key_bytes::build_charset);
        if (key.echoed && !echo(std::span(keys.bytes).first(key.length))) {
            return;
        }

        // So that none of it is left for whatever reads the terminal next:
        // after an escape sequence's start or more bytes than the key's,
        // what comes within a tenth of a second of the byte before; else
        // only what is there.
        if (!key_bytes::more_may_follow(keys.bytes.data(), keys.size, key)) {
            next_byte_by = Deadline::in(0);
        }
        for (;;) {
            Keys rest;
            if (take_within(next_byte_by.earlier_of(follow_ups_end), rest) != Result::ready) {
                return;
            }
            next_byte_by = Deadline::in(byte_gap);
        }
    }

    // Reads what the terminal brings before the deadline into the room
    // left in `keys`.
    Result take_within(const Deadline& deadline, Keys& keys)
    {
        const std::span<unsigned char> room = keys.room();
        if (room.empty()) {
            return Result::time_up;
        }
        for (;;) {
            const Result woke = sleep_.sleep(false, deadline);
            if (woke != Result::ready) {
                return woke;
            }
            // The raw mode's reads return at once: with nothing, when
            // another reader took the bytes since the terminal was found
            // ready, or when the terminal is gone, which the sleep tells.
            const ssize_t count =
                retrying([&] { return ::read(terminal_.descriptor, room.data(), room.size()); });
            if (count > 0) {
                keys.size += static_cast<std::size_t>(count);
                return Result::ready;
            }
            if (count < 0 && !posix::not_ready()) {
                return Result::over;
            }
        }
    }

    // Echoes the key; a terminal that takes no output now is waited for,
    // with the signals let in. False when the wait is over; a failed echo
    // is given up.
    bool echo(std::span<const unsigned char> key)
    {
        while (!key.empty()) {
            // A borrowed descriptor blocks: written only once it takes output.
            if (terminal_.borrowed && sleep_.sleep(true, Deadline::never()) != Result::ready) {
                return false;
            }
            const ssize_t count =
                retrying([&] { return ::write(terminal_.descriptor, key.data(), key.size()); });
            if (count > 0) {
                key = key.subspan(static_cast<std::size_t>(count));
            } else if (count == 0 || !posix::not_ready()) {
                return true;
            } else if (sleep_.sleep(true, Deadline::never()) == Result::over) {
                return false;
            }
        }
        return true;
    }

    Terminal terminal_;
    TerminalSleep sleep_;
};

// The controlling terminal: /dev/tty, or else (no descriptor left to open,
// no /dev/tty) a standard descriptor that is it.
Terminal open_terminal()
{
    const int terminal =
        retrying([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (terminal >= 0) {
        return {terminal, false};
    }
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (retrying([&] { return ::tcgetpgrp(standard); }) >= 0) {
            return {standard, true};
        }
    }
    return {-1, false};
}

} // namespace

void wait_for_key()
{
    // With no terminal the wait would end at its first sleep all the same:
    // no test tells the return from its absence, only the cost does.
    const Terminal terminal = open_terminal();
    if (terminal.descriptor < 0) {
        return;
    }
    KeyWait(terminal).run();
    if (!terminal.borrowed) {
        ::close(terminal.descriptor);
    }
}

} // namespace console::platform
