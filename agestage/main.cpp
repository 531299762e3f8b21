// SPDX-License-Identifier: MIT
// Age stage: the days lived and the stage of life of an age in whole years.
#include <console/console.hpp>

#include <array>
#include <cstdint>
#include <optional>

// The texts are Latin-1 bytes: \361 is "ñ".
int main()
{
    console::write("Ejemplo Estructura Simple (Si Entonces FinSi)");
    console::end_line();
    console::write("Escribe tu nombre:");
    // The name is asked for and not used.
    std::array<char, 40> name_buffer{};
    console::read_name_line(name_buffer);
    console::write("escribe tu edad:");
    const std::optional<std::int32_t> age = console::read_integer();

    if (!age) {
        console::report_not_a_number();
    } else {
        // In 64 bits the count is exact for every 32-bit age.
        const std::int64_t days_lived = std::int64_t{*age} * 365;
        console::write("Tus dias vividos son: ");
        console::write_integer(days_lived);
        console::end_line();

        if (*age < 0) {
            console::write("Aun no has nacido");
        } else if (*age > 119) {
            console::write("Prioablemente ya no estes vivo");
        } else if (*age >= 0 && *age <= 2) {
            // A newborn, at 0 years, is a baby too.
            console::write("Eres un bebe");
        } else if (*age > 2 && *age <= 11) {
            console::write("Escribe ni\361o");
        } else if (*age > 11 && *age <= 17) {
            console::write("Eres adolescente");
        } else if (*age > 17 && *age <= 29) {
            console::write("Eres adolescente mayor de edad");
        } else if (*age > 29 && *age <= 59) {
            console::write("Eres adulto");
        } else if (*age > 59 && *age <= 119) {
            console::write("eres adulto mayor");
        }
    }

    console::wait_for_key();
    return 0;
}
