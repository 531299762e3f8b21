// SPDX-License-Identifier: MIT
// The raw mode of a terminal for the key wait: one key at a time, with no
// echo of the terminal's own; the keys that would stop, interrupt or quit
// the process, or stop the output, are plain keys; a read returns at once
// with what there is, also on a descriptor in blocking mode. Pure functions
// of the settings.
#pragma once

#include <termios.h>

namespace console::raw_mode {

// The fields that the raw mode sets: these local and input flags off, and
// a read that waits neither for a byte nor for a time.
inline constexpr tcflag_t local_flags = ICANON | ECHO | ISIG | IEXTEN;
inline constexpr tcflag_t input_flags = IXON;

// Whether the settings hold in the raw mode's fields what `entered` holds
// there (the settings as a terminal took the raw mode), whatever the other
// fields hold.
constexpr bool holds(const termios& settings, const termios& entered)
{
    return (settings.c_lflag & local_flags) == (entered.c_lflag & local_flags) &&
           (settings.c_iflag & input_flags) == (entered.c_iflag & input_flags) &&
           settings.c_cc[VMIN] == entered.c_cc[VMIN] && settings.c_cc[VTIME] == entered.c_cc[VTIME];
}

// The settings with the raw mode's values in its fields.
constexpr termios entered(termios settings)
{
    settings.c_lflag &= ~local_flags;
    settings.c_iflag &= ~input_flags;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// The settings `now` with the raw mode's fields as they were `before` it:
// every other change made meanwhile stays.
constexpr termios left(termios now, const termios& before)
{
    now.c_lflag = (now.c_lflag & ~local_flags) | (before.c_lflag & local_flags);
    now.c_iflag = (now.c_iflag & ~input_flags) | (before.c_iflag & input_flags);
    now.c_cc[VMIN] = before.c_cc[VMIN];
    now.c_cc[VTIME] = before.c_cc[VTIME];
    return now;
}

} // namespace console::raw_mode
