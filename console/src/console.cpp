#include "console/console.hpp"

#include "input_stream.hpp"
#include "platform.hpp"

#include <array>
#include <charconv>

namespace console {

namespace {

std::size_t read_standard_input(void* /*context*/, char* data, std::size_t capacity)
{
    return platform::read_input(data, capacity);
}

constinit InputStream standard_input_stream(read_standard_input, nullptr);

InputStream& standard_input() { return standard_input_stream; }

void write_bytes(std::string_view bytes) { platform::write_text(bytes.data(), bytes.size()); }

#ifdef CONSOLE_UTF8
// The fixed texts are Latin-1, whose code points are the first 256 of
// Unicode: each byte above 127 becomes two UTF-8 bytes.
void write_text(std::string_view text)
{
    std::array<char, 256> converted{};
    std::size_t used = 0;
    for (const char c : text) {
        if (used + 2 > converted.size()) {
            write_bytes({converted.data(), used});
            used = 0;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted[used++] = c;
        } else {
            converted[used++] = static_cast<char>(0xC0 | (byte >> 6));
            converted[used++] = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    write_bytes({converted.data(), used});
}
#else
void write_text(std::string_view text) { write_bytes(text); }
#endif

} // namespace

void write(std::string_view text) { write_text(text); }

void write_name(std::string_view name) { platform::write_typed(name.data(), name.size()); }

void end_line() { write_bytes("\n"); }

void write_integer(std::int64_t value)
{
    std::array<char, 24> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    write_bytes({text.data(), result.ptr});
}

void write_float(float value)
{
    std::array<char, 32> text{};
    write_bytes(format_float(value, text));
}

std::optional<std::int32_t> read_integer() { return standard_input().read_integer(); }

std::optional<float> read_float() { return standard_input().read_float(); }

std::string_view read_name_line(std::span<char, 40> buffer)
{
#ifdef CONSOLE_UTF8
    // A terminal shows a character cut in two as a replacement character.
    return standard_input().read_line(buffer, InputStream::Cut::between_utf8_characters);
#else
    return standard_input().read_line(buffer);
#endif
}

void report_not_a_number()
{
    write("El valor introducido no es un numero");
    end_line();
}

void wait_for_key() { platform::wait_for_key(); }

} // namespace console
