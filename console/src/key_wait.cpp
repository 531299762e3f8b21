// The key wait on POSIX systems: one key press at the controlling terminal,
// read in the key mode, and echoed when it is a character.
//
// Three pieces: the caught signals, which record what came and end or stop
// the process as a signal's default action would; the key mode, entered
// and left over the settings it replaced; and the wait, which sequences
// them. The caught signals come in only while the wait sleeps, and the wait
// then acts on them, knowing the terminal's mode.
#include "key_bytes.hpp"
#include "key_mode.hpp"
#include "platform.hpp"
#include "posix_calls.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

namespace {

using posix::retrying;

// --- the caught signals ---------------------------------------------------------

// Linux numbers every signal, the real-time ones included, below NSIG;
// elsewhere the real-time signals may lie beyond it (FreeBSD: 65 to 126).
constexpr int signal_slots = 129;
#if defined(SIGRTMAX) && !defined(__linux__)
int last_signal() { return SIGRTMAX < signal_slots ? SIGRTMAX : signal_slots - 1; }
#else
static_assert(NSIG <= signal_slots);
constexpr int last_signal() { return NSIG - 1; }
#endif

enum class Handling : unsigned char { left_alone, ending, stopping, continuing };

// What a signal's default action does, for those that the wait catches.
Handling handling_of(int signal_number)
{
    switch (signal_number) {
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return Handling::stopping;
    case SIGCONT:
        return Handling::continuing;
    // Those that cannot be caught, those ignored by default, those that a
    // fault of the program itself raises, and the broken pipe, which the
    // frame ignores.
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
    case SIGABRT:
    case SIGPIPE:
#ifdef SIGINFO
    case SIGINFO:
#endif
#ifdef SIGEMT
    case SIGEMT:
#endif
#ifdef SIGTHR
    case SIGTHR:
#endif
#if defined(SIGIO) && !defined(__linux__)
    case SIGIO:
#endif
        return Handling::left_alone;
    default:
        // Every other signal ends the process by default: the real-time
        // ones among them, and on Linux SIGIO, SIGPWR and SIGSTKFLT.
        return Handling::ending;
    }
}

// What the handler records: the arrivals are numbered in the order they
// came, and each signal keeps the number of its last one (0: none since
// they were taken). The handler runs with every caught signal blocked, so
// handlers never nest; outside the wait's sleep they are blocked too, so
// the wait reads and clears these while no handler runs.
volatile std::sig_atomic_t arrivals = 0;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays): a handler's table.
volatile std::sig_atomic_t arrival_of[signal_slots] = {};
// Once the wait is over, a signal that comes has its default action.
volatile std::sig_atomic_t wait_over = 0;

// A plain action: no flags, no signal blocked while it runs. Safe in a
// handler too.
void set_action(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    (void)::sigaction(signal_number, &action, nullptr);
}

extern "C" void record_arrival(int signal_number)
{
    if (signal_number <= 0 || signal_number >= signal_slots) {
        return;
    }
    if (wait_over != 0) {
        // Raised again, it comes in once this handler returns.
        set_action(signal_number, SIG_DFL);
        (void)::raise(signal_number);
        return;
    }
    arrivals = arrivals + 1;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-constant-array-index): checked above.
    arrival_of[signal_number] = arrivals;
}

// What came since the signals were last taken: the first ending signal; the
// last stop, unless a continuation came after it; whether a continuation
// came.
struct Arrivals {
    int ending = 0;
    int stopping = 0;
    bool continued = false;
};

