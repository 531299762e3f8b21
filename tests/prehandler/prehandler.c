// Preloaded into a program by the terminal tests: a handler of SIGUSR1 that
// is there before the program's own code runs, as a profiler's or a
// library's would be. It writes one line to standard error each time.
#include <signal.h>
#include <unistd.h>

static void note_signal(int signal_number)
{
    (void)signal_number;
    static const char line[] = "handled by the library\n";
    (void)write(STDERR_FILENO, line, sizeof line - 1);
}

__attribute__((constructor)) static void install_handler(void)
{
    struct sigaction action = {0};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_signal;
    (void)sigaction(SIGUSR1, &action, NULL);
}
