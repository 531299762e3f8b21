// SPDX-License-Identifier: MIT
// The float write's text, made by the frame itself: the C library's
// formatted print costs a program more at start than the rest of a dialogue.
#pragma once

#include <span>
#include <string_view>

namespace console {

// Formats a float like printf's "%.6g" of its exact value: 6 significant
// digits, correctly rounded (ties to even), trailing zeros dropped, at
// least two exponent digits, "inf", "-inf" and "nan".
std::string_view format_float(float value, std::span<char, 32> text);

} // namespace console
