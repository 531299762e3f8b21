// SPDX-License-Identifier: MIT
// Preloaded into a program by the terminal tests: handlers of SIGUSR1 and
// SIGCONT that are there before the program's own code runs, as a
// profiler's or a library's would be. Each writes one line to standard
// error each time it runs; at a normal exit one more line says whether both
// are the actions of these signals again.
#include <signal.h>
#include <unistd.h>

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
}

__attribute__((constructor)) static void install_handlers(void)
{
    struct sigaction action = {0};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_signal;
    (void)sigaction(SIGUSR1, &action, NULL);
    action.sa_handler = note_continuation;
    (void)sigaction(SIGCONT, &action, NULL);
}

__attribute__((destructor)) static void check_handlers(void)
{
    struct sigaction usr1 = {0};
    struct sigaction cont = {0};
    (void)sigaction(SIGUSR1, NULL, &usr1);
    (void)sigaction(SIGCONT, NULL, &cont);
    static const char in_place[] = "the library's handlers at the end\n";
    static const char replaced[] = "the library's handlers replaced at the end\n";
    if ((usr1.sa_flags & SA_SIGINFO) == 0 && usr1.sa_handler == note_signal &&
        (cont.sa_flags & SA_SIGINFO) == 0 && cont.sa_handler == note_continuation) {
        (void)write(STDERR_FILENO, in_place, sizeof in_place - 1);
    } else {
        (void)write(STDERR_FILENO, replaced, sizeof replaced - 1);
    }
}
