// SPDX-License-Identifier: MIT
/* Preloaded into a program by the terminal tests, so that a signal can be
 * sent, for certain, while the key wait is at a given point: every change
 * of a terminal's settings back to line mode takes a fifth of a second
 * (the restore before a stop), and so does what follows the first change
 * of the signal mask after a stop that the program raised itself (once it
 * is continued). Before each such fifth of a second it appends a line to
 * the file that SLOW_PUT_BACK_LOG names, if any: "put back" or "mask".
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void take_a_fifth_of_a_second(const char* what)
{
    int error = errno;
    const char* path = getenv("SLOW_PUT_BACK_LOG");
    int log = path != NULL ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (log >= 0) {
        (void)write(log, what, strlen(what));
        (void)write(log, "\n", 1);
        (void)close(log);
    }
    struct timespec left = {0, 200000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = error;
}

int tcsetattr(int descriptor, int when, const struct termios* settings)
{
    static int (*real)(int, int, const struct termios*);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "tcsetattr");
    }
    if ((settings->c_lflag & ICANON) != 0) {
        take_a_fifth_of_a_second("put back");
    }
    return real(descriptor, when, settings);
}

static volatile sig_atomic_t stopped;

int raise(int signal_number)
{
    static int (*real)(int);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "raise");
    }
    int result = real(signal_number);
    if (signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU) {
        stopped = 1;
    }
    return result;
}

int pthread_sigmask(int how, const sigset_t* set, sigset_t* old)
{
    static int (*real)(int, const sigset_t*, sigset_t*);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "pthread_sigmask");
    }
    int result = real(how, set, old);
    if (stopped) {
        stopped = 0;
        take_a_fifth_of_a_second("mask");
    }
    return result;
}
