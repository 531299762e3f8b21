// SPDX-License-Identifier: MIT
#include "float_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace console {

namespace {

constexpr std::uint32_t limb_base = 1'000'000'000;

// A whole number in base 10^9, least significant limb first. A float is
// m * 2^e with m below 2^24 and e from -149 to 104: m * 2^e, or m * 5^-e for
// the digits of a negative e, has at most 112 decimal digits.
class Decimal {
  public:
    // Only the limbs below size() are ever read.
    explicit Decimal(std::uint32_t value) { limbs_[0] = value; }

    // Multiplies by a factor of at most 2^31, so that every limb's product
    // with its carry fits 64 bits.
    void multiply(std::uint32_t factor)
    {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(product % limb_base);
            carry = product / limb_base;
        }
        while (carry != 0) {
            limbs_[size_++] = static_cast<std::uint32_t>(carry % limb_base);
            carry /= limb_base;
        }
    }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::uint32_t limb(std::size_t i) const { return limbs_[i]; }

  private:
    std::array<std::uint32_t, 14> limbs_;
    std::size_t size_ = 1;
};

constexpr std::array<std::uint32_t, 14> powers_of_five = {
    1,     5,      25,      125,     625,      3125,      15625,
    78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};

int digit_count(std::uint32_t value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

// Writes the digits of a limb, `width` of them with leading zeros.
char* put_digits(char* out, std::uint32_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Six significant digits of a positive value, rounded, and the decimal
// exponent of the first of them.
struct Rounded {
    std::array<char, 6> digits;
    int exponent;
};

Rounded round_to_six_digits(std::uint32_t mantissa, int binary_exponent)
{
    // Trailing zero bits only make the multiplications longer.
    if (binary_exponent < 0) {
        const int zeros = std::min(std::countr_zero(mantissa), -binary_exponent);
        mantissa >>= static_cast<unsigned>(zeros);
        binary_exponent += zeros;
    }
    // value = number * 10^-shift
    Decimal number(mantissa);
    int shift = 0;
    if (binary_exponent < 0) {
        shift = -binary_exponent;
        int left = shift;
        for (; left >= 13; left -= 13) {
            number.multiply(powers_of_five[13]);
        }
        number.multiply(powers_of_five[static_cast<std::size_t>(left)]);
    } else {
        int left = binary_exponent;
        for (; left >= 30; left -= 30) {
            number.multiply(std::uint32_t{1} << 30U);
        }
        number.multiply(std::uint32_t{1} << static_cast<unsigned>(left));
    }

    // The leading digits come from the top two limbs; below them only
    // whether anything is nonzero matters.
    const std::size_t top = number.size() - 1;
    const int top_digits = digit_count(number.limb(top));
    std::array<char, 18> leading;
    char* end = put_digits(leading.data(), number.limb(top), top_digits);
    if (top > 0) {
        end = put_digits(end, number.limb(top - 1), 9);
    }
    bool rest_nonzero = false;
    for (std::size_t i = 0; i + 1 < top; ++i) {
        rest_nonzero = rest_nonzero || number.limb(i) != 0;
    }
    const auto available = static_cast<std::size_t>(end - leading.data());
    for (std::size_t i = 7; i < available; ++i) {
        rest_nonzero = rest_nonzero || leading[i] != '0';
    }

    Rounded rounded{};
    rounded.exponent = top_digits + 9 * static_cast<int>(top) - 1 - shift;
    for (std::size_t i = 0; i < 6; ++i) {
        rounded.digits[i] = i < available ? leading[i] : '0';
    }
    const char next = available > 6 ? leading[6] : '0';
    const bool odd = ((rounded.digits[5] - '0') & 1) != 0;
    if (next > '5' || (next == '5' && (rest_nonzero || odd))) {
        std::size_t i = 6;
        while (i > 0 && rounded.digits[i - 1] == '9') {
            rounded.digits[--i] = '0';
        }
        if (i == 0) {
            rounded.digits[0] = '1';
            ++rounded.exponent;
        } else {
            ++rounded.digits[i - 1];
        }
    }
    return rounded;
}

char* put_text(char* out, std::string_view text)
{
    for (const char c : text) {
        *out++ = c;
    }
    return out;
}

} // namespace

std::string_view format_float(float value, std::span<char, 32> text)
{
    // The float's bits; std::bit_cast would do, but not every C++ library
    // that the programs are built with has it yet (Emscripten's libc++ 13).
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31U) != 0;
    const std::uint32_t biased_exponent = (bits >> 23U) & 0xFFU;
    const std::uint32_t fraction = bits & 0x7FFFFFU;
    if (biased_exponent == 0xFF) {
        if (fraction != 0) {
            return "nan";
        }
        return negative ? "-inf" : "inf";
    }

    char* out = text.data();
    if (negative) {
        *out++ = '-';
    }
    if (biased_exponent == 0 && fraction == 0) {
        *out++ = '0';
        return {text.data(), static_cast<std::size_t>(out - text.data())};
    }
    const std::uint32_t mantissa = biased_exponent == 0 ? fraction : (fraction | 0x800000U);
    const int binary_exponent =
        biased_exponent == 0 ? -149 : static_cast<int>(biased_exponent) - 150;
    const Rounded rounded = round_to_six_digits(mantissa, binary_exponent);

    // Trailing zeros are dropped, and the point with them.
    std::size_t significant = 6;
    while (significant > 1 && rounded.digits[significant - 1] == '0') {
        --significant;
    }
    const std::string_view digits(rounded.digits.data(), significant);
    const int exponent = rounded.exponent;
    if (exponent < -4 || exponent >= 6) {
        *out++ = digits[0];
        if (significant > 1) {
            *out++ = '.';
            out = put_text(out, digits.substr(1));
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        out = put_digits(out, static_cast<std::uint32_t>(magnitude), 2);
    } else if (exponent >= 0) {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        out = put_text(out, std::string_view(rounded.digits.data(), whole));
        if (significant > whole) {
            *out++ = '.';
            out = put_text(out, digits.substr(whole));
        }
    } else {
        // From "0." for an exponent of -1 to "0.000" for one of -4.
        out = put_text(out,
                       std::string_view("0.000").substr(0, static_cast<std::size_t>(1 - exponent)));
        out = put_text(out, digits);
    }
    return {text.data(), static_cast<std::size_t>(out - text.data())};
}

} // namespace console
