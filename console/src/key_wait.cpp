// The key wait on POSIX systems: one key press at the controlling terminal,
// read in a mode of the wait's own, and echoed when it is a character.
//
// While the wait lasts, every signal that would end or stop the process is
// blocked and caught; the signals come in only while the wait sleeps, and a
// handler only records that its signal came. The wait's loop then acts on
// them, knowing the terminal's mode: it puts the terminal's settings back
// whenever the terminal still holds the mode the wait set, and ends or stops
// by the signal that came, as its default action would.
#include "platform.hpp"
#include "posix_calls.hpp"
#include "utf8.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

namespace {

using posix::retrying;

// --- the signals ----------------------------------------------------------------

enum class Handling { left_alone, ending, stopping, continuing };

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

std::array<volatile std::sig_atomic_t, NSIG> arrived{};
volatile std::sig_atomic_t any_arrived = 0;

extern "C" void record_arrival(int signal_number)
{
    if (signal_number > 0 && signal_number < NSIG) {
        arrived[static_cast<std::size_t>(signal_number)] = 1;
        any_arrived = 1;
    }
}

bool take_arrival(int signal_number)
{
    auto& flag = arrived[static_cast<std::size_t>(signal_number)];
    const bool came = flag != 0;
    flag = 0;
    return came;
}

void set_action(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    (void)::sigaction(signal_number, &action, nullptr);
}

// --- the terminal's settings ----------------------------------------------------

bool same_settings(const termios& a, const termios& b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
        a.c_lflag != b.c_lflag) {
        return false;
    }
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (a.c_cc[i] != b.c_cc[i]) {
            return false;
        }
    }
    return true;
}

// One key at a time, with no echo of the terminal's own; the keys that would
// stop, interrupt or quit the process, or stop the output, are plain keys.
termios key_mode_of(const termios& settings)
{
    termios keys = settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    return keys;
}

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

// --- the key --------------------------------------------------------------------

// How many of the bytes read belong to the first key, and whether it is a
// character to echo.
struct FirstKey {
    std::size_t length;
    bool echoed;
};

// Whether every byte behind the first of `size` continues a UTF-8 sequence.
bool continuations_follow(const unsigned char* keys, std::size_t size)
{
    for (std::size_t i = 1; i < size; ++i) {
        if (!utf8::is_continuation(keys[i])) {
            return false;
        }
    }
    return true;
}

// A whole UTF-8 character is one valid sequence in its shortest form, no
// surrogate, at most U+10FFFF; the length of the one that the bytes begin
// with, or 0.
std::size_t utf8_character_length(const unsigned char* keys, std::size_t size)
{
    const unsigned char lead = keys[0];
    const std::size_t length = utf8::sequence_length(lead);
    if (length == 0 || size < length || !continuations_follow(keys, length)) {
        return 0;
    }
    const unsigned char second = keys[1];
    const bool shortest_and_in_range =
        (lead != 0xE0 || second >= 0xA0) && (lead != 0xED || second <= 0x9F) &&
        (lead != 0xF0 || second >= 0x90) && (lead != 0xF4 || second <= 0x8F);
    return shortest_and_in_range ? length : 0;
}

// The first key is one whole UTF-8 character, echoed unless it is one of the
// C1 controls U+0080 to U+009F (C2 80 to C2 9F); or else one byte, echoed
// when it is a printable character of the build's set: ASCII, and in the
// Latin-1 build also 0xA0 to 0xFF.
FirstKey first_key(const unsigned char* keys, std::size_t size)
{
    const std::size_t length = utf8_character_length(keys, size);
    if (length > 0) {
        return {length, keys[0] != 0xC2 || keys[1] >= 0xA0};
    }
    const unsigned char key = keys[0];
#ifdef CONSOLE_UTF8
    return {1, key >= 0x20 && key < 0x7F};
#else
    return {1, (key >= 0x20 && key < 0x7F) || key >= 0xA0};
#endif
}

