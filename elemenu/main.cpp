// SPDX-License-Identifier: MIT
// Element families menu: lists the alkali metals or the lanthanides.
#include <console/console.hpp>

#include <cstdint>
#include <optional>

// Prints a numbered menu, reads one integer and prints the list that belongs to it, then waits for
// a key whatever the answer was. Only 1 and 3 have a list; another integer, such as 2, matches
// neither test and goes straight to the wait.
int main()
{
    console::write(" Menu de elementos \n");
    console::write(" 1.ALCALINO \n");
    console::write(" 2.ALCALINOTERREOS \n");
    console::write("3.LANTANIDOS \n");
    console::write(" 4.ACTINIDOS \n");
    console::write(" 5.METALES DE TRANSICION \n");
    console::write(" 6.METALES DE BLOQUEO \n");
    console::write(" 7.METALOIDES \n");
    console::write(" 8.NO METALES \n");
    // The space behind the newline already belongs to the next line, so entry 10 is indented by
    // two spaces.
    console::write(" 9.ALOGENOS \n ");
    console::write(" 10.GASES NOBLES \n");
    console::write(" \n Que opcion elijes?? \t");
    const std::optional<std::int32_t> choice = console::read_integer();

    if (!choice) {
        console::report_not_a_number();
    } else {
        if (*choice == 1) {
            // Each entry both begins and ends with a newline, which leaves an empty line between
            // neighbours.
            console::write("\n Litio      Li \n");
            console::write("\n Sodio      Na \n");
            console::write("\n Potasio    K \n");
            console::write("\n Rubidio    Rb \n");
            console::write("\n Cesio      Cs \n");
            console::write("\n Francio    Fr \n");
        }
        if (*choice == 3) {
            // The heading ends in a tab, so the newline that opens the first entry closes this
            // line and no empty line follows it.
            console::write("\n LANTANIDOS \t");
            console::write("\n Cerio         Ce \n");
            console::write("\n Praseodimio   Pr \n");
            console::write("\n Neodimio      Nd \n");
            console::write("\n Prometio      Pm \n");
            console::write("\n Semario       Sm \n");
            console::write("\n Eoropio       Eu \n");
            console::write("\n Gadolineo     Gd \n");
            console::write("\n Terbio        Tb \n");
            console::write("\n Disprosio     Dy \n");
            console::write("\n Holmio        Ho \n");
            console::write("\n Erbio         Er \n");
            console::write("\n Tulio         Tm \n");
            console::write("\n Iterbio       Yb \n");
            console::write("\n Lutecio       Lu \n");
        }
    }

    console::wait_for_key();
    return 0;
}
