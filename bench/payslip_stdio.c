/* The reference for the start-up benchmark: the payslip dialogue for the
   salary 300, written with stdio by a minimal static C program. */
#include <stdio.h>

int main(void)
{
    float salary = 0.0f;
    fputs("Escribe tu salario mensual -solo numero-\t\t\n", stdout);
    fflush(stdout);
    if (scanf("%f", &salary) != 1 || salary <= 0.0f) {
        fputs("salario incorrecto\n", stdout);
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
    return 0;
}
