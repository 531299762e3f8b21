// SPDX-License-Identifier: MIT
// Rail trip discount: one announcement for a dear trip, one for a long stay.
#include <console/console.hpp>

#include <optional>

// The texts are Latin-1 bytes: \355 is "í".
int main()
{
    console::write("Velantra S.A.");
    console::end_line();
    console::write("Captura la distancia del viaje:");
    const std::optional<float> distance = console::read_float();

    if (!distance) {
        console::report_not_a_number();
    } else {
        // The exact product has at most 27 significant bits, so the float
        // product is the one rounding of it.
        const float trip_price = *distance * 2.5F;
        if (trip_price >= 800.0F) {
            console::write("Viaje con Descuento");
        }
        console::write("Velantra S.A.");
        console::end_line();
        console::write("Captura los d\355as de estancia:");
        const std::optional<float> days_of_stay = console::read_float();
        if (!days_of_stay) {
            console::report_not_a_number();
        } else if (*days_of_stay >= 7.0F) {
            console::write("Viaje con Descuento");
        }
    }

    console::wait_for_key();
    return 0;
}