// Every signal that would end or stop the process at its default action,
// while the wait lasts: blocked but while the wait sleeps, and then caught.
// It knows nothing of the terminal: whoever ends or stops by a signal puts
// the terminal back first.
class CaughtSignals {
  public:
    // Catches every such signal that is at its default action, and SIGCONT;
    // one that the process was started to ignore, or with a handler of its
    // own, is left as it is.
    void install()
    {
        sigset_t caught{};
        ::sigemptyset(&caught);
        for (int s = 1; s <= last_signal(); ++s) {
            const Handling handling = handling_of(s);
            handling_[static_cast<std::size_t>(s)] = handling;
            if (handling != Handling::left_alone) {
                ::sigaddset(&caught, s);
            }
        }
        ::sigprocmask(SIG_BLOCK, &caught, &start_mask_);
        record_.sa_mask = caught;
        record_.sa_handler = record_arrival;
        // Filled by each call that succeeds.
        struct sigaction previous; // NOLINT(cppcoreguidelines-pro-type-member-init)
        for (int s = 1; s <= last_signal(); ++s) {
            auto& handling = handling_[static_cast<std::size_t>(s)];
            if (handling == Handling::left_alone) {
                continue;
            }
            if (::sigaction(s, &record_, &previous) != 0) {
                handling = Handling::left_alone;
            } else if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
                if (s == SIGCONT) {
                    // Heard of all the same; its own action comes back at
                    // the end.
                    continue_action_ = previous;
                    continue_action_changed_ = true;
                } else {
                    (void)::sigaction(s, &previous, nullptr);
                    handling = Handling::left_alone;
                }
            }
        }
    }

    [[nodiscard]] const sigset_t& start_mask() const { return start_mask_; }

    // Takes what came, in order.
    Arrivals take()
    {
        Arrivals taken;
        if (arrivals == 0) {
            return taken;
        }
        const std::sig_atomic_t continuation = arrival_of[SIGCONT];
        std::sig_atomic_t last_stop = 0;
        for (int s = 1; s <= last_signal(); ++s) {
            const auto i = static_cast<std::size_t>(s);
            // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-constant-array-index): s < slots.
            const std::sig_atomic_t arrival = arrival_of[s];
            // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-constant-array-index): s < slots.
            arrival_of[s] = 0;
            if (arrival == 0) {
                continue;
            }
            if (handling_[i] == Handling::ending && taken.ending == 0) {
                taken.ending = s;
            } else if (handling_[i] == Handling::stopping && arrival > last_stop) {
                taken.stopping = s;
                last_stop = arrival;
            }
        }
        arrivals = 0;
        taken.continued = continuation != 0;
        if (continuation > last_stop) {
            taken.stopping = 0;
        }
        return taken;
    }

    // Whether the terminal's driver would stop the process by this signal
    // when it is in the background: the signal at its default action, and
    // not blocked when the process started.
    [[nodiscard]] bool stop_would_come(int stop_signal) const
    {
        return handling_[static_cast<std::size_t>(stop_signal)] == Handling::stopping &&
               !blocked_at_start(stop_signal);
    }

    // Ends the process by the signal, as its default action does; where that
    // does not end it (process 1 of a PID namespace ignores it), it ends
    // with the status a shell reports for that signal.
    [[noreturn]] static void end_by(int signal_number)
    {
        set_action(signal_number, SIG_DFL);
        (void)::raise(signal_number);
        sigset_t ending{};
        ::sigemptyset(&ending);
        ::sigaddset(&ending, signal_number);
        ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        ::_exit(128 + signal_number);
    }

    // Stops the process (or its whole group) by a stopping signal as its
    // default action would, with the ending signals at their default actions
    // meanwhile, so that a stopped program can be ended. Only the signals
    // that the process was started with unblocked come in meanwhile, and
    // the stop and the continuation. A continuation that came while the
    // stop was prepared cancels it (the stop's signal would discard it).
    // Returns whether a continuation came: an orphaned group's stop is
    // discarded.
    bool stop_by(int stop_signal, bool whole_group)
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
        // From here a continuation comes in at once, a pending one first; one
        // that came cancels the stop. Then the process is stopped and
        // continued, or not stopped.
        if (arrival_of[SIGCONT] == 0) {
            (void)(whole_group ? ::kill(0, stop_signal) : ::raise(stop_signal));
        }
        ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
        set_ending_actions(true);
        (void)::sigaction(stop_signal, &record_, nullptr);
        return arrival_of[SIGCONT] != 0;
    }

    // From now on a signal that comes has its default action (and SIGCONT its
    // own again); the mask is the one the process started with.
    void uninstall()
    {
        wait_over = 1;
        if (continue_action_changed_) {
            (void)::sigaction(SIGCONT, &continue_action_, nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &start_mask_, nullptr);
    }

  private:
    // Whether the signal was blocked when the process started: adding it to
    // that mask changes nothing. (Told without sigismember, one import less
    // for every start.)
    [[nodiscard]] bool blocked_at_start(int signal_number) const
    {
        sigset_t with_it = start_mask_;
        ::sigaddset(&with_it, signal_number);
        const auto before = std::bit_cast<std::array<unsigned char, sizeof(sigset_t)>>(start_mask_);
        const auto after = std::bit_cast<std::array<unsigned char, sizeof(sigset_t)>>(with_it);
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i] != after[i]) {
                return false;
            }
        }
        return true;
    }

    // Gives every ending signal that is caught its default action, or the
    // handler's again.
    void set_ending_actions(bool caught) const
    {
        for (int s = 1; s <= last_signal(); ++s) {
            if (handling_[static_cast<std::size_t>(s)] != Handling::ending) {
                continue;
            }
            if (caught) {
                (void)::sigaction(s, &record_, nullptr);
            } else {
                set_action(s, SIG_DFL);
            }
        }
    }

    sigset_t start_mask_{};
    struct sigaction record_ {};
    std::array<Handling, signal_slots> handling_{};
    struct sigaction continue_action_ {};
    bool continue_action_changed_ = false;
};

