// The frame on POSIX systems: standard output and input through their file
// descriptors, and the key wait on the controlling terminal.
#include "platform.hpp"
#include "utf8.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

namespace {

// Waits until the descriptor is ready for `events`; false when it never will be.
bool wait_until_ready(int descriptor, short events)
{
    pollfd ready{descriptor, events, 0};
    for (;;) {
        if (::poll(&ready, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

ssize_t read_retrying(int descriptor, void* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(descriptor, data, size);
        if (count >= 0) {
            return count;
        }
        // A descriptor handed over in non-blocking mode has simply nothing
        // yet: wait for it.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(descriptor, POLLIN)) {
            continue;
        }
        if (errno != EINTR) {
            return count;
        }
    }
}

// Writes all the bytes unless the descriptor fails; a write that takes
// nothing counts as failed, so that it is not tried for ever.
void write_all(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(descriptor, data, size);
        if (count < 0) {
            if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                                   wait_until_ready(descriptor, POLLOUT))) {
                continue;
            }
            return;
        }
        if (count == 0) {
            return;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

void write_output(const char* data, std::size_t size)
{
    // A reader that has gone away must not end the process: the write then
    // fails like any other, and that is ignored.
    static bool broken_pipe_ignored = false;
    if (!broken_pipe_ignored) {
        (void)::signal(SIGPIPE, SIG_IGN);
        broken_pipe_ignored = true;
    }
    write_all(STDOUT_FILENO, data, size);
}

// --- the key wait -------------------------------------------------------------

// The signals that end the process, and those of job control, caught while
// the wait lasts. A handler only notes that its signal came: the wait's own
// loop acts on it, knowing which mode the terminal is in.
constexpr std::array ending_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};
std::array<volatile std::sig_atomic_t, NSIG> arrived{};

extern "C" void note_arrival(int signal_number)
{
    if (signal_number >= 0 && static_cast<std::size_t>(signal_number) < arrived.size()) {
        arrived[static_cast<std::size_t>(signal_number)] = 1;
    }
}

bool take_arrival(int signal_number)
{
    auto& flag = arrived[static_cast<std::size_t>(signal_number)];
    const bool came = flag != 0;
    flag = 0;
    return came;
}

template <typename Signals> sigset_t set_of(const Signals& signals)
{
    sigset_t set{};
    ::sigemptyset(&set);
    for (const int signal_number : signals) {
        ::sigaddset(&set, signal_number);
    }
    return set;
}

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
// stop, interrupt or quit the process are plain keys here.
termios key_mode_of(const termios& settings)
{
    termios keys = settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    return keys;
}

// Sets the terminal's settings; a signal that comes meanwhile does not stop
// that from happening.
bool set_settings(int terminal, const termios& settings)
{
    for (;;) {
        if (::tcsetattr(terminal, TCSANOW, &settings) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

timespec now()
{
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

timespec tenth_of_a_second_from_now()
{
    timespec time = now();
    time.tv_nsec += 100'000'000;
    if (time.tv_nsec >= 1'000'000'000) {
        time.tv_nsec -= 1'000'000'000;
        ++time.tv_sec;
    }
    return time;
}

// What is left until the deadline, never less than nothing.
timespec left_until(const timespec& deadline)
{
    const timespec time = now();
    timespec left{deadline.tv_sec - time.tv_sec, deadline.tv_nsec - time.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1'000'000'000;
        --left.tv_sec;
    }
    if (left.tv_sec < 0) {
        return {0, 0};
    }
    return left;
}

// What the wait's sleep came back with.
enum class Wake { key, time_up, end };

class KeyWait {
  public:
    explicit KeyWait(int terminal) : terminal_(terminal)
    {
        ::sigprocmask(SIG_BLOCK, &caught_, &mask_before_);
        for (std::size_t i = 0; i < caught_signals.size(); ++i) {
            const int signal_number = caught_signals[i];
            ::sigaction(signal_number, nullptr, &previous_[i]);
            arrived[static_cast<std::size_t>(signal_number)] = 0;
            // A signal that the process was started to ignore stays ignored;
            // a continuation is always noted.
            catching_[i] = signal_number == SIGCONT || previous_[i].sa_handler != SIG_IGN;
            if (catching_[i]) {
                catch_signal(signal_number);
            }
        }
    }

    KeyWait(const KeyWait&) = delete;
    KeyWait& operator=(const KeyWait&) = delete;
    KeyWait(KeyWait&&) = delete;
    KeyWait& operator=(KeyWait&&) = delete;

    ~KeyWait()
    {
        put_settings_back();
        for (std::size_t i = 0; i < caught_signals.size(); ++i) {
            ::sigaction(caught_signals[i], &previous_[i], nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
    }

    void run()
    {
        if (!set_key_mode()) {
            return;
        }
        std::array<unsigned char, 64> keys{};
        std::size_t size = 0;
        while (size == 0) {
            if (sleep(nullptr) != Wake::key) {
                return;
            }
            if (!read_keys(keys.data(), keys.size(), size)) {
                return;
            }
        }

        // The rest of a UTF-8 character whose lead byte came alone, each
        // further byte within a tenth of a second of the one before.
        const std::size_t length = utf8::sequence_length(keys[0]);
        timespec deadline = tenth_of_a_second_from_now();
        while (size < length && continues_character(keys.data(), size)) {
            const std::size_t before = size;
            if (sleep(&deadline) != Wake::key ||
                !read_keys(keys.data() + size, length - size, size)) {
                break;
            }
            if (size > before) {
                deadline = tenth_of_a_second_from_now();
            }
        }

        const std::size_t first = first_key_length(keys.data(), size);
        if (keys[0] != 0x1B && is_printable(keys.data(), first)) {
            write_all(terminal_, reinterpret_cast<const char*>(keys.data()), first);
        }
        if (keys[0] == 0x1B || size > first || more_is_waiting()) {
            take_what_follows();
        }
    }

  private:
    static constexpr std::array caught_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGCONT};

    static void catch_signal(int signal_number)
    {
        struct sigaction action {};
        ::sigemptyset(&action.sa_mask);
        action.sa_handler = note_arrival;
        ::sigaction(signal_number, &action, nullptr);
    }

    static void default_action(int signal_number)
    {
        struct sigaction action {};
        ::sigemptyset(&action.sa_mask);
        action.sa_handler = SIG_DFL;
        ::sigaction(signal_number, &action, nullptr);
    }

    [[nodiscard]] bool catching(int signal_number) const
    {
        for (std::size_t i = 0; i < caught_signals.size(); ++i) {
            if (caught_signals[i] == signal_number) {
                return catching_[i];
            }
        }
        return false;
    }

    [[nodiscard]] bool in_foreground() const { return ::tcgetpgrp(terminal_) == ::getpgrp(); }

    // Whether a continuation came since the last look, taking it.
    static bool continued()
    {
        const sigset_t continuation = set_of(std::array{SIGCONT});
        const timespec no_time{0, 0};
        bool came = take_arrival(SIGCONT);
        while (::sigtimedwait(&continuation, nullptr, &no_time) == SIGCONT) {
            came = true;
        }
        return came;
    }

    // Stops the process by a job-control signal as its default action does,
    // with the ending signals at their default actions meanwhile, so that a
    // stopped program can be ended. Returns whether it was continued: in an
    // orphaned process group the stop is discarded.
    bool stop_by(int stop_signal, bool whole_group)
    {
        struct sigaction stop_before {};
        ::sigaction(stop_signal, nullptr, &stop_before);
        default_action(stop_signal);
        sigset_t letting_through = set_of(std::array{stop_signal});
        for (const int signal_number : ending_signals) {
            if (catching(signal_number)) {
                default_action(signal_number);
                ::sigaddset(&letting_through, signal_number);
            }
        }
        (void)continued();
        const sigset_t stop = set_of(std::array{stop_signal});
        // Sent while blocked, the stop takes effect only once the ending
        // signals are let through with it.
        ::sigprocmask(SIG_BLOCK, &stop, nullptr);
        (void)(whole_group ? ::kill(0, stop_signal) : ::raise(stop_signal));
        ::sigprocmask(SIG_UNBLOCK, &letting_through, nullptr);
        // Here the process has been stopped and continued, or not stopped.
        ::sigprocmask(SIG_BLOCK, &letting_through, nullptr);
        for (const int signal_number : ending_signals) {
            if (catching(signal_number)) {
                catch_signal(signal_number);
            }
        }
        if (stop_signal == SIGTSTP) {
            catch_signal(SIGTSTP);
        } else {
            ::sigaction(stop_signal, &stop_before, nullptr);
        }
        return continued();
    }

    // Waits until the process group has the terminal: a group in the
    // background stops, as the terminal would stop it, until it is brought
    // to the foreground. False when it never will be.
    bool get_foreground()
    {
        for (;;) {
            const pid_t group = ::tcgetpgrp(terminal_);
            if (group < 0) {
                return false;
            }
            if (group == ::getpgrp()) {
                return true;
            }
            if (!stop_by(SIGTTOU, true)) {
                return false;
            }
            act_on_ending_signals();
        }
    }

    // Takes the terminal's settings as they are now, unless they are still
    // the key mode, and sets the key mode.
    bool set_key_mode()
    {
        if (!get_foreground()) {
            return false;
        }
        termios settings{};
        for (;;) {
            if (::tcgetattr(terminal_, &settings) == 0) {
                break;
            }
            if (errno != EINTR) {
                return false;
            }
        }
        if (!key_mode_in_force_ || !same_settings(settings, key_mode_)) {
            settings_before_ = settings;
            key_mode_ = key_mode_of(settings);
        }
        key_mode_in_force_ = set_settings(terminal_, key_mode_);
        return key_mode_in_force_;
    }

    // Puts back the settings from before the key mode, where the process
    // may: in the foreground. A failed attempt is made once more.
    void put_settings_back()
    {
        if (key_mode_in_force_ && in_foreground()) {
            if (!set_settings(terminal_, settings_before_)) {
                (void)set_settings(terminal_, settings_before_);
            }
        }
        key_mode_in_force_ = false;
    }

    [[noreturn]] void end_by(int signal_number)
    {
        put_settings_back();
        default_action(signal_number);
        (void)::raise(signal_number);
        const sigset_t ending = set_of(std::array{signal_number});
        ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        ::_exit(128 + signal_number);
    }

    // An ending signal that came ends the process.
    void act_on_ending_signals()
    {
        for (const int signal_number : ending_signals) {
            if (take_arrival(signal_number)) {
                end_by(signal_number);
            }
        }
    }

    // Acts on the signals that came: an ending one ends the process, a stop
    // stops it with the terminal as it was before the wait, and a
    // continuation sets the key mode again. False when the wait has to end.
    bool act_on_signals()
    {
        act_on_ending_signals();
        if (take_arrival(SIGTSTP)) {
            put_settings_back();
            (void)stop_by(SIGTSTP, false);
            act_on_ending_signals();
            (void)continued();
            return set_key_mode();
        }
        if (continued()) {
            return set_key_mode();
        }
        return true;
    }

    // Sleeps until a key can be read, the deadline (none: no deadline) has
    // passed, or the wait has to end; the caught signals come in only here.
    Wake sleep(const timespec* deadline)
    {
        for (;;) {
            if (!act_on_signals()) {
                return Wake::end;
            }
            pollfd ready{terminal_, POLLIN, 0};
            timespec left{};
            if (deadline != nullptr) {
                left = left_until(*deadline);
            }
            const int count =
                ::ppoll(&ready, 1, deadline != nullptr ? &left : nullptr, &mask_before_);
            if (count < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                return Wake::end;
            }
            if (!act_on_signals()) {
                return Wake::end;
            }
            if (count == 0) {
                return Wake::time_up;
            }
            if ((ready.revents & POLLIN) == 0) {
                return Wake::end;
            }
            // A group that was put in the background while it waited stops
            // before it reads, as the terminal would stop it, and looks again
            // once it has the terminal back.
            if (in_foreground()) {
                return Wake::key;
            }
            if (!set_key_mode()) {
                return Wake::end;
            }
        }
    }

    // Reads what the terminal has ready into the free room behind `size`
    // bytes, adding to `size`; false when the terminal has nothing more to give.
    bool read_keys(unsigned char* room, std::size_t capacity, std::size_t& size) const
    {
        for (;;) {
            const ssize_t count = ::read(terminal_, room, capacity);
            if (count > 0) {
                size += static_cast<std::size_t>(count);
                return true;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // Taken by another reader since the poll: nothing yet.
            return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    [[nodiscard]] bool more_is_waiting() const
    {
        pollfd ready{terminal_, POLLIN, 0};
        for (;;) {
            const int count = ::poll(&ready, 1, 0);
            if (count >= 0) {
                return count > 0 && (ready.revents & POLLIN) != 0;
            }
            if (errno != EINTR) {
                return false;
            }
        }
    }

    // Takes whatever else arrives within a tenth of a second: the rest of an
    // escape sequence, or of keys typed or pasted together, so that none of
    // it is left for whatever reads the terminal next.
    void take_what_follows()
    {
        std::array<unsigned char, 64> rest{};
        timespec deadline = tenth_of_a_second_from_now();
        for (;;) {
            if (sleep(&deadline) != Wake::key) {
                return;
            }
            std::size_t size = 0;
            if (!read_keys(rest.data(), rest.size(), size)) {
                return;
            }
            if (size > 0) {
                deadline = tenth_of_a_second_from_now();
            }
        }
    }

    // Whether the bytes so far can still be the start of one UTF-8 character.
    static bool continues_character(const unsigned char* keys, std::size_t size)
    {
        for (std::size_t i = 1; i < size; ++i) {
            if (!utf8::is_continuation(keys[i])) {
                return false;
            }
        }
        return true;
    }

    // How many of the bytes read belong to the first key: one byte, or one
    // whole UTF-8 character.
    static std::size_t first_key_length(const unsigned char* keys, std::size_t size)
    {
        const std::size_t length = utf8::sequence_length(keys[0]);
        if (length == 0 || length > size || !continues_character(keys, length)) {
            return 1;
        }
        return length;
    }

    // Whether a key has a character to show: a printable ASCII or Latin-1
    // byte, or a whole UTF-8 character.
    static bool is_printable(const unsigned char* key, std::size_t size)
    {
        if (size > 1) {
            return true;
        }
        return (key[0] >= 0x20 && key[0] < 0x7F) || key[0] >= 0xA0;
    }

    int terminal_;
    termios settings_before_{};
    termios key_mode_{};
    bool key_mode_in_force_ = false;
    sigset_t caught_ = set_of(caught_signals);
    sigset_t mask_before_{};
    std::array<struct sigaction, caught_signals.size()> previous_{};
    std::array<bool, caught_signals.size()> catching_{};
};

int open_terminal()
{
    for (;;) {
        const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (terminal >= 0 || errno != EINTR) {
            return terminal;
        }
    }
}

} // namespace

void write_text(const char* data, std::size_t size) { write_output(data, size); }

void write_typed(const char* data, std::size_t size) { write_output(data, size); }

std::size_t read_input(char* data, std::size_t capacity)
{
    const ssize_t count = read_retrying(STDIN_FILENO, data, capacity);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void wait_for_key()
{
    const int terminal = open_terminal();
    if (terminal < 0) {
        return;
    }
    {
        KeyWait wait(terminal);
        wait.run();
    }
    ::close(terminal);
}

} // namespace console::platform