// Whether the bytes so far may still become one UTF-8 character.
bool may_become_character(const unsigned char* keys, std::size_t size)
{
    return utf8::sequence_length(keys[0]) > size && continuations_follow(keys, size);
}

// --- the wait -------------------------------------------------------------------

class KeyWait {
  public:
    explicit KeyWait(int terminal) : terminal_(terminal) {}

    void start()
    {
        sigset_t caught{};
        ::sigemptyset(&caught);
        for (int s = 1; s < NSIG; ++s) {
            const Handling handling = handling_of(s);
            handling_[static_cast<std::size_t>(s)] = handling;
            if (handling != Handling::left_alone) {
                ::sigaddset(&caught, s);
            }
        }
        ::sigprocmask(SIG_BLOCK, &caught, &start_mask_);
        struct sigaction record {};
        ::sigemptyset(&record.sa_mask);
        record.sa_handler = record_arrival;
        for (int s = 1; s < NSIG; ++s) {
            const auto i = static_cast<std::size_t>(s);
            if (handling_[i] == Handling::left_alone) {
                continue;
            }
            // A signal that the process was started to ignore stays ignored
            // (a continuation is always noted), and so does one that cannot
            // be caught here.
            if (::sigaction(s, &record, &previous_[i]) != 0) {
                handling_[i] = Handling::left_alone;
            } else if (s != SIGCONT && previous_[i].sa_handler == SIG_IGN) {
                (void)::sigaction(s, &previous_[i], nullptr);
                handling_[i] = Handling::left_alone;
            }
        }
    }

    void run()
    {
        std::array<unsigned char, 64> keys{};
        std::size_t size = 0;
        while (size == 0) {
            if (wait_acting_on_signals(false, nullptr) != Wake::ready ||
                read_keys(keys.data(), keys.size(), size) == Read::ended) {
                return;
            }
        }
        timespec next_byte_by = from_now(byte_gap);
        const timespec follow_up_ends = from_now(follow_up_limit);

        // The rest of a UTF-8 character whose bytes come apart.
        while (may_become_character(keys.data(), size)) {
            const Wake wake = wait_acting_on_signals(false, &next_byte_by);
            if (wake == Wake::time_up) {
                break;
            }
            const std::size_t before = size;
            if (wake == Wake::end ||
                read_keys(keys.data() + size, keys.size() - size, size) == Read::ended) {
                return;
            }
            if (size > before) {
                next_byte_by = from_now(byte_gap);
            }
        }

        // The echo; a terminal that takes no output now is waited for, with
        // the signals let in.
        const FirstKey key = first_key(keys.data(), size);
        for (std::size_t echoed = 0; key.echoed && echoed < key.length;) {
            const ssize_t count = retrying(
                [&] { return ::write(terminal_, keys.data() + echoed, key.length - echoed); });
            if (count > 0) {
                echoed += static_cast<std::size_t>(count);
            } else if (count == 0 || !posix::not_ready()) {
                break;
            } else if (wait_acting_on_signals(true, nullptr) == Wake::end) {
                return;
            }
        }

        // Whatever comes with the key is taken too, so that none of it is
        // left for whatever reads the terminal next: after an Esc or more
        // bytes than the key's, what comes within a tenth of a second of the
        // byte before; else only what is there already.
        if (keys[0] != 0x1B && size == key.length) {
            next_byte_by = from_now(0);
        }
        for (;;) {
            const Wake wake = wait_acting_on_signals(
                false, earlier(next_byte_by, follow_up_ends) ? &next_byte_by : &follow_up_ends);
            std::array<unsigned char, 64> rest{};
            std::size_t taken = 0;
            if (wake != Wake::ready || read_keys(rest.data(), rest.size(), taken) == Read::ended) {
                return;
            }
            if (taken > 0) {
                next_byte_by = from_now(byte_gap);
            }
        }
    }

    void finish()
    {
        put_settings_back_if_ours();
        for (int s = 1; s < NSIG; ++s) {
            const auto i = static_cast<std::size_t>(s);
            if (handling_[i] != Handling::left_alone) {
                (void)::sigaction(s, &previous_[i], nullptr);
            }
        }
        ::sigprocmask(SIG_SETMASK, &start_mask_, nullptr);
    }

