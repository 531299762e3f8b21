// The console frame shared by the six dialogue programs.
//
// Output goes straight to standard output with no buffer in between, so every
// text is visible the moment it is written. Input comes from standard input
// through one buffer shared by the number reads and the name-line read.
// Once a number read fails or meets the end of input, every later number read
// of the run fails too; the name-line read does not depend on that state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace console {

// Writes a fixed text of the program byte for byte (Latin-1).
void write(std::string_view text);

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

// Waits for one key press at the terminal and echoes its character, if it
// has one. Returns at once when the process has no terminal.
void wait_for_key();

} // namespace console
