// SPDX-License-Identifier: MIT
// Angle classifier: acute below 90 degrees, right at 90, obtuse above.
#include <console/console.hpp>

#include <optional>

// Reads one number, prints its class or reports that there was none, and waits for a key on either
// path.
int main()
{
    console::end_line();
    console::write("Escribe el angulo:");
    const std::optional<float> angle = console::read_float();

    if (!angle) {
        console::report_not_a_number();
    } else {
        if (*angle < 90.0F) {
            console::write("Angulo agudo");
        } else if (*angle <= 90.0F) {
            // Smaller angles went above, so only exactly 90 lands here.
            console::write("angulo recto");
        }
        if (*angle > 90.0F) {
            console::write("angulo obtuso");
        }
    }

    console::wait_for_key();
    return 0;
}
