// SPDX-License-Identifier: MIT
// What the frame needs from the operating system; one source file for each
// platform implements it.
#pragma once

#include <cstddef>

namespace console::platform {

// Hands a fixed text of the program to standard output. Its bytes are
// Latin-1, or UTF-8 in the UTF-8 build. A failed write is ignored.
void write_text(const char* data, std::size_t size);

// Hands bytes that came in on standard input, such as a name, back to
// standard output. A failed write is ignored.
void write_typed(const char* data, std::size_t size);

// Whether typed bytes go out exactly as fixed texts do, so that both can be
// handed on together.
#ifdef _WIN32
inline constexpr bool typed_bytes_pass_as_text = false;
#else
inline constexpr bool typed_bytes_pass_as_text = true;
#endif

// Reads what standard input has ready, up to `capacity` bytes, waiting for
// it when none is ready yet; 0 at the end of input and on an error.
std::size_t read_input(char* data, std::size_t capacity);

// Waits for one key press at the console and echoes it there.
void wait_for_key();

} // namespace console::platform
