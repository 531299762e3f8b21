// SPDX-License-Identifier: MIT
// The key wait's caught signals, recorded by a handler.
//
// Every signal set here starts zeroed and is then emptied with sigemptyset,
// as POSIX asks before a set is used.
#include "caught_signals.hpp"

#include "signal_kinds.hpp"

#include <cerrno>

#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

namespace console::platform::caught_signals {

namespace {

using signal_kinds::default_action;
using signal_kinds::DefaultAction;
using signal_kinds::last_signal;

// All that the wait and the handler know of the signals.
struct State {
    // What came: written by the handler and read by take(), which clears
    // the stop and the continuation (a terminating signal taken ends the
    // process). The handler runs with every caught signal blocked, so
    // handlers never nest; outside the wait's sleep they are blocked too,
    // so take() runs while no handler does.
    volatile std::sig_atomic_t first_terminating = 0;
    volatile std::sig_atomic_t last_stopping = 0;
    volatile std::sig_atomic_t continued = 0;
    // The thread that waits. The signals are blocked in it alone, so
    // another thread (a library's) may take one: it is sent on to the
    // waiting thread, which takes it at its sleep.
    pthread_t waiting_thread{};
    // The mask that the process had, and the one while the wait sleeps:
    // that one less SIGCONT.
    sigset_t start_mask{};
    sigset_t sleep_mask{};
    sigset_t caught{};
    struct sigaction recording {};
    // The default action, with no flags and no signal blocked while it runs.
    struct sigaction by_default {};
    // SIGCONT's action before the wait, run when one comes unless the
    // process has SIGCONT blocked, which defers that action.
    struct sigaction continue_action {};
};

State state;

// Notes a signal at its default action. Async-signal-safe.
void note(int signal_number)
{
    const DefaultAction action = default_action(signal_number);
    if (action == DefaultAction::terminating && state.first_terminating == 0) {
        state.first_terminating = signal_number;
    } else if (action == DefaultAction::stopping) {
        state.last_stopping = signal_number;
        state.continued = 0;
    } else if (action == DefaultAction::continuing) {
        state.continued = 1;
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
        (void)::sigaction(signal_number, &state.by_default, nullptr);
    } else if (::pthread_equal(::pthread_self(), state.waiting_thread) == 0) {
        // This thread blocks it from now on and sends it to the process
        // again, which leaves it for the waiting thread. Sent as kill sends
        // it, it is never refused for want of room for a queued signal.
        ::sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, signal_number);
        (void)::kill(::getpid(), signal_number);
    } else {
        note(signal_number);
        const struct sigaction& action = state.continue_action;
        if (signal_number == SIGCONT && ::sigismember(&state.start_mask, SIGCONT) == 0) {
            if ((action.sa_flags & SA_SIGINFO) != 0) {
                action.sa_sigaction(signal_number, info, context);
            } else if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
                action.sa_handler(signal_number);
            }
        }
    }
    errno = error;
}

// Catches each signal that is not caught yet, was not blocked when the
// process started and is at its default action; SIGCONT whatever its action.
void catch_those_at_their_default()
{
    for (int s = 1; s <= last_signal(); ++s) {
        struct sigaction now {};
        if (default_action(s) == DefaultAction::other || ::sigismember(&state.caught, s) == 1 ||
            ::sigaction(s, nullptr, &now) != 0) {
            continue;
        }
        const bool left_alone =
            s != SIGCONT && (::sigismember(&state.start_mask, s) == 1 || !is_default(now));
        if (left_alone || ::sigaction(s, &state.recording, nullptr) != 0) {
            continue;
        }
        if (s == SIGCONT) {
            state.continue_action = now;
        }
        ::sigaddset(&state.caught, s);
    }
}

} // namespace

void catch_and_block()
{
    state.waiting_thread = ::pthread_self();
    ::sigemptyset(&state.by_default.sa_mask);
    state.by_default.sa_handler = SIG_DFL;
    sigset_t candidates{};
    ::sigemptyset(&candidates);
    for (int s = 1; s <= last_signal(); ++s) {
        if (default_action(s) != DefaultAction::other) {
            ::sigaddset(&candidates, s);
        }
    }
    ::pthread_sigmask(SIG_BLOCK, &candidates, &state.start_mask);
    state.sleep_mask = state.start_mask;
    ::sigdelset(&state.sleep_mask, SIGCONT);
    state.recording.sa_mask = candidates;
    state.recording.sa_flags = SA_SIGINFO;
    state.recording.sa_sigaction = record;
    ::sigemptyset(&state.caught);
    catch_those_at_their_default();
}

void release()
{
    for (int s = 1; s <= last_signal(); ++s) {
        if (::sigismember(&state.caught, s) == 1) {
            (void)::sigaction(s, s == SIGCONT ? &state.continue_action : &state.by_default,
                              nullptr);
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &state.start_mask, nullptr);
}

int sleep(pollfd& watched, const timespec* timeout)
{
    catch_those_at_their_default();
    return ::ppoll(&watched, 1, timeout, &state.sleep_mask);
}

Pending take()
{
    // A terminating signal that is taken ends the process: never cleared.
    const bool continued = state.continued != 0;
    const Pending taken{state.first_terminating, continued ? 0 : state.last_stopping, continued};
    state.last_stopping = 0;
    state.continued = 0;
    return taken;
}

bool stop_would_come(int stop_signal) { return ::sigismember(&state.caught, stop_signal) == 1; }

void end_by(int signal_number)
{
    (void)::sigaction(signal_number, &state.by_default, nullptr);
    // Sent as kill sends it, it is never refused for want of room for a
    // queued signal, as raise may refuse a real-time one.
    (void)::kill(::getpid(), signal_number);
    sigset_t it{};
    ::sigemptyset(&it);
    ::sigaddset(&it, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &it, nullptr);
    ::_exit(128 + signal_number);
}

bool stop_by(int stop_signal, bool whole_group)
{
    // The signals come in that the process was started with unblocked, the
    // stop and the continuation among them. One that ends the process and
    // comes after the check below is recorded, and the wait acts on it
    // once the process is continued.
    (void)::sigaction(stop_signal, &state.by_default, nullptr);
    sigset_t blocked{};
    ::pthread_sigmask(SIG_SETMASK, &state.sleep_mask, &blocked);
    if (state.continued == 0 && state.first_terminating == 0) {
        (void)(whole_group ? ::kill(0, stop_signal) : ::raise(stop_signal));
    }
    ::pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
    (void)::sigaction(stop_signal, &state.recording, nullptr);
    return state.continued != 0 || state.first_terminating != 0;
}

} // namespace console::platform::caught_signals
