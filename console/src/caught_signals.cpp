// SPDX-License-Identifier: MIT
// The key wait's caught signals, recorded by a handler.
//
// Every signal set here starts zeroed and is then emptied with sigemptyset,
// as POSIX asks before a set is used.
#include "caught_signals.hpp"

#include "signal_kinds.hpp"

#include <cerrno>

#include <pthread.h>
#include <unistd.h>

namespace console::platform {

namespace {

using signal_kinds::default_action;
using signal_kinds::DefaultAction;
using signal_kinds::last_signal;

// What came: written by the handler and read by take(), which clears the
// stop and the continuation (a terminating signal taken ends the process).
// The handler runs with every caught signal blocked, so handlers never nest;
// outside the wait's sleep they are blocked too, so take() runs while no
// handler does.
volatile std::sig_atomic_t first_terminating = 0;
volatile std::sig_atomic_t last_stopping = 0;
volatile std::sig_atomic_t continued = 0;

// The thread that waits. The signals are blocked in it alone, so another
// thread (a library's) may take one: it is sent on to the waiting thread,
// which takes it at its sleep.
pthread_t waiting_thread;
// SIGCONT's action before the wait, run when one comes unless the process
// has SIGCONT blocked, which defers that action.
struct sigaction continue_action {};
bool continue_blocked = false;

// The default action, with no flags and no signal blocked while it runs.
struct sigaction by_default {};

// Notes a signal at its default action. Async-signal-safe.
void note(int signal_number)
{
    const DefaultAction action = default_action(signal_number);
    if (action == DefaultAction::terminating && first_terminating == 0) {
        first_terminating = signal_number;
    } else if (action == DefaultAction::stopping) {
        last_stopping = signal_number;
        continued = 0;
    } else if (action == DefaultAction::continuing) {
        continued = 1;
    }
}

bool is_default(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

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
    const int error = errno;
    if (signal_kinds::raised_by_faults(signal_number) && !sent_by_a_process(*info)) {
        // A fault of the program: the instruction runs again once this
        // returns, and faults again with the default action.
        (void)::sigaction(signal_number, &by_default, nullptr);
    } else if (::pthread_equal(::pthread_self(), waiting_thread) == 0) {
        (void)::pthread_kill(waiting_thread, signal_number);
    } else {
        note(signal_number);
        if (signal_number == SIGCONT && !continue_blocked) {
            if ((continue_action.sa_flags & SA_SIGINFO) != 0) {
                continue_action.sa_sigaction(signal_number, info, context);
            } else if (continue_action.sa_handler != SIG_DFL &&
                       continue_action.sa_handler != SIG_IGN) {
                continue_action.sa_handler(signal_number);
            }
        }
    }
    errno = error;
}

} // namespace

void CaughtSignals::catch_and_block()
{
    waiting_thread = ::pthread_self();
    ::sigemptyset(&by_default.sa_mask);
    by_default.sa_handler = SIG_DFL;
    sigset_t candidates{};
    ::sigemptyset(&candidates);
    for (int s = 1; s <= last_signal(); ++s) {
        if (default_action(s) != DefaultAction::other) {
            ::sigaddset(&candidates, s);
        }
    }
    ::pthread_sigmask(SIG_BLOCK, &candidates, &start_mask_);
    sleep_mask_ = start_mask_;
    ::sigdelset(&sleep_mask_, SIGCONT);
    continue_blocked = ::sigismember(&start_mask_, SIGCONT) == 1;

    recording_.sa_mask = candidates;
    recording_.sa_flags = SA_SIGINFO;
    recording_.sa_sigaction = record;
    ::sigemptyset(&caught_);
    for (int s = 1; s <= last_signal(); ++s) {
        struct sigaction previous {};
        if (default_action(s) == DefaultAction::other || ::sigaction(s, nullptr, &previous) != 0) {
            continue;
        }
        const bool left_alone =
            s != SIGCONT && (::sigismember(&start_mask_, s) == 1 || !is_default(previous));
        if (left_alone || ::sigaction(s, &recording_, nullptr) != 0) {
            continue;
        }
        if (s == SIGCONT) {
            continue_action = previous;
        }
        ::sigaddset(&caught_, s);
    }
}

void CaughtSignals::release() const
{
    for (int s = 1; s <= last_signal(); ++s) {
        if (::sigismember(&caught_, s) == 1) {
            (void)::sigaction(s, s == SIGCONT ? &continue_action : &by_default, nullptr);
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &start_mask_, nullptr);
}

int CaughtSignals::sleep(pollfd& watched, const timespec* timeout) const
{
    return ::ppoll(&watched, 1, timeout, &sleep_mask_);
}

PendingSignals CaughtSignals::take()
{
    // A terminating signal that is taken ends the process: never cleared.
    const PendingSignals taken{first_terminating, continued != 0 ? 0 : last_stopping,
                               continued != 0};
    last_stopping = 0;
    continued = 0;
    return taken;
}

bool CaughtSignals::stop_would_come(int stop_signal) const
{
    return ::sigismember(&caught_, stop_signal) == 1;
}

void CaughtSignals::end_by(int signal_number)
{
    (void)::sigaction(signal_number, &by_default, nullptr);
    (void)::raise(signal_number);
    sigset_t it{};
    ::sigemptyset(&it);
    ::sigaddset(&it, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &it, nullptr);
    ::_exit(128 + signal_number);
}

bool CaughtSignals::stop_by(int stop_signal, bool whole_group)
{
    // While stopped, the terminating signals have their default actions, so
    // that a stopped program can be ended, also by one that comes between
    // the check below and the stop.
    set_terminating_actions(by_default);
    (void)::sigaction(stop_signal, &by_default, nullptr);
    // The signals come in that the process was started with unblocked, the
    // stop and the continuation among them.
    sigset_t blocked{};
    ::pthread_sigmask(SIG_SETMASK, &sleep_mask_, &blocked);
    if (continued == 0 && first_terminating == 0) {
        (void)(whole_group ? ::kill(0, stop_signal) : ::raise(stop_signal));
    }
    ::pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
    set_terminating_actions(recording_);
    (void)::sigaction(stop_signal, &recording_, nullptr);
    return continued != 0 || first_terminating != 0;
}

void CaughtSignals::set_terminating_actions(const struct sigaction& action) const
{
    for (int s = 1; s <= last_signal(); ++s) {
        if (::sigismember(&caught_, s) == 1 && default_action(s) == DefaultAction::terminating) {
            (void)::sigaction(s, &action, nullptr);
        }
    }
}

} // namespace console::platform
