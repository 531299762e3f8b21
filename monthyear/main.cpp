// SPDX-License-Identifier: MIT
// Month and year: names the month, and for some months the school stage of
// the year, every answer right behind the name.
#include <console/console.hpp>

#include <array>
#include <optional>
#include <string_view>

// The texts are Latin-1 bytes: \277 is "¿" and \361 is "ñ".
int main()
{
    std::array<char, 40> name_buffer{};
    console::write("Escribe tu nombre");
    const std::string_view name = console::read_name_line(name_buffer);
    console::write_name(name);
    console::end_line();

    console::write("\277En que mes te encuentras?");
    const std::optional<float> month = console::read_float();
    console::write_name(name);

    // The year is asked after December, and after a month in range that
    // names no month; the line of the month part is still open then.
    bool asks_year = false;
    if (!month || *month > 12.0F || *month <= 0.0F) {
        console::write("El valor introducido es INCORRECTO porfavor intentelo de nuevo");
    } else if (*month == 1.0F) {
        console::write("El mes en que estas es Enero");
    } else if (*month == 2.0F) {
        console::write("El mes en que estas es Febrero");
    } else if (*month == 3.0F) {
        console::write("El mes en que estas es Marzo");
    } else if (*month == 4.0F) {
        console::write("El mes en que estas es Abril");
    } else if (*month == 5.0F) {
        console::write("El mes en que estas es Mayo");
    } else if (*month == 6.0F) {
        console::write("El mes en que estas es Junio");
    } else if (*month == 7.0F) {
        console::write("El mes en que estas es Julio");
    } else if (*month == 8.0F) {
        console::write("El mes en que estas es Agosto");
    } else if (*month == 9.0F) {
        console::write("El mes en que estas es Septiembre");
    } else if (*month == 10.0F) {
        console::write("El mes en que estas es Octubre");
    } else if (*month == 11.0F) {
        console::write("El mes en que estas es Noviembre");
    } else if (*month == 12.0F) {
        console::write("El mes en que estas es Diciembre");
        asks_year = true;
    } else {
        asks_year = true;
    }

    if (asks_year) {
        console::write("\n");
        console::write_name(name);
        console::write("\277En que a\361o te encuentras?");
        const std::optional<float> year = console::read_float();
        console::write_name(name);
        if (!year) {
            console::write("El valor introducido es INCORRECTO porfavor intentelo de nuevo");
        } else if (*year < 2013.0F && *year > 2008.0F) {
            console::write("Hace un a\361o aun estava en la secundaria");
        } else if (*year >= 2013.0F && *year <= 2015.0F) {
            console::write("Cursando bachillerato");
        } else if (*year >= 2016.0F && *year <= 2019.0F) {
            console::write("Cursando la univercidad");
        } else if (*year <= 2008.0F) {
            console::write("El a\361o es muy viejo");
        } else if (*year >= 2020.0F) {
            console::write("El a\361o es muy lejano");
        }
    }

    console::wait_for_key();
    return 0;
}
