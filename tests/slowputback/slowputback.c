/* Preloaded into a program by the terminal tests: every change of a
 * terminal's settings back to line mode takes a fifth of a second, so that
 * a signal can be sent, for certain, while the key wait puts the settings
 * back before it stops.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <termios.h>
#include <time.h>

int tcsetattr(int descriptor, int when, const struct termios* settings)
{
    static int (*real)(int, int, const struct termios*);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "tcsetattr");
    }
    if ((settings->c_lflag & ICANON) != 0) {
        int error = errno;
        struct timespec left = {0, 200000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        errno = error;
    }
    return real(descriptor, when, settings);
}
