// SPDX-License-Identifier: MIT
// Preloaded into a program by the terminal tests: handlers of SIGUSR1 and
// SIGCONT that are there before the program's own code runs, as a
// profiler's or a library's would be. Each writes one line to standard
// error each time it runs.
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
