// SPDX-License-Identifier: MIT
// The float write against the C library's "%.6g", for any four bytes taken
// as a float.
#include "float_format.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    const auto value = std::bit_cast<float>(bits);
    std::array<char, 64> expected{};
    if (std::isnan(value)) {
        std::memcpy(expected.data(), "nan", 4);
    } else {
        (void)std::snprintf(expected.data(), expected.size(), "%.6g", static_cast<double>(value));
    }
    std::array<char, 32> text{};
    if (console::format_float(value, text) != std::string_view(expected.data())) {
        std::abort();
    }
    return 0;
}
