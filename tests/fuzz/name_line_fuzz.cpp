// SPDX-License-Identifier: MIT
// Name-line reads against a plain split of the input into lines.
#include "input_stream.hpp"
#include "memory_source.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// Aborts so that the fuzzer records the input as a crash; unlike assert, it also works with NDEBUG
// defined.
void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte is read below, so an empty input has to leave here.
    if (size < 1) {
        return 0;
    }
    // The first byte picks the piece size.
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    MemorySource input{all, data[0]};
    const auto memory = std::make_unique<MemoryStream>(&input);
    console::InputStream* const stream = &memory->stream;

    std::size_t line_start = 0;
    while (line_start < all.size()) {
        const std::size_t newline = all.find('\n', line_start);
        std::string_view line =
            all.substr(line_start, newline == std::string_view::npos ? std::string_view::npos
                                                                     : newline - line_start);
        // Only a carriage return before a newline belongs to the line end; one at the very end of
        // the input stays in the name.
        if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::array<char, 40> buffer{};
        const std::string_view name = stream->read_line(buffer);
        check(name.data() == buffer.data());
        check(name.size() <= 39);
        check(buffer[name.size()] == '\0');
        // The cut comes after the carriage return is removed.
        check(name == line.substr(0, 39));
        line_start = newline == std::string_view::npos ? all.size() : newline + 1;
        // Bytes beyond the 39 kept must be consumed too.
        check(stream->consumed() == line_start);
    }
    std::array<char, 40> buffer{};
    // At the end of input a read gives an empty name.
    check(stream->read_line(buffer).empty());
    return 0;
}