// --- the key mode ---------------------------------------------------------------

enum class Entered { in_force, in_background, failed };

class KeyMode {
  public:
    explicit KeyMode(int terminal) : terminal_(terminal) {}

    // Sets the key mode, unless the terminal holds it already since this
    // one set it, taking the settings that it replaces as the ones to put
    // back. A terminal whose foreground is another group is left alone.
    Entered enter()
    {
        const pid_t group = retrying([&] { return ::tcgetpgrp(terminal_); });
        if (group < 0) {
            return Entered::failed;
        }
        if (group != ::getpgrp()) {
            return Entered::in_background;
        }
        termios settings{};
        if (retrying([&] { return ::tcgetattr(terminal_, &settings); }) != 0) {
            return Entered::failed;
        }
        if (in_force_ && key_mode::holds(settings)) {
            return Entered::in_force;
        }
        before_ = settings;
        const termios keys = key_mode::entered(settings);
        if (retrying([&] { return ::tcsetattr(terminal_, TCSANOW, &keys); }) != 0) {
            return Entered::failed;
        }
        in_force_ = true;
        return Entered::in_force;
    }

    // Puts back the fields that the key mode set, as they were before it,
    // while the terminal still holds the key mode in them; every other
    // change that someone made meanwhile stays, and when they changed those
    // fields, nothing is put back. Settings that cannot be read are put back
    // whole. The terminal may be in the background, or no longer the
    // controlling one: with SIGTTOU blocked the call is not stopped.
    void leave()
    {
        if (!in_force_) {
            return;
        }
        in_force_ = false;
        termios settings{};
        if (retrying([&] { return ::tcgetattr(terminal_, &settings); }) != 0) {
            (void)retrying([&] { return ::tcsetattr(terminal_, TCSANOW, &before_); });
        } else if (key_mode::holds(settings)) {
            const termios restored = key_mode::left(settings, before_);
            (void)retrying([&] { return ::tcsetattr(terminal_, TCSANOW, &restored); });
        }
    }

  private:
    int terminal_;
    termios before_{};
    bool in_force_ = false;
};

// --- time -----------------------------------------------------------------------

constexpr long nanoseconds_per_second = 1'000'000'000;

timespec from_now(long nanoseconds)
{
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    time.tv_nsec += nanoseconds;
    time.tv_sec += time.tv_nsec / nanoseconds_per_second;
    time.tv_nsec %= nanoseconds_per_second;
    return time;
}

bool earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// What is left until the deadline, never less than nothing.
timespec left_until(const timespec& deadline)
{
    const timespec time = from_now(0);
    if (!earlier(time, deadline)) {
        return {0, 0};
    }
    timespec left{deadline.tv_sec - time.tv_sec, deadline.tv_nsec - time.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_nsec += nanoseconds_per_second;
        --left.tv_sec;
    }
    return left;
}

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

class KeyWait {
  public:
    explicit KeyWait(Terminal terminal) : terminal_(terminal), mode_(terminal.descriptor) {}

    void run()
    {
        signals_.install();
        read_key();
        mode_.leave();
        signals_.uninstall();
    }

  private:
    enum class Wake { ready, time_up, end };
    enum class Came { bytes, nothing, end };

    // The key, the rest of a UTF-8 character whose bytes come apart, the
    // echo, then whatever comes with the key.
    void read_key()
    {
        std::array<unsigned char, 64> keys{};
        std::size_t size = 0;
        while (size == 0) {
            if (take_within(nullptr, keys.data(), keys.size(), size) == Came::end) {
                return;
            }
        }
        timespec next_byte_by = from_now(byte_gap);
        const timespec follow_ups_end = from_now(follow_up_limit);

        while (key_bytes::may_become_character(keys.data(), size)) {
            const Came came =
                take_within(&next_byte_by, keys.data() + size, keys.size() - size, size);
            if (came == Came::end) {
                return;
            }
            if (came == Came::nothing) {
                break;
            }
            next_byte_by = from_now(byte_gap);
        }

        const key_bytes::FirstKey key =
            key_bytes::first_key(keys.data(), size, key_bytes::build_charset);
        if (key.echoed && !echo(keys.data(), key.length)) {
            return;
        }

        // So that none of it is left for whatever reads the terminal next:
        // after an Esc or more bytes than the key's, what comes within a
        // tenth of a second of the byte before; else only what is there.
        if (!key_bytes::more_may_follow(keys.data(), size, key)) {
            next_byte_by = from_now(0);
        }
        for (;;) {
            std::array<unsigned char, 64> rest{};
            std::size_t taken = 0;
            const timespec& deadline =
                earlier(next_byte_by, follow_ups_end) ? next_byte_by : follow_ups_end;
            if (take_within(&deadline, rest.data(), rest.size(), taken) != Came::bytes) {
                return;
            }
            next_byte_by = from_now(byte_gap);
        }
    }

