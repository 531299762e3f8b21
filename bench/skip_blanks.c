// SPDX-License-Identifier: MIT
/* The reference for the reading benchmark: skips blanks on standard input
   with getchar_unlocked, the fastest plain stdio loop. */
#include <stdio.h>

int main(void)
{
    int c;
    while ((c = getchar_unlocked()) == ' ' || c == '\t' || c == '\n') {
    }
    return c == EOF;
}
