// SPDX-License-Identifier: MIT
// The console frame shared by the six dialogue programs.
//
// Output is kept until the frame is about to wait for input (a read that
// finds nothing buffered, or the key wait), then handed to standard output in
// one piece, so every prompt is visible before the program waits. Input comes
// from standard input through one buffer shared by the number reads and the
// name-line read.
// Once a number read fails or meets the end of input, every later number read
// of the run fails too; the name-line read does not depend on that state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "console/utf8.hpp"

namespace console {

namespace detail {
// Never defined nor run: a text that calls it is refused when it is compiled,
// and the compiler's message shows the call.
void utf8_in_a_latin1_text(const char* what_to_write);
} // namespace detail

// A fixed text of the program: a string literal, whose bytes are Latin-1,
// each letter beyond ASCII written as its escape ("\301" for "Á"). Whether it
// is plain ASCII is known when the program is compiled, and a text that
// holds a UTF-8 sequence (a letter typed as it is in a UTF-8 source) is
// refused there: a Latin-1 text holds no byte 0x80-0x9F (the controls), so
// a whole UTF-8 sequence, a byte 0xC2-0xF4 followed by as many bytes
// 0x80-0xBF as it leads, is none of its.
class Text {
  public:
    template <std::size_t Size>
    // NOLINTNEXTLINE(modernize-avoid-c-arrays): a string literal is an array.
    consteval Text(const char (&literal)[Size])
        : data_(literal), size_(Size - 1), ascii_(is_ascii(literal))
    {
        if (holds_utf8(literal)) {
            detail::utf8_in_a_latin1_text("write the Latin-1 escape, such as \\301 for A acute");
        }
    }

    [[nodiscard]] constexpr std::string_view bytes() const { return {data_, size_}; }
    [[nodiscard]] constexpr bool ascii() const { return ascii_; }

  private:
    template <std::size_t Size>
    static consteval bool is_ascii(const char (&literal)[Size]) // NOLINT(modernize-avoid-c-arrays)
    {
        for (std::size_t i = 0; i + 1 < Size; ++i) {
            if (static_cast<unsigned char>(literal[i]) >= 0x80) {
                return false;
            }
        }
        return true;
    }

    // NOLINTNEXTLINE(modernize-avoid-c-arrays): a string literal is an array.
    template <std::size_t Size> static consteval bool holds_utf8(const char (&literal)[Size])
    {
        // (The terminating zero continues no sequence: no byte past it is read.)
        for (std::size_t i = 0; i + 1 < Size; ++i) {
            const std::size_t length =
                utf8::sequence_length(static_cast<unsigned char>(literal[i]));
            bool whole = length > 0;
            for (std::size_t next = 1; whole && next < length; ++next) {
                whole = utf8::is_continuation(static_cast<unsigned char>(literal[i + next]));
            }
            if (whole) {
                return true;
            }
        }
        return false;
    }

    const char* data_;
    std::size_t size_;
    bool ascii_;
};

// Writes a fixed text of the program byte for byte (Latin-1).
void write(Text text);

// Writes a name exactly as it was typed, whatever the build's character set.
void write_name(std::string_view name);

// Writes one newline.
void end_line();

// Writes a whole number in decimal, with a minus sign when it is negative.
void write_integer(std::int64_t value);

// Writes a float in general notation with 6 significant digits, like "%g".
void write_float(float value);

// Reads a decimal whole number that fits 32 bits. No value when the text is
// not a number, the number does not fit, the input has ended, or an earlier
// number read of this run failed.
[[nodiscard]] std::optional<std::int32_t> read_integer();

// Reads a decimal number, rounded to double precision and then to float.
// No value under the same conditions as read_integer, and also when the
// number lies beyond the range of a double.
[[nodiscard]] std::optional<float> read_float();

// Reads the rest of the current line into the buffer: at most 39 bytes are
// kept, followed by a zero byte; the rest of a longer line is dropped, and so
// are the newline and a carriage return before it. The UTF-8 build cuts a
// longer line only between whole UTF-8 characters. Returns the bytes kept.
std::string_view read_name_line(std::span<char, 40> buffer);

// Writes "El valor introducido no es un numero" and a newline: the answer of
// a program to an entry that could not be read as a number.
void report_not_a_number();

// Hands what is still kept to standard output, then waits for one key press
// at the terminal and echoes its character, if it has one. Returns at once
// when the process has no terminal. What is written after it is handed on at
// once.
void wait_for_key();

} // namespace console