  private:
    enum class KeyMode { in_force, in_background, failed };
    enum class Wake { ready, time_up, end };
    enum class Read { some, nothing, ended };

    [[nodiscard]] bool in_foreground() const
    {
        return retrying([&] { return ::tcgetpgrp(terminal_); }) == ::getpgrp();
    }

    // Sets the key mode, unless the terminal holds it already, taking the
    // settings that it replaces as the ones to put back.
    KeyMode enter_key_mode()
    {
        const pid_t group = retrying([&] { return ::tcgetpgrp(terminal_); });
        if (group < 0) {
            return KeyMode::failed;
        }
        if (group != ::getpgrp()) {
            return KeyMode::in_background;
        }
        termios settings{};
        if (retrying([&] { return ::tcgetattr(terminal_, &settings); }) != 0) {
            return KeyMode::failed;
        }
        if (key_mode_in_force_ && same_settings(settings, key_mode_)) {
            return KeyMode::in_force;
        }
        settings_before_ = settings;
        key_mode_ = key_mode_of(settings);
        if (retrying([&] { return ::tcsetattr(terminal_, TCSANOW, &key_mode_); }) != 0) {
            return KeyMode::failed;
        }
        key_mode_in_force_ = true;
        // What the terminal took of it, which is what it holds while the
        // key mode is in force.
        (void)retrying([&] { return ::tcgetattr(terminal_, &key_mode_); });
        return KeyMode::in_force;
    }

    // Puts back the settings from before the key mode if the terminal still
    // holds the key mode; settings that another program or the shell has set
    // meanwhile stay. The terminal may be in the background, or no longer
    // the controlling one: with SIGTTOU blocked the call is not stopped.
    void put_settings_back_if_ours()
    {
        if (!key_mode_in_force_) {
            return;
        }
        key_mode_in_force_ = false;
        termios settings{};
        if (retrying([&] { return ::tcgetattr(terminal_, &settings); }) == 0 &&
            same_settings(settings, key_mode_)) {
            (void)retrying([&] { return ::tcsetattr(terminal_, TCSANOW, &settings_before_); });
        }
    }

    // Acts on the signals that came: an ending one ends the process, a
    // stopping one stops it, a continuation has the key mode set again.
    void act_on_signals()
    {
        if (any_arrived == 0) {
            return;
        }
        any_arrived = 0;
        for (int s = 1; s < NSIG; ++s) {
            if (handling_[static_cast<std::size_t>(s)] == Handling::ending && take_arrival(s)) {
                end_by(s);
            }
        }
        for (int s = 1; s < NSIG; ++s) {
            if (handling_[static_cast<std::size_t>(s)] == Handling::stopping && take_arrival(s)) {
                (void)stop_by(s, false);
            }
        }
        if (take_arrival(SIGCONT)) {
            key_mode_wanted_ = true;
        }
    }

    [[noreturn]] void end_by(int signal_number)
    {
        put_settings_back_if_ours();
        set_action(signal_number, SIG_DFL);
        (void)::raise(signal_number);
        sigset_t ending{};
        ::sigemptyset(&ending);
        ::sigaddset(&ending, signal_number);
        ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        // Not reached: the signal's default action has ended the process.
        __builtin_trap();
    }

