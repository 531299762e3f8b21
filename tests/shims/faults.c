// SPDX-License-Identifier: MIT
/* Preloaded into a dynamically linked program, this makes the system calls
 * that the frame makes behave in some of the ways that POSIX allows them to:
 *
 *   FAULTS=short      every read and write moves at most one byte
 *   FAULTS=eintr      every other read and write is interrupted (EINTR)
 *   FAULTS=eagain     every other read and write finds the descriptor not
 *                     ready (EAGAIN)
 *   FAULTS=write0     every write returns 0
 *   FAULTS=open       the first open of the terminal is interrupted
 *   FAULTS=no-tty     /dev/tty cannot be opened (ENOENT), as in a container
 *                     that has no such node, while the standard descriptors
 *                     are still the controlling terminal
 *   FAULTS=tcsetattr  the first change of the terminal's settings is
 *                     interrupted, and so is the first one back to line mode
 *   FAULTS=terminal   the first tcgetattr and the first tcgetpgrp are
 *                     interrupted
 *   FAULTS=stolen     the first read of a terminal finds what was typed
 *                     taken by another reader just before it (logged as
 *                     "stolen" with FAULTS=log)
 *   FAULTS=segv       a sleep in ppoll faults (SIGSEGV), as a fault of
 *                     the program itself would, once the signal mask that
 *                     it was given is in force
 *   FAULTS=call=N     the N-th call of tcgetattr, tcsetattr and tcgetpgrp
 *                     together fails with EIO
 *   FAULTS=log        each such call appends a line to the file that
 *                     FAULTS_LOG names: its name, and "back" behind a
 *                     tcsetattr to line mode
 *
 * Several may be given, separated by commas. Only read, write, open,
 * ppoll, tcgetattr, tcsetattr and tcgetpgrp are changed; a signal that
 * interrupts a sleep is real, not made here.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

static int has_fault(const char* name)
{
    const char* faults = getenv("FAULTS");
    size_t length = strlen(name);
    while (faults != NULL && *faults != '\0') {
        if (strncmp(faults, name, length) == 0 &&
            (faults[length] == ',' || faults[length] == '\0')) {
            return 1;
        }
        faults = strchr(faults, ',');
        if (faults != NULL) {
            ++faults;
        }
    }
    return 0;
}

/* Whether this call, the count-th of its kind, fails: every other one. */
static int every_other(unsigned* count) { return (*count)++ % 2 == 0; }

static int failed(int error)
{
    errno = error;
    return -1;
}

/* The fault of a read or a write, the count-th of its kind: the error that
 * it fails with, or 0 when it goes through, perhaps with a smaller size. */
static int fault_of_transfer(unsigned* count, size_t* size)
{
    if (has_fault("eintr") && every_other(count)) {
        return EINTR;
    }
    if (has_fault("eagain") && every_other(count)) {
        return EAGAIN;
    }
    if (has_fault("short") && *size > 1) {
        *size = 1;
    }
    return 0;
}

/* With FAULTS=log, appends the line to the file that FAULTS_LOG names. */
static void log_line(const char* line)
{
    if (!has_fault("log")) {
        return;
    }
    const char* path = getenv("FAULTS_LOG");
    int (*real_open)(const char*, int, ...) = NULL;
    ssize_t (*real_write)(int, const void*, size_t) = NULL;
    *(void**)&real_open = dlsym(RTLD_NEXT, "open");
    *(void**)&real_write = dlsym(RTLD_NEXT, "write");
    int log = path != NULL ? real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (log >= 0) {
        (void)real_write(log, line, strlen(line));
        (void)real_write(log, "\n", 1);
        (void)close(log);
    }
}

