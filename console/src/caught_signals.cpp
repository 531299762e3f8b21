// The key wait's caught signals, with a handler that records what came.
#include "caught_signals.hpp"

#include <sys/select.h>
#include <unistd.h>

namespace console::platform {

namespace {

// The highest signal number. Linux numbers every signal, the real-time ones
// included, below NSIG; elsewhere the real-time signals may lie beyond it
// (FreeBSD: 65 to 126).
int last_signal()
{
#if defined(SIGRTMAX) && !defined(__linux__)
    return SIGRTMAX > NSIG - 1 ? SIGRTMAX : NSIG - 1;
#else
    return NSIG - 1;
#endif
}

enum class DefaultAction { other, ending, stopping, continuing };

// What a signal's default action does, where the wait has to act on it.
// Async-signal-safe.
DefaultAction default_action(int signal_number)
{
    switch (signal_number) {
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return DefaultAction::stopping;
    case SIGCONT:
        return DefaultAction::continuing;
    // Those that cannot be caught, those ignored by default, and the broken
    // pipe, which the frame ignores.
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
        return DefaultAction::ending;
    }
}

// Whether a fault of the program itself raises the signal: then, unless a
// process sent it, returning from its handler runs the faulting
// instruction again.
bool raised_by_faults(int signal_number)
{
    switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
#ifdef SIGEMT
    case SIGEMT:
#endif
        return true;
    default:
        return false;
    }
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

// What the handler records. It runs with every caught signal blocked, so
// handlers never nest; outside the wait's sleep they are blocked too, so
// the wait takes and clears these while no handler runs.
volatile std::sig_atomic_t first_ending = 0;
volatile std::sig_atomic_t last_stop = 0;
volatile std::sig_atomic_t continued = 0;

// The action that SIGCONT had before the wait, run when one comes.
struct sigaction continue_action {};

// A plain action: no flags, no signal blocked while it runs. Safe in a
// handler too.
void set_action(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    (void)::sigaction(signal_number, &action, nullptr);
}

bool is_default(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void run_continue_action(int signal_number, siginfo_t* info, void* context)
{
    if ((continue_action.sa_flags & SA_SIGINFO) != 0) {
        continue_action.sa_sigaction(signal_number, info, context);
    } else if (continue_action.sa_handler != SIG_DFL && continue_action.sa_handler != SIG_IGN) {
        continue_action.sa_handler(signal_number);
    }
}

extern "C" void record(int signal_number, siginfo_t* info, void* context)
{
    if (raised_by_faults(signal_number) && !sent_by_a_process(*info)) {
        // A fault of the program: the instruction runs again once this
        // returns, and faults again with the default action.
        set_action(signal_number, SIG_DFL);
        return;
    }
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
        run_continue_action(signal_number, info, context);
        break;
    case DefaultAction::other:
        break;
    }
}

struct sigaction recording(const sigset_t& caught)
{
    struct sigaction action {};
    action.sa_mask = caught;
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = record;
    return action;
}

} // namespace

void CaughtSignals::install()
{
    ::sigemptyset(&caught_);
    for (int s = 1; s <= last_signal(); ++s) {
        if (default_action(s) != DefaultAction::other) {
            ::sigaddset(&caught_, s);
        }
    }
    ::sigprocmask(SIG_BLOCK, &caught_, &start_mask_);
    const struct sigaction action = recording(caught_);
    for (int s = 1; s <= last_signal(); ++s) {
        if (::sigismember(&caught_, s) != 1) {
            continue;
        }
        struct sigaction previous {};
        if (::sigaction(s, &action, &previous) != 0) {
            ::sigdelset(&caught_, s);
        } else if (s == SIGCONT) {
            continue_action = previous;
        } else if (!is_default(previous)) {
            (void)::sigaction(s, &previous, nullptr);
            ::sigdelset(&caught_, s);
        }
    }
}

void CaughtSignals::restore() const
{
    for (int s = 1; s <= last_signal(); ++s) {
        if (::sigismember(&caught_, s) != 1) {
            continue;
        }
        if (s == SIGCONT) {
            (void)::sigaction(SIGCONT, &continue_action, nullptr);
        } else {
            set_action(s, SIG_DFL);
        }
    }
    ::sigprocmask(SIG_SETMASK, &start_mask_, nullptr);
}

int CaughtSignals::sleep_until_ready(int descriptor, bool for_output, const timespec* timeout) const
{
    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(descriptor, &watched);
    return ::pselect(descriptor + 1, for_output ? nullptr : &watched,
                     for_output ? &watched : nullptr, nullptr, timeout, &start_mask_);
}

Arrivals CaughtSignals::take()
{
    const Arrivals taken{first_ending, continued != 0 ? 0 : last_stop, continued != 0};
    first_ending = 0;
    last_stop = 0;
    continued = 0;
    return taken;
}

bool CaughtSignals::stop_would_come(int stop_signal) const
{
    return ::sigismember(&caught_, stop_signal) == 1 &&
           ::sigismember(&start_mask_, stop_signal) != 1;
}

void CaughtSignals::end_by(int signal_number)
{
    set_action(signal_number, SIG_DFL);
    (void)::raise(signal_number);
    sigset_t ending{};
    ::sigemptyset(&ending);
    ::sigaddset(&ending, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    ::_exit(128 + signal_number);
}

// While stopped, the ending signals have their default actions, so that a
// stopped program can be ended, and only those that the process was started
// with unblocked come in, with the stop and the continuation.
bool CaughtSignals::stop_by(int stop_signal, bool whole_group) const
{
    sigset_t stop_and_continuation{};
    ::sigemptyset(&stop_and_continuation);
    ::sigaddset(&stop_and_continuation, stop_signal);
    ::sigaddset(&stop_and_continuation, SIGCONT);
    set_ending_actions(false);
    set_action(stop_signal, SIG_DFL);
    sigset_t blocked{};
    ::sigprocmask(SIG_SETMASK, &start_mask_, &blocked);
    ::sigprocmask(SIG_UNBLOCK, &stop_and_continuation, nullptr);
    // A continuation that is pending comes in here, and cancels the stop.
    if (continued == 0) {
        (void)(whole_group ? ::kill(0, stop_signal) : ::raise(stop_signal));
    }
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
    set_ending_actions(true);
    const struct sigaction action = recording(caught_);
    (void)::sigaction(stop_signal, &action, nullptr);
    return continued != 0;
}

// Gives every caught ending signal its default action, or the recording
// one again.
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
            set_action(s, SIG_DFL);
        }
    }
}

} // namespace console::platform
