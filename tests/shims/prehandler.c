// SPDX-License-Identifier: MIT
// Preloaded into a program by the terminal tests: handlers of SIGUSR1 and
// SIGCONT that are there before the program's own code runs, as a
// profiler's or a library's would be. Each writes one line to standard
// error each time it runs; at a normal exit one more line says whether both
// are the actions of these signals again. A handler of SIGRTMIN+1 that
// takes a siginfo_t writes what it says of the sender: "queued: code C
// from PID with V" (C is the si_code, V the value sent). In the environment,
//   PREHANDLER_CONTINUE_WITH_SIGINFO=1  the SIGCONT handler takes a siginfo_t
//   PREHANDLER_STOP_WHEN_CONTINUED=1    the first time it runs, the SIGCONT
//                                       handler raises SIGTSTP
//   PREHANDLER_RESETHAND=1              the SIGUSR1 handler hands the signal
//                                       back to its default action as it
//                                       runs (SA_RESETHAND)
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t stop_when_continued;

static void note_signal(int signal_number)
{
    (void)signal_number;
    static const char line[] = "handled by the library\n";
    (void)write(STDERR_FILENO, line, sizeof line - 1);
}

static void note_continuation(int signal_number)
{
    (void)signal_number;
    static const char line[] = "continued, says the library\n";
    (void)write(STDERR_FILENO, line, sizeof line - 1);
    if (stop_when_continued) {
        stop_when_continued = 0;
        (void)raise(SIGTSTP);
    }
}

static void note_continuation_with_info(int signal_number, siginfo_t* info, void* context)
{
    (void)info;
    (void)context;
    note_continuation(signal_number);
}

// Writes the text, then the number in decimal, to standard error; safe in a
// handler.
static void write_number(const char* text, long number)
{
    char digits[24];
    size_t at = sizeof digits;
    unsigned long rest = number < 0 ? 0UL - (unsigned long)number : (unsigned long)number;
    do {
        digits[--at] = (char)('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (number < 0) {
        digits[--at] = '-';
    }
    (void)write(STDERR_FILENO, text, strlen(text));
    (void)write(STDERR_FILENO, digits + at, sizeof digits - at);
}

static void note_queued(int signal_number, siginfo_t* info, void* context)
{
    (void)signal_number;
    (void)context;
    write_number("queued: code ", info->si_code);
    write_number(" from ", (long)info->si_pid);
    write_number(" with ", info->si_value.sival_int);
    (void)write(STDERR_FILENO, "\n", 1);
}

static int set_in_environment(const char* name)
{
    const char* value = getenv(name);
    return value != NULL && value[0] == '1';
}

__attribute__((constructor)) static void install_handlers(void)
{
    struct sigaction action = {0};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_signal;
    action.sa_flags = set_in_environment("PREHANDLER_RESETHAND") ? SA_RESETHAND : 0;
    (void)sigaction(SIGUSR1, &action, NULL);
    action.sa_flags = 0;
    if (set_in_environment("PREHANDLER_CONTINUE_WITH_SIGINFO")) {
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = note_continuation_with_info;
    } else {
        action.sa_handler = note_continuation;
    }
    (void)sigaction(SIGCONT, &action, NULL);
    struct sigaction queued = {0};
    sigemptyset(&queued.sa_mask);
    queued.sa_flags = SA_SIGINFO;
    queued.sa_sigaction = note_queued;
    (void)sigaction(SIGRTMIN + 1, &queued, NULL);
    stop_when_continued = set_in_environment("PREHANDLER_STOP_WHEN_CONTINUED");
}

__attribute__((destructor)) static void check_handlers(void)
{
    struct sigaction usr1 = {0};
    struct sigaction cont = {0};
    (void)sigaction(SIGUSR1, NULL, &usr1);
    (void)sigaction(SIGCONT, NULL, &cont);
    static const char in_place[] = "the library's handlers at the end\n";
    static const char replaced[] = "the library's handlers replaced at the end\n";
    const int cont_in_place = (cont.sa_flags & SA_SIGINFO) != 0
                                  ? cont.sa_sigaction == note_continuation_with_info
                                  : cont.sa_handler == note_continuation;
    if ((usr1.sa_flags & SA_SIGINFO) == 0 && usr1.sa_handler == note_signal && cont_in_place) {
        (void)write(STDERR_FILENO, in_place, sizeof in_place - 1);
    } else {
        (void)write(STDERR_FILENO, replaced, sizeof replaced - 1);
    }
}