    // Reads what the terminal brings before the deadline (none: no
    // deadline) into `room`, adding to `size`.
    Came take_within(const timespec* deadline, unsigned char* room, std::size_t capacity,
                     std::size_t& size)
    {
        if (capacity == 0) {
            return Came::nothing;
        }
        for (;;) {
            const Wake wake = sleep(false, deadline);
            if (wake != Wake::ready) {
                return wake == Wake::time_up ? Came::nothing : Came::end;
            }
            const ssize_t count =
                retrying([&] { return ::read(terminal_.descriptor, room, capacity); });
            if (count > 0) {
                size += static_cast<std::size_t>(count);
                return Came::bytes;
            }
            // Taken by another reader since the terminal was found ready.
            if (count == 0 || !posix::not_ready()) {
                return Came::end;
            }
        }
    }

    // Echoes the key; a terminal that takes no output now is waited for,
    // with the signals let in. False when the wait has to end; a failed echo
    // is given up.
    bool echo(const unsigned char* key, std::size_t length)
    {
        for (std::size_t echoed = 0; echoed < length;) {
            // A borrowed descriptor blocks: written only once it takes output.
            if (terminal_.borrowed && sleep(true, nullptr) != Wake::ready) {
                return false;
            }
            const ssize_t count = retrying(
                [&] { return ::write(terminal_.descriptor, key + echoed, length - echoed); });
            if (count > 0) {
                echoed += static_cast<std::size_t>(count);
            } else if (count == 0 || !posix::not_ready()) {
                return true;
            } else if (sleep(true, nullptr) == Wake::end) {
                return false;
            }
        }
        return true;
    }

    // Sleeps until the terminal can be read, or written with `for_output`,
    // or the deadline (none: no deadline) has passed. The caught signals
    // come in only here and are acted on here, and here the key mode is set
    // wherever it is not in force.
    Wake sleep(bool for_output, const timespec* deadline)
    {
        for (;;) {
            act_on(signals_.take());
            if (key_mode_wanted_) {
                const Entered entered = mode_.enter();
                if (entered == Entered::failed) {
                    return Wake::end;
                }
                // Its settings are not for a group in the background to set.
                if (entered == Entered::in_background) {
                    if (!stop_in_background(SIGTTOU)) {
                        return Wake::end;
                    }
                    continue;
                }
                key_mode_wanted_ = false;
            }
            timespec left{};
            if (deadline != nullptr) {
                left = left_until(*deadline);
            }
            const int count = posix::sleep_until_ready(terminal_.descriptor, for_output,
                                                       deadline != nullptr ? &left : nullptr,
                                                       &signals_.start_mask());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return Wake::end;
            }
            if (count == 0) {
                return Wake::time_up;
            }
            // Input while in the background is for the group in the
            // foreground.
            if (!for_output && !in_foreground()) {
                if (!stop_in_background(SIGTTIN)) {
                    return Wake::end;
                }
                continue;
            }
            return Wake::ready;
        }
    }

    // An ending signal ends the process, a stop stops it, a continuation has
    // the key mode set again; each with the terminal put back first.
    void act_on(const Arrivals& arrivals)
    {
        if (arrivals.ending != 0) {
            mode_.leave();
            CaughtSignals::end_by(arrivals.ending);
        }
        if (arrivals.stopping != 0) {
            mode_.leave();
            (void)signals_.stop_by(arrivals.stopping, false);
            key_mode_wanted_ = true;
        }
        if (arrivals.continued) {
            key_mode_wanted_ = true;
        }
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
        mode_.leave();
        const bool continued = signals_.stop_by(stop_signal, true);
        key_mode_wanted_ = true;
        return continued || in_foreground();
    }

    [[nodiscard]] bool in_foreground() const
    {
        return retrying([&] { return ::tcgetpgrp(terminal_.descriptor); }) == ::getpgrp();
    }

    Terminal terminal_;
    CaughtSignals signals_;
    KeyMode mode_;
    bool key_mode_wanted_ = true;
};

// The controlling terminal: /dev/tty, or else (no descriptor left to open,
// none that select can watch, no /dev/tty) a standard descriptor that is it.
Terminal open_terminal()
{
    const int terminal =
        retrying([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (posix::can_watch(terminal)) {
        return {terminal, false};
    }
    if (terminal >= 0) {
        ::close(terminal);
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
