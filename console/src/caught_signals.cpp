// SPDX-License-Identifier: MIT
// The key wait's caught signals: through a signal descriptor on Linux, or
// recorded by a handler.
//
// Every signal set here starts zeroed and is then emptied with sigemptyset,
// as POSIX asks before a set is used. Linux's empty set is all zero bits, so
// no test there sees a sigemptyset go.
#include "caught_signals.hpp"

#include "posix_calls.hpp"
#include "signal_kinds.hpp"

#include <array>
#include <cerrno>
#include <span>

#include <poll.h>
#include <unistd.h>

#if defined(__linux__) && !defined(CONSOLE_SIGNAL_HANDLERS)
#define CONSOLE_SIGNAL_DESCRIPTOR 1
#include <sys/signalfd.h>
#endif

namespace console::platform {

namespace {

using signal_kinds::default_action;
using signal_kinds::DefaultAction;
using signal_kinds::last_signal;

// What came: written as a signal is taken in, by the handler or from the
// descriptor, and read by take(), which clears the stop and the continuation
// (an ending taken ends the process). The handler runs with every
// caught signal blocked, so handlers never nest; outside the wait's sleep
// they are blocked too, so take() runs while no handler does.
volatile std::sig_atomic_t first_ending = 0;
volatile std::sig_atomic_t last_stop = 0;
volatile std::sig_atomic_t continued = 0;

// Notes a signal at its default action. Async-signal-safe. (No test sees
// a `break` go: an ending signal ends the process whatever else was noted,
// and the last case notes nothing.)
void note(int signal_number)
{
    switch (default_action(signal_number)) {
    case DefaultAction::ending:
        if (first_ending == 0) {
            first_ending = signal_number;
        }
        break;
    case DefaultAction::stopping:
        last_stop = signal_number;
        continued = 0;
        break;
    case DefaultAction::continuing:
        continued = 1;
        break;
    case DefaultAction::other:
        break;
    }
}

// Gives the signal its default action, with no flags and no signal
// blocked while it runs. Safe in a handler too. (SIG_DFL and the empty set
// are all zero bits on Linux, so no test there sees the assignment or any
// sigemptyset of a zeroed set here go; POSIX does not say so.)
void set_default_action(int signal_number)
{
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    (void)::sigaction(signal_number, &action, nullptr);
}

bool is_default(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

bool is_handler(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

// The set of one signal (its sigemptyset as in set_default_action).
sigset_t only(int signal_number)
{
    sigset_t set{};
    ::sigemptyset(&set);
    ::sigaddset(&set, signal_number);
    return set;
}

// --- recorded by a handler ------------------------------------------------------

// The action that SIGCONT had before the wait, run when one comes.
struct sigaction continue_action {};

bool sent_by_a_process(const siginfo_t& info)
{
#ifdef SI_TKILL
    if (info.si_code == SI_TKILL) {
        return true;
    }
#endif
#ifdef SI_LWP
    if (info.si_code == SI_LWP) {
        return true;
    }
#endif
    return info.si_code == SI_USER || info.si_code == SI_QUEUE;
}

extern "C" void record(int signal_number, siginfo_t* info, void* context)
{
    if (signal_kinds::raised_by_faults(signal_number) && !sent_by_a_process(*info)) {
        // A fault of the program: the instruction runs again once this
        // returns, and faults again with the default action (so nothing
        // that the wait would note of it could matter).
        set_default_action(signal_number);
        return;
    }
    note(signal_number);
    if (signal_number == SIGCONT) {
        if ((continue_action.sa_flags & SA_SIGINFO) != 0) {
            continue_action.sa_sigaction(signal_number, info, context);
        } else if (is_handler(continue_action)) {
            continue_action.sa_handler(signal_number);
        }
    }
}

// The handler's action. Every caught signal is blocked while it runs, so
// that one handler never interrupts another between two of the facts it
// notes (a stop and the continuation it clears); no test can make two
// handlers nest at will.
struct sigaction recording(const sigset_t& caught)
{
    struct sigaction action {};
    action.sa_mask = caught;
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = record;
    return action;
}

#ifdef CONSOLE_SIGNAL_DESCRIPTOR
// --- through the signal descriptor ----------------------------------------------

// A signal that came through the descriptor, taken in as the action that
// the process has for it would: noted at its default action, given to the
// handler that the process has for it, or ignored; SIGCONT is noted
// whatever its action.
void take_in(int signal_number)
{
    // Where it cannot be read, the action stays the default one.
    struct sigaction action {};
    (void)::sigaction(signal_number, nullptr, &action);
    if (signal_number == SIGCONT || is_default(action)) {
        note(signal_number);
    }
    if (is_handler(action)) {
        // Raised again, it comes in while it is let through, to that handler.
        const sigset_t it = only(signal_number);
        ::sigprocmask(SIG_UNBLOCK, &it, nullptr);
        (void)::raise(signal_number);
        ::sigprocmask(SIG_BLOCK, &it, nullptr);
    }
}
#endif

} // namespace

void CaughtSignals::install()
{
    sigset_t candidates{};
    ::sigemptyset(&candidates);
    for (int s = 1; s <= last_signal(); ++s) {
        if (default_action(s) != DefaultAction::other) {
            ::sigaddset(&candidates, s);
        }
    }
    ::sigprocmask(SIG_BLOCK, &candidates, &start_mask_);
    ::sigemptyset(&caught_);
    for (int s = 1; s <= last_signal(); ++s) {
        if (default_action(s) != DefaultAction::other && ::sigismember(&start_mask_, s) != 1) {
            ::sigaddset(&caught_, s);
        }
    }
#ifdef CONSOLE_SIGNAL_DESCRIPTOR
    descriptor_ = ::signalfd(-1, &caught_, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor_ >= 0) {
        return;
    }
#endif
    install_handlers();
}

// A handler for each caught signal that is at its default action, and for
// SIGCONT, whose action it runs; the others are caught no longer.
void CaughtSignals::install_handlers()
{
    const struct sigaction action = recording(caught_);
    sigset_t handled{};
    ::sigemptyset(&handled);
    for (int s = 1; s <= last_signal(); ++s) {
        struct sigaction previous {};
        if (::sigismember(&caught_, s) != 1 || ::sigaction(s, &action, &previous) != 0) {
            continue;
        }
        if (s == SIGCONT) {
            continue_action = previous;
        } else if (!is_default(previous)) {
            (void)::sigaction(s, &previous, nullptr);
            continue;
        }
        ::sigaddset(&handled, s);
    }
    caught_ = handled;
}

void CaughtSignals::restore() const
{
    if (!by_handlers()) {
        ::close(descriptor_);
    } else {
        for (int s = 1; s <= last_signal(); ++s) {
            if (::sigismember(&caught_, s) != 1) {
                continue;
            }
            if (s == SIGCONT) {
                (void)::sigaction(SIGCONT, &continue_action, nullptr);
            } else {
                set_default_action(s);
            }
        }
    }
    ::sigprocmask(SIG_SETMASK, &start_mask_, nullptr);
}

int CaughtSignals::sleep_until_ready(int descriptor, bool for_output, const timespec* timeout) const
{
    if (by_handlers()) {
        return posix::sleep_until_ready(descriptor, for_output, timeout, &start_mask_);
    }
    std::array<pollfd, 2> watched{posix::watched_for(descriptor, for_output),
                                  posix::watched_for(descriptor_, false)};
    const int count = ::ppoll(watched.data(), watched.size(), timeout, nullptr);
    if (count > 0 && watched[1].revents != 0) {
        // Signals came: as a handler would have interrupted the sleep.
        errno = EINTR;
        return -1;
    }
    return count;
}

void CaughtSignals::take_from_descriptor() const
{
#ifdef CONSOLE_SIGNAL_DESCRIPTOR
    std::array<signalfd_siginfo, 8> came{};
    for (;;) {
        const ssize_t size =
            posix::retrying([&] { return ::read(descriptor_, came.data(), sizeof came); });
        if (size <= 0) {
            return;
        }
        const auto count = static_cast<std::size_t>(size) / sizeof(signalfd_siginfo);
        for (const signalfd_siginfo& signal : std::span(came).first(count)) {
            take_in(static_cast<int>(signal.ssi_signo));
        }
    }
#endif
}

Arrivals CaughtSignals::take()
{
    if (!by_handlers()) {
        take_from_descriptor();
    }
    // An ending that is taken ends the process, so it is never cleared.
    const Arrivals taken{first_ending, continued != 0 ? 0 : last_stop, continued != 0};
    last_stop = 0;
    continued = 0;
    return taken;
}

bool CaughtSignals::stop_would_come(int stop_signal) const
{
    if (::sigismember(&caught_, stop_signal) != 1) {
        return false;
    }
    if (by_handlers()) {
        return true;
    }
    // Through the descriptor: at its default action unless the process has
    // an action of its own for it now.
    struct sigaction action {};
    return ::sigaction(stop_signal, nullptr, &action) == 0 && is_default(action);
}

void CaughtSignals::end_by(int signal_number)
{
    // A signal that a handler recorded gets its default action back; one
    // taken from the descriptor has it already (no test there sees this go).
    set_default_action(signal_number);
    (void)::raise(signal_number);
    const sigset_t it = only(signal_number);
    ::sigprocmask(SIG_UNBLOCK, &it, nullptr);
    ::_exit(128 + signal_number);
}

// While stopped, the ending signals have their default actions, so that a
// stopped program can be ended, and only those that the process was started
// with unblocked come in, and the stop. Where a handler records them the
// continuation comes in too, at once when one is pending; through the
// descriptor it stays there to be taken. An ending that came before the
// stop cancels it too: it is taken next.
bool CaughtSignals::stop_by(int stop_signal, bool whole_group)
{
    if (by_handlers()) {
        // An ending that comes between the check below and the stop ends the
        // process at once, not only once it is continued. (No test can send
        // one into that window; one that is pending when the signals are let
        // through cancels the stop either way.)
        set_ending_actions(false);
        set_default_action(stop_signal);
    } else {
        take_from_descriptor();
    }
    sigset_t while_stopped{};
    ::sigemptyset(&while_stopped);
    for (int s = 1; s <= last_signal(); ++s) {
        const bool blocked =
            s == SIGCONT ? !by_handlers() : s != stop_signal && ::sigismember(&start_mask_, s) == 1;
        if (blocked) {
            ::sigaddset(&while_stopped, s);
        }
    }
    sigset_t blocked{};
    ::sigprocmask(SIG_SETMASK, &while_stopped, &blocked);
    if (continued == 0 && first_ending == 0) {
        (void)(whole_group ? ::kill(0, stop_signal) : ::raise(stop_signal));
    }
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
    if (by_handlers()) {
        set_ending_actions(true);
        const struct sigaction action = recording(caught_);
        (void)::sigaction(stop_signal, &action, nullptr);
    } else {
        take_from_descriptor();
    }
    // (No test sends an ending just before a stop in the background, where
    // the caller would otherwise take the wait as over and lose it.)
    return continued != 0 || first_ending != 0;
}

// Gives every caught ending signal its default action, or the recording
// one again. (What the default actions guard is said in stop_by: no test
// sees them go.)
void CaughtSignals::set_ending_actions(bool caught) const
{
    const struct sigaction action = recording(caught_);
    for (int s = 1; s <= last_signal(); ++s) {
        if (::sigismember(&caught_, s) != 1 || default_action(s) != DefaultAction::ending) {
            continue;
        }
        if (caught) {
            (void)::sigaction(s, &action, nullptr);
        } else {
            set_default_action(s);
        }
    }
}

} // namespace console::platform
