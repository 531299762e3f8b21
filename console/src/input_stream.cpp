// SPDX-License-Identifier: MIT
#include "input_stream.hpp"
#include "console/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace console {

namespace {

bool is_white_space(int c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

// Enough significant digits to round any decimal text correctly to double:
// beyond 767 digits only whether any later digit is nonzero can matter.
constexpr std::size_t kept_digits = 800;

// A power of ten far enough out that any kept digits overflow or underflow a
// double; the exponent of the conversion is held within it.
constexpr std::int64_t exponent_bound = 100000;

// A written exponent is held at this, which is far beyond any shift that the
// digits of an input can make, and far from overflowing.
constexpr std::int64_t written_exponent_bound = 1000000000000000;

// How many of the kept bytes of a cut line to keep so that the cut does not
// fall inside a UTF-8 character: the character whose lead byte is among
// them and that the first dropped byte continues is dropped whole. Bytes
// that are no UTF-8 stay as they are.
std::size_t whole_utf8_characters(std::string_view kept, char first_dropped) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(kept[i]); };
    if (!utf8::is_continuation(static_cast<unsigned char>(first_dropped))) {
        return kept.size();
    }
    std::size_t start = kept.size();
    while (start > 0 && kept.size() - start < 3 && utf8::is_continuation(byte(start - 1))) {
        --start;
    }
    if (start == 0) {
        return kept.size();
    }
    const std::size_t lead = start - 1;
    return utf8::sequence_length(byte(lead)) > kept.size() - lead ? lead : kept.size();
}

// Converts the decimal number whose significant digits (no leading zeros;
// none for zero) stand at the start of `text`: the value is
// digits * 10^exponent. The digits are rounded to the nearest double, and that
// to the nearest float. No value when the double would overflow, or when a
// nonzero value would round to zero in double precision. The exponent is
// written into `text` behind the digits.
std::optional<float> decimal_to_float(bool negative, std::span<char> text, std::size_t digit_count,
                                      std::int64_t exponent)
{
    if (digit_count == 0) {
        return negative ? -0.0F : 0.0F;
    }
    exponent = std::clamp(exponent, -exponent_bound, exponent_bound);
    char* end = text.data() + digit_count;
    *end++ = 'e';
    end = std::to_chars(end, text.data() + text.size() - 1, exponent).ptr;
    *end = '\0';

    // The C library's conversion rounds correctly, and it costs a program
    // nothing at start: the C++ library's would bring its floating-point
    // support, and the maths library with it, into every dynamically linked
    // program. The text holds no decimal point, so the locale cannot matter.
    char* parsed_end = nullptr;
    const double magnitude = std::strtod(text.data(), &parsed_end);
    if (parsed_end != end || magnitude == 0.0 || magnitude > std::numeric_limits<double>::max()) {
        return std::nullopt;
    }

    // Rounded to nearest, ties to even: from the midpoint between the largest
    // float and 2^128 upward the result is infinite.
    constexpr double float_overflow = 0x1.ffffffp+127;
    const float rounded = magnitude >= float_overflow ? std::numeric_limits<float>::infinity()
                                                      : static_cast<float>(magnitude);
    return negative ? -rounded : rounded;
}

} // namespace

int InputStream::peek()
{
    if (next_ == filled_ && !refill()) {
        return end_of_input;
    }
    return static_cast<unsigned char>(buffer_[next_]);
}

bool InputStream::refill()
{
    if (source_ended_) {
        return false;
    }
    consumed_before_ += next_;
    next_ = 0;
    filled_ = source_(context_, buffer_.data(), buffer_.size());
    if (filled_ == 0) {
        source_ended_ = true;
        return false;
    }
    return true;
}

bool InputStream::skip_white_space()
{
    for (;;) {
        while (next_ < filled_) {
            if (!is_white_space(static_cast<unsigned char>(buffer_[next_]))) {
                return true;
            }
            ++next_;
        }
        if (!refill()) {
            failed_ = true;
            return false;
        }
    }
}

bool InputStream::take_sign()
{
    const int c = peek();
    if (c != '+' && c != '-') {
        return false;
    }
    take();
    return c == '-';
}

void InputStream::fail_if_at_end()
{
    if (peek() == end_of_input) {
        failed_ = true;
    }
}

