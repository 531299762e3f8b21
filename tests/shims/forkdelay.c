// SPDX-License-Identifier: MIT
/* Preloaded into the tests' shells, this holds up the parent of every fork
 * for 50 ms, so that the child runs first, as it often does on a busy
 * machine: a shell that counts on running first after a fork is caught
 * every time.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

pid_t fork(void)
{
    static pid_t (*real)(void);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "fork");
    }
    pid_t child = real();
    if (child > 0) {
        int error = errno;
        struct timespec left = {0, 50000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        errno = error;
    }
    return child;
}