ssize_t read(int descriptor, void* data, size_t size)
{
    static ssize_t (*real)(int, void*, size_t);
    static unsigned count;
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "read");
    }
    static int stolen;
    if (has_fault("stolen") && !stolen && isatty(descriptor)) {
        stolen = 1;
        char taken[256];
        (void)real(descriptor, taken, sizeof taken);
        log_line("stolen");
    }
    int error = fault_of_transfer(&count, &size);
    return error != 0 ? failed(error) : real(descriptor, data, size);
}

int ppoll(struct pollfd* watched, nfds_t count, const struct timespec* timeout,
          const sigset_t* mask)
{
    static int (*real)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "ppoll");
    }
    if (has_fault("segv")) {
        if (mask != NULL) {
            (void)sigprocmask(SIG_SETMASK, mask, NULL);
        }
        /* A page that may not be touched. */
        volatile int* page = mmap(NULL, sizeof(int), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *page = 0;
    }
    return real(watched, count, timeout, mask);
}

ssize_t write(int descriptor, const void* data, size_t size)
{
    static ssize_t (*real)(int, const void*, size_t);
    static unsigned count;
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "write");
    }
    if (has_fault("write0")) {
        return 0;
    }
    int error = fault_of_transfer(&count, &size);
    return error != 0 ? failed(error) : real(descriptor, data, size);
}

static int open_terminal(const char* real_name, const char* path, int flags, va_list rest)
{
    static int opened;
    int (*real)(const char*, int, ...) = NULL;
    *(void**)&real = dlsym(RTLD_NEXT, real_name);
    /* A mode is passed only with O_CREAT or O_TMPFILE, which holds the bits
     * of O_DIRECTORY. */
    mode_t mode =
        (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
    if (strcmp(path, "/dev/tty") == 0) {
        if (has_fault("no-tty")) {
            return failed(ENOENT);
        }
        if (has_fault("open") && !opened) {
            opened = 1;
            return failed(EINTR);
        }
    }
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    int result = open_terminal("open", path, flags, rest);
    va_end(rest);
    return result;
}

int open64(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    int result = open_terminal("open64", path, flags, rest);
    va_end(rest);
    return result;
}

/* Whether this call of the terminal's (the next in their count) fails, as
 * FAULTS=call=N has it; logged as FAULTS=log has it. */
static int terminal_call_fails(const char* name)
{
    static unsigned count;
    ++count;
    log_line(name);
    const char* faults = getenv("FAULTS");
    const char* call = faults != NULL ? strstr(faults, "call=") : NULL;
    return call != NULL && strtoul(call + 5, NULL, 10) == count;
}

int tcsetattr(int descriptor, int when, const struct termios* settings)
{
    static int (*real)(int, int, const struct termios*);
    static int interrupted;
    static int interrupted_back;
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "tcsetattr");
    }
    if (terminal_call_fails((settings->c_lflag & ICANON) != 0 ? "tcsetattr back" : "tcsetattr")) {
        return failed(EIO);
    }
    if (has_fault("tcsetattr")) {
        if (!interrupted) {
            interrupted = 1;
            return failed(EINTR);
        }
        if (!interrupted_back && (settings->c_lflag & ICANON) != 0) {
            interrupted_back = 1;
            return failed(EINTR);
        }
    }
    return real(descriptor, when, settings);
}

int tcgetattr(int descriptor, struct termios* settings)
{
    static int (*real)(int, struct termios*);
    static int interrupted;
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "tcgetattr");
    }
    if (terminal_call_fails("tcgetattr")) {
        return failed(EIO);
    }
    if (has_fault("terminal") && !interrupted) {
        interrupted = 1;
        return failed(EINTR);
    }
    return real(descriptor, settings);
}

pid_t tcgetpgrp(int descriptor)
{
    static pid_t (*real)(int);
    static int interrupted;
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "tcgetpgrp");
    }
    if (terminal_call_fails("tcgetpgrp")) {
        return failed(EIO);
    }
    if (has_fault("terminal") && !interrupted) {
        interrupted = 1;
        return failed(EINTR);
    }
    return real(descriptor);
}
