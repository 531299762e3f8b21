/* The reference for the start-up benchmark on a terminal: the payslip
   dialogue of payslip_stdio.c, then a plain wait for one key at the
   controlling terminal with its echo. */
#include <fcntl.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

/* Reads one salary through stdio, prints three equal deductions and the remainder, and on either
   outcome flushes before blocking on a key from /dev/tty, so redirected standard input does not
   feed the wait. */
static void wait_for_key(void)
{
    int terminal = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (terminal < 0) {
        return;
    }
    struct termios before, keys;
    if (tcgetattr(terminal, &before) == 0) {
        keys = before;
        /* Without ICANON the read returns at the first byte, not after Enter; without ECHO only
           the write below shows the key. */
        keys.c_lflag &= ~(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(terminal, TCSANOW, &keys);
        char key;
        if (read(terminal, &key, 1) == 1 && key >= 0x20 && key < 0x7f) {
            write(terminal, &key, 1);
        }
        /* The settings belong to the terminal and would outlast the process. */
        tcsetattr(terminal, TCSANOW, &before);
    }
    close(terminal);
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
    /* A salary of 300 gives 12 here and a net of 264. */
    float item = (float)(salary * 0.04);
    fputs("En base a tu salario se calcularan los siguientes servicios:     \n", stdout);
    fputs(" 4% de ISR, 4% de infonavit, 4% de vales de despensa       \n", stdout);
    printf("ISR: -%g\n", (double)item);
    printf(" Infonavit: -%g\n", (double)item);
    printf(" Vales de despensa: -%g\n", (double)item);
    float net = (float)((double)salary - item - item - item);
    printf("\nTu salario total es de: %g", (double)net);
    /* The last text ends without a newline and could otherwise stay buffered during the wait. */
    fflush(stdout);
    wait_for_key();
    return 0;
}
