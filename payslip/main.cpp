// SPDX-License-Identifier: MIT
// Salary deductions: three 4 % items and the net salary of a monthly salary.
#include <console/console.hpp>

#include <optional>

// Reads a monthly salary and takes one of three paths: a refusal, a slip up to a limit of five
// minimum wages, or a slip above it. Both slips work out three equal items of 4 %, but the upper
// one adds the first item instead of subtracting it. Every path ends at the key wait.
int main()
{
    console::write("Escribe tu salario mensual -solo numero-\t\t\n");
    const std::optional<float> salary = console::read_float();

    // Five times the minimum wage, rounded to float: 323.800018310546875.
    const float minimum_wage = 64.76F;
    // The product is formed in double and rounded once to float, the type of the salary it is
    // compared with: 323.8 stays within the limit, 323.81 is above it.
    const auto salary_limit = static_cast<float>(static_cast<double>(minimum_wage) * 5.0F);

    // A salary that could not be read is turned away like one of 0 or less.
    if (!salary || *salary <= 0.0F) {
        // The empty optional is tested first, so the comparison never dereferences it.
        console::write("salario incorrecto");
        console::end_line();
    } else if (*salary <= salary_limit) {
        console::write("En base a tu salario se calcularan los siguientes servicios:     \n");
        console::write(" 4% de ISR, 4% de infonavit, 4% de vales de despensa       \n");
        const auto isr = static_cast<float>(*salary * 0.04);
        const auto infonavit = static_cast<float>(*salary * 0.04);
        const auto vales = static_cast<float>(*salary * 0.04);
        console::write("ISR: -");
        console::write_float(isr);
        console::end_line();
        console::write(" Infonavit: -");
        console::write_float(infonavit);
        console::end_line();
        console::write(" Vales de despensa: -");
        console::write_float(vales);
        console::end_line();
        // The items are subtracted in double, as already rounded to float, and the result is
        // rounded once: 300 gives 300 - 12 - 12 - 12 = 264.
        const auto net_salary =
            static_cast<float>(static_cast<double>(*salary) - isr - infonavit - vales);
        console::end_line();
        console::write("Tu salario total es de: ");
        console::write_float(net_salary);
    } else {
        console::end_line();
        console::write("En base a tu salario se calcularan los siguientes servicios:");
        console::end_line();
        console::write(" 4% de Credito, 4% de infonavit, 4% de vales de despensa");
        const auto credito = static_cast<float>(*salary * 0.04);
        const auto infonavit = static_cast<float>(*salary * 0.04);
        const auto vales = static_cast<float>(*salary * 0.04);
        console::write(" Credito: +");
        console::write_float(credito);
        console::end_line();
        console::write(" Infonavit: -");
        console::write_float(infonavit);
        console::end_line();
        console::write(" Vales de despensa: -");
        console::write_float(vales);
        console::end_line();
        // The credit cancels one deduction: 1000 gives 1000 - 40 - 40 + 40 = 960.
        const auto net_salary =
            static_cast<float>(static_cast<double>(*salary) - infonavit - vales + credito);
        console::write("Tu salario total es de: ");
        console::write_float(net_salary);
        console::end_line();
    }

    console::wait_for_key();
    return 0;
}
