// What the frame needs from the operating system; one source file for each
// platform implements it.
#pragma once

#include <cstddef>

namespace console::platform {

// Hands the bytes to standard output; a failed write is ignored.
void write_output(const char* data, std::size_t size) noexcept;

// Reads what standard input has ready, up to `capacity` bytes; 0 at the end
// of input and on an error.
std::size_t read_input(char* data, std::size_t capacity) noexcept;

// Waits for one key press at the console and echoes it there.
void wait_for_key() noexcept;

} // namespace console::platform
