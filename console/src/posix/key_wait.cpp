// SPDX-License-Identifier: MIT
// The key wait on POSIX systems: one key press at the controlling terminal,
// read in raw mode, and echoed when it is a character.
//
// The caught signals (caught_signals.cpp) are blocked before the raw mode is
// entered and come in only while the wait sleeps; the wait then acts on
// them, knowing the terminal's mode, which it restores on every way out.
#include "caught_signals.hpp"
#include "deadline.hpp"
#include "key_bytes.hpp"
#include "platform.hpp"
#include "posix_calls.hpp"
#include "terminal.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <optional>
#include <span>

#include <poll.h>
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

// Bytes read from the terminal.
struct Keys {
    std::array<unsigned char, 64> bytes{};
    std::size_t size = 0;
};

// How a sleep or a read ended: the terminal is ready, or bytes came; the
// terminal is ready for input as it has hung up (a read then ends at once,
// with nothing); the deadline passed; or the wait is over.
enum class Woke { ready, hung_up, time_up, over };

class KeyWait {
  public:
    explicit KeyWait(Terminal& terminal) : terminal_(terminal) {}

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
        Keys rest;
        while (take_within(std::min(next_byte_by, follow_ups_end), rest) == Woke::ready) {
            rest.size = 0;
            next_byte_by = now() + escape_timeout;
        }
    }

  private:
    // Reads what the terminal brings before the deadline into the room
    // left in `keys` (there is always some: more is read into it only while
    // its bytes may still become one character, of four bytes at most).
    Woke take_within(const Deadline& deadline, Keys& keys)
    {
        const std::span<unsigned char> room = std::span(keys.bytes).subspan(keys.size);
        for (;;) {
            const Woke woke = sleep(false, deadline);
            if (woke != Woke::ready && woke != Woke::hung_up) {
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
            if (count == 0 ? woke == Woke::hung_up : !posix::not_ready()) {
                return Woke::over;
            }
        }
    }

    // Echoes the key, written once the terminal takes output (a standard
    // descriptor blocks), with the signals let in meanwhile. False when the
    // wait is over; a failed echo is given up.
    bool echo(std::span<const unsigned char> key)
    {
        while (terminal_.output >= 0 && !key.empty()) {
            if (sleep(true, std::nullopt) != Woke::ready) {
                return false;
            }
            const ssize_t count =
                retrying([&] { return ::write(terminal_.output, key.data(), key.size()); });
            if (count > 0) {
                key = key.subspan(static_cast<std::size_t>(count));
            } else if (count == 0 || !posix::not_ready()) {
                return true;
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
            const caught_signals::Pending pending = caught_signals::take();
            if (pending.terminating != 0) {
                terminal_.restore();
                caught_signals::end_by(pending.terminating);
            }
            if (pending.stopping != 0) {
                terminal_.restore();
                (void)caught_signals::stop_by(pending.stopping, false);
                continue;
            }
            if (pending.continued || !terminal_.in_raw_mode()) {
                // Its settings are not for a group in the background to set.
                const Group group = terminal_.group();
                if (group == Group::background && stop_in_background(SIGTTOU)) {
                    continue;
                }
                if (group != Group::foreground || !terminal_.enter_raw_mode()) {
                    return Woke::over;
                }
            }
            const int descriptor = for_output ? terminal_.output : terminal_.input;
            pollfd watched{descriptor, static_cast<short>(for_output ? POLLOUT : POLLIN), 0};
            timespec left{};
            if (deadline) {
                left = deadline::left(*deadline, now());
            }
            const int count = caught_signals::sleep(watched, deadline ? &left : nullptr);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return count == 0 ? Woke::time_up : Woke::over;
            }
            // Input while in the background is for the foreground process
            // group; a terminal that is no longer of the session has none.
            const Group group = for_output ? Group::foreground : terminal_.group();
            if (group == Group::foreground) {
                return (watched.revents & (POLLHUP | POLLERR)) != 0 ? Woke::hung_up : Woke::ready;
            }
            if (group == Group::gone || !stop_in_background(SIGTTIN)) {
                return Woke::over;
            }
        }
    }

    // Stops the whole group, with the settings restored, as the terminal's
    // driver stops a background group that sets the terminal's settings
    // (SIGTTOU) or reads it (SIGTTIN), where it would. False when it would
    // not, or when the stop was discarded (an orphaned group) and the group
    // is still in the background.
    bool stop_in_background(int stop_signal)
    {
        if (!caught_signals::stop_would_come(stop_signal)) {
            return false;
        }
        terminal_.restore();
        return caught_signals::stop_by(stop_signal, true) || terminal_.group() == Group::foreground;
    }

    Terminal& terminal_;
};

} // namespace

void wait_for_key()
{
    Terminal terminal = Terminal::open();
    if (terminal.input >= 0) {
        caught_signals::catch_and_block();
        KeyWait(terminal).read_key();
        terminal.restore();
        caught_signals::release();
    }
    terminal.close();
}

} // namespace console::platform
