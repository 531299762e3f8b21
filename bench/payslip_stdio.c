// SPDX-License-Identifier: MIT
/* The reference for the start-up benchmark: the payslip dialogue for the
   salary 300, written with stdio by a minimal C program; built with
   -DKEY_WAIT, it then waits for one key at the controlling terminal, plainly,
   and echoes it there. */
#include <stdio.h>
#ifdef KEY_WAIT
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

static void wait_for_key(void)
{
#ifdef KEY_WAIT
    int terminal = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (terminal < 0) {
        return;
    }
    struct termios before;
    if (tcgetattr(terminal, &before) == 0) {
        struct termios keys = before;
        keys.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(terminal, TCSANOW, &keys);
        char key = 0;
        if (read(terminal, &key, 1) == 1 && key >= 0x20 && key < 0x7f) {
            (void)!write(terminal, &key, 1);
        }
        tcsetattr(terminal, TCSANOW, &before);
    }
    close(terminal);
#endif
}

int main(void)
{
    float salary = 0.0f;
    fputs("Escribe tu salario mensual -solo numero-\t\t\n", stdout);
    fflush(stdout);
    if (scanf("%f", &salary) != 1 || salary <= 0.0f) {
        fputs("salario incorrecto\n", stdout);
        fflush(stdout);
        wait_for_key();
        return 0;
    }
    float item = (float)(salary * 0.04);
    fputs("En base a tu salario se calcularan los siguientes servicios:     \n", stdout);
    fputs(" 4% de ISR, 4% de infonavit, 4% de vales de despensa       \n", stdout);
    printf("ISR: -%g\n", (double)item);
    printf(" Infonavit: -%g\n", (double)item);
    printf(" Vales de despensa: -%g\n", (double)item);
    float net = (float)((double)salary - item - item - item);
    printf("\nTu salario total es de: %g", (double)net);
    fflush(stdout);
    wait_for_key();
    return 0;
}
