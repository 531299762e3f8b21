// SPDX-License-Identifier: MIT
// What the key wait needs to know of a signal by its number alone. Pure
// functions, safe in a signal handler.
#pragma once

#include <csignal>

namespace console::signal_kinds {

// The highest signal number. Linux numbers every signal, the real-time ones
// included, below NSIG; elsewhere the real-time signals may lie beyond it
// (FreeBSD: 65 to 126).
inline int last_signal()
{
#if defined(SIGRTMAX) && !defined(__linux__)
    return SIGRTMAX > NSIG - 1 ? SIGRTMAX : NSIG - 1;
#else
    return NSIG - 1;
#endif
}

enum class DefaultAction { other, terminating, stopping, continuing };

// What the signal's default action does, where the key wait has to act on
// it: end the process, stop it, continue it; `other` for those that cannot
// be caught, those ignored by default, and the broken pipe, which the frame
// ignores.
constexpr DefaultAction default_action(int signal_number)
{
    switch (signal_number) {
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return DefaultAction::stopping;
    case SIGCONT:
        return DefaultAction::continuing;
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGPIPE:
#ifdef SIGINFO
    case SIGINFO:
#endif
#ifdef SIGTHR
    case SIGTHR:
#endif
#if defined(SIGIO) && !defined(__linux__)
    case SIGIO:
#endif
        return DefaultAction::other;
    default:
        // Every other signal ends the process by default: the real-time
        // ones among them, and on Linux SIGIO, SIGPWR and SIGSTKFLT.
        return signal_number > 0 ? DefaultAction::terminating : DefaultAction::other;
    }
}

// Whether a fault of the program itself raises the signal: then, unless a
// process sent it, returning from its handler runs the faulting instruction
// again.
constexpr bool raised_by_faults(int signal_number)
{
#ifdef SIGEMT
    if (signal_number == SIGEMT) {
        return true;
    }
#endif
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
           signal_number == SIGILL || signal_number == SIGTRAP || signal_number == SIGSYS;
}

} // namespace console::signal_kinds