std::optional<std::int32_t> InputStream::read_integer()
{
    if (failed_ || !skip_white_space()) {
        return std::nullopt;
    }
    const bool negative = take_sign();
    // The magnitude is held just past the largest one that fits, so that
    // every digit of a longer number is still consumed.
    constexpr std::uint64_t too_large = 2147483649U;
    bool any_digit = false;
    std::uint64_t magnitude = 0;
    for (int c = peek(); is_digit(c); c = peek()) {
        any_digit = true;
        magnitude = std::min(magnitude * 10 + static_cast<unsigned>(c - '0'), too_large);
        take();
    }
    const std::uint64_t limit = negative ? 2147483648U : 2147483647U;
    if (!any_digit || magnitude > limit) {
        failed_ = true;
        return std::nullopt;
    }
    fail_if_at_end();
    const auto value = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<float> InputStream::read_float()
{
    if (failed_ || !skip_white_space()) {
        return std::nullopt;
    }
    const bool negative = take_sign();

    // The value is digits * 10^exponent. Leading zeros are not kept; digits
    // past the kept ones only shift the exponent, and a nonzero one among
    // them is kept as one final 1 so that it still decides the rounding.
    // The digits are gathered where the conversion reads them, with room for
    // the exponent behind them.
    std::array<char, kept_digits + 1 + 24> digits;
    std::size_t digit_count = 0;
    bool dropped_nonzero = false;
    std::int64_t exponent = 0;
    bool any_digit = false;
    bool seen_point = false;
    for (int c = peek();; c = peek()) {
        if (is_digit(c)) {
            any_digit = true;
            if (digit_count == 0 && c == '0') {
                exponent -= seen_point ? 1 : 0;
            } else if (digit_count < kept_digits) {
                digits[digit_count++] = static_cast<char>(c);
                exponent -= seen_point ? 1 : 0;
            } else {
                dropped_nonzero = dropped_nonzero || c != '0';
                exponent += seen_point ? 0 : 1;
            }
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
        take();
    }
    if (!any_digit) {
        failed_ = true;
        return std::nullopt;
    }

    if (const int c = peek(); c == 'e' || c == 'E') {
        take();
        const bool negative_exponent = take_sign();
        std::int64_t written = 0;
        for (int d = peek(); is_digit(d); d = peek()) {
            written = std::min<std::int64_t>(written * 10 + (d - '0'), written_exponent_bound);
            take();
        }
        exponent += negative_exponent ? -written : written;
    }

    if (dropped_nonzero) {
        digits[digit_count++] = '1';
        exponent -= 1;
    }
    const std::optional<float> value = decimal_to_float(negative, digits, digit_count, exponent);
    if (!value) {
        failed_ = true;
        return std::nullopt;
    }
    fail_if_at_end();
    return value;
}

std::string_view InputStream::read_line(std::span<char, 40> buffer, Cut cut)
{
    constexpr std::size_t capacity = 39;
    std::size_t kept = 0;
    std::uint64_t length = 0;
    char last = '\0';
    char first_dropped = '\0';
    bool ended_by_newline = false;
    while (!ended_by_newline && peek() != end_of_input) {
        const char* start = buffer_.data() + next_;
        const std::size_t available = filled_ - next_;
        const char* newline = std::find(start, start + available, '\n');
        const auto part = static_cast<std::size_t>(newline - start);
        const std::size_t stored = std::min(part, capacity - kept);
        std::memcpy(buffer.data() + kept, start, stored);
        if (stored < part && length <= capacity) {
            first_dropped = start[stored];
        }
        kept += stored;
        if (part > 0) {
            last = start[part - 1];
            length += part;
        }
        ended_by_newline = part < available;
        next_ += part + (ended_by_newline ? 1 : 0);
    }
    // A carriage return that ends the line together with its newline is part
    // of the line end, not of the line.
    if (ended_by_newline && last == '\r' && length <= capacity) {
        --kept;
    }
    if (cut == Cut::between_utf8_characters && length > capacity) {
        kept = whole_utf8_characters(std::string_view(buffer.data(), kept), first_dropped);
    }
    buffer[kept] = '\0';
    return {buffer.data(), kept};
}

} // namespace console