    // Stops the process (or its whole group) by a stopping signal as its
    // default action would, with the terminal's settings put back and the
    // ending signals at their default actions meanwhile, so that a stopped
    // program can be ended. Only the signals that the process was started
    // with unblocked come in meanwhile. Returns whether it was continued: an
    // orphaned group's stop is discarded.
    bool stop_by(int stop_signal, bool whole_group)
    {
        put_settings_back_if_ours();
        set_ending_actions(SIG_DFL);
        set_action(stop_signal, SIG_DFL);
        // The stop itself and its continuation come in even when the process
        // was started with them blocked.
        sigset_t stop_and_continuation{};
        ::sigemptyset(&stop_and_continuation);
        ::sigaddset(&stop_and_continuation, stop_signal);
        ::sigaddset(&stop_and_continuation, SIGCONT);
        arrived[SIGCONT] = 0;
        (void)(whole_group ? ::kill(0, stop_signal) : ::raise(stop_signal));
        sigset_t blocked{};
        ::sigprocmask(SIG_SETMASK, &start_mask_, &blocked);
        ::sigprocmask(SIG_UNBLOCK, &stop_and_continuation, nullptr);
        // Here the process has been stopped and continued, or not stopped.
        ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
        set_ending_actions(record_arrival);
        const auto stop_index = static_cast<std::size_t>(stop_signal);
        // A stopping signal is left alone only when it was ignored at start.
        set_action(stop_signal,
                   handling_[stop_index] == Handling::stopping ? record_arrival : SIG_IGN);
        key_mode_wanted_ = true;
        return take_arrival(SIGCONT);
    }

    // Gives every ending signal that the wait handles the action `handler`.
    void set_ending_actions(void (*handler)(int))
    {
        for (int s = 1; s < NSIG; ++s) {
            if (handling_[static_cast<std::size_t>(s)] == Handling::ending) {
                set_action(s, handler);
            }
        }
    }

    // Waits until the terminal can be read, or written with `for_output`,
    // or the deadline (none: no deadline) has passed. The caught signals
    // come in only here and are acted on here, and here the key mode is set
    // wherever it is not in force. Wake::end when the wait has to end.
    Wake wait_acting_on_signals(bool for_output, const timespec* deadline)
    {
        for (;;) {
            act_on_signals();
            if (key_mode_wanted_) {
                const KeyMode mode = enter_key_mode();
                if (mode == KeyMode::failed) {
                    return Wake::end;
                }
                if (mode == KeyMode::in_background) {
                    // Stopped as the terminal would stop it; an orphaned
                    // group's stop is discarded, and then it never gets the
                    // terminal.
                    if (!stop_by(SIGTTOU, true) && !in_foreground()) {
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
            const int count = posix::sleep_until_ready(
                terminal_, for_output, deadline != nullptr ? &left : nullptr, &start_mask_);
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
            // foreground: this one stops until it has the terminal.
            if (!for_output && !in_foreground()) {
                key_mode_wanted_ = true;
                continue;
            }
            return Wake::ready;
        }
    }

    // Reads what the terminal has ready into `room`, adding to `size`.
    Read read_keys(unsigned char* room, std::size_t capacity, std::size_t& size) const
    {
        if (capacity == 0) {
            return Read::nothing;
        }
        const ssize_t count = retrying([&] { return ::read(terminal_, room, capacity); });
        if (count > 0) {
            size += static_cast<std::size_t>(count);
            return Read::some;
        }
        // Taken by another reader since the terminal was found ready.
        return count < 0 && posix::not_ready() ? Read::nothing : Read::ended;
    }

    int terminal_;
    sigset_t start_mask_{};
    // Filled by sigaction for every signal that is handled.
    std::array<struct sigaction, NSIG> previous_; // NOLINT(cppcoreguidelines-pro-type-member-init)
    // How each signal is handled while the wait lasts: left alone when the
    // process was started to ignore it.
    std::array<Handling, NSIG> handling_{};
    termios settings_before_{};
    termios key_mode_{};
    bool key_mode_in_force_ = false;
    bool key_mode_wanted_ = true;
};

int open_terminal()
{
    const int terminal =
        retrying([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (terminal >= 0 && !posix::can_watch(terminal)) {
        ::close(terminal);
        return -1;
    }
    return terminal;
}

} // namespace

void wait_for_key()
{
    const int terminal = open_terminal();
    if (terminal < 0) {
        return;
    }
    KeyWait wait(terminal);
    wait.start();
    wait.run();
    wait.finish();
    ::close(terminal);
}

} // namespace console::platform
