// SPDX-License-Identifier: MIT
#include "console/console.hpp"

#include "float_format.hpp"
#include "input_stream.hpp"
#include "platform.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace console {

namespace {

// --- output: buffered until the program is about to wait -----------------------

// Enough for every turn of every dialogue; a longer run of writes is flushed
// in pieces of this size.
constinit std::array<char, 1024> pending{};
constinit std::size_t pending_size = 0;
// After the key wait nothing waits any more: every write is flushed at once.
constinit bool writing_through = false;

void flush()
{
    if (pending_size > 0) {
        platform::write_text(pending.data(), pending_size);
        pending_size = 0;
    }
}

void keep(std::string_view bytes)
{
    if (bytes.size() > pending.size() - pending_size) {
        flush();
        if (bytes.size() > pending.size()) {
            platform::write_text(bytes.data(), bytes.size());
            return;
        }
    }
    std::memcpy(pending.data() + pending_size, bytes.data(), bytes.size());
    pending_size += bytes.size();
    if (writing_through) {
        flush();
    }
}

// --- input: the output is flushed before a read waits -------------------------

std::size_t read_standard_input(void* /*context*/, char* data, std::size_t capacity)
{
    flush();
    return platform::read_input(data, capacity);
}

constinit std::array<char, 65536> input_buffer{};
constinit InputStream standard_input(read_standard_input, nullptr, input_buffer);

} // namespace

void write(Text text)
{
#ifdef CONSOLE_UTF8
    if (!text.ascii()) {
        // The fixed texts are Latin-1, whose code points are the first 256 of
        // Unicode: each byte above 127 becomes two UTF-8 bytes, and the runs
        // of ASCII between them are kept as they are.
        std::string_view rest = text.bytes();
        while (!rest.empty()) {
            const std::string_view::const_iterator non_ascii =
                std::find_if(rest.begin(), rest.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            const auto run = static_cast<std::size_t>(non_ascii - rest.begin());
            keep(rest.substr(0, run));
            if (run < rest.size()) {
                const auto byte = static_cast<unsigned char>(rest[run]);
                const std::array<char, 2> encoded{static_cast<char>(0xC0U | (byte >> 6U)),
                                                  static_cast<char>(0x80U | (byte & 0x3FU))};
                keep({encoded.data(), encoded.size()});
            }
            rest.remove_prefix(std::min(run + 1, rest.size()));
        }
        return;
    }
#endif
    keep(text.bytes());
}

void write_name(std::string_view name)
{
    if constexpr (platform::typed_bytes_pass_as_text) {
        keep(name);
    } else {
        flush();
        platform::write_typed(name.data(), name.size());
    }
}

void end_line() { keep("\n"); }

void write_integer(std::int64_t value)
{
    std::array<char, 24> text;
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    keep({text.data(), static_cast<std::size_t>(result.ptr - text.data())});
}

void write_float(float value)
{
    std::array<char, 32> text;
    keep(format_float(value, text));
}

std::optional<std::int32_t> read_integer() { return standard_input.read_integer(); }

std::optional<float> read_float() { return standard_input.read_float(); }

std::string_view read_name_line(std::span<char, 40> buffer)
{
#ifdef CONSOLE_UTF8
    // A terminal shows a character cut in two as a replacement character.
    return standard_input.read_line(buffer, InputStream::Cut::between_utf8_characters);
#else
    return standard_input.read_line(buffer);
#endif
}

void report_not_a_number()
{
    write("El valor introducido no es un numero");
    end_line();
}

void wait_for_key()
{
    flush();
    writing_through = true;
    platform::wait_for_key();
}

} // namespace console
