// SPDX-License-Identifier: MIT
// The controlling terminal as the key wait uses it: its descriptors, where
// the process group stands at it, and its raw mode, entered over the
// settings that it replaces and restored to them.
#pragma once

#include "posix_calls.hpp"
#include "raw_mode.hpp"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

// Where the process group stands at the terminal: its foreground process
// group, a background one, or no longer of the terminal's session.
enum class Group { foreground, background, gone };

class Terminal {
  public:
    // /dev/tty, opened here, where it is a terminal (a sandbox may bind
    // something else over it); or else the standard descriptors that are the
    // controlling terminal, one open for both reading and writing, or the
    // first open for reading and the first open for writing. No input: no
    // terminal; no output: no echo.
    static Terminal open()
    {
        using posix::retrying;
        const int tty =
            retrying([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
        if (tty >= 0 && ::isatty(tty) == 1) {
            return {tty, tty, true};
        }
        if (tty >= 0) {
            ::close(tty);
        }
        Terminal borrowed;
        for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (retrying([&] { return ::tcgetpgrp(standard); }) < 0) {
                continue;
            }
            const int access = ::fcntl(standard, F_GETFL) & O_ACCMODE;
            if (access == O_RDWR) {
                return {standard, standard, false};
            }
            int& end = access == O_RDONLY ? borrowed.input : borrowed.output;
            if (end < 0) {
                end = standard;
            }
        }
        return borrowed;
    }

    // Closes what open() opened.
    void close() const
    {
        if (opened_) {
            ::close(input);
        }
    }

    // Where the terminal cannot tell, the next call of the terminal's
    // tells: a hung-up terminal's read ends at once. Where the foreground
    // group is none of this PID namespace (0), nor maybe the process's own,
    // a read of nothing tells: in the background it fails, as SIGTTIN is
    // blocked while the wait asks.
    [[nodiscard]] Group group() const
    {
        const pid_t foreground = posix::retrying([&] { return ::tcgetpgrp(input); });
        if (foreground > 0) {
            return foreground == ::getpgrp() ? Group::foreground : Group::background;
        }
        if (foreground == 0) {
            unsigned char none = 0;
            const bool refused = ::read(input, &none, 0) < 0 && errno == EIO;
            return refused ? Group::background : Group::foreground;
        }
        return errno == ENOTTY ? Group::gone : Group::foreground;
    }

    [[nodiscard]] bool in_raw_mode() const { return raw_mode_; }

    // Enters the raw mode over the settings that it replaces, unless the
    // terminal holds it since it was entered here, as far as the terminal
    // took it (part of the settings may be locked). False when the terminal
    // cannot be set.
    bool enter_raw_mode()
    {
        termios settings{};
        if (posix::retrying([&] { return ::tcgetattr(input, &settings); }) != 0) {
            return false;
        }
        if (raw_mode_ && raw_mode::holds(settings, entered_)) {
            return true;
        }
        before_ = settings;
        entered_ = raw_mode::entered(settings);
        raw_mode_ = posix::retrying([&] { return ::tcsetattr(input, TCSANOW, &entered_); }) == 0;
        (void)posix::retrying([&] { return ::tcgetattr(input, &entered_); });
        return raw_mode_;
    }

    // Restores the fields that the raw mode set, as they were before it,
    // while the terminal still holds in them what it took of the raw mode: every other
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
        if (posix::retrying([&] { return ::tcgetattr(input, &settings); }) != 0) {
            (void)posix::retrying([&] { return ::tcsetattr(input, TCSANOW, &before_); });
        } else if (raw_mode::holds(settings, entered_)) {
            const termios restored = raw_mode::left(settings, before_);
            (void)posix::retrying([&] { return ::tcsetattr(input, TCSANOW, &restored); });
        }
    }

    int input = -1;
    int output = -1;

  private:
    Terminal() = default;
    Terminal(int input, int output, bool opened) : input(input), output(output), opened_(opened) {}

    bool opened_ = false;
    // Whether the raw mode is in force as it was entered here, over the
    // settings `before_`, with the settings `entered_` as the terminal took it.
    bool raw_mode_ = false;
    termios before_{};
    termios entered_{};
};

} // namespace console::platform
