// SPDX-License-Identifier: MIT
// Preloaded into a program by the terminal tests: a thread of a library's
// own, started before the program's code runs, that only sleeps. It blocks
// no signal, so the kernel may give it any signal sent to the process.
#include <pthread.h>
#include <unistd.h>

static void* sleep_for_ever(void* unused)
{
    (void)unused;
    for (;;) {
        (void)pause();
    }
    return NULL;
}

__attribute__((constructor)) static void start_thread(void)
{
    pthread_t thread = 0;
    if (pthread_create(&thread, NULL, sleep_for_ever, NULL) == 0) {
        (void)pthread_detach(thread);
    }
}
