// SPDX-License-Identifier: MIT
// Number reads against the C library's own conversions of the same text.
#include "input_stream.hpp"
#include "memory_source.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The consumed text without the white space skipped before it.
std::string number_text(std::string_view input, std::uint64_t from, std::uint64_t to)
{
    std::string text(input.substr(from, to - from));
    text.erase(0, text.find_first_not_of(" \t\n\r\v\f"));
    return text;
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void check_float(const std::optional<float>& value, const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double reference = std::strtod(text.c_str(), &end);
    const bool range_error = errno == ERANGE;
    if (!value) {
        // Nothing that looks like a number, or a double range error.
        check(end == text.c_str() || (range_error && (std::isinf(reference) || reference == 0.0)));
        return;
    }
    check(end != text.c_str());
    // glibc also flags a subnormal result, which is a value all the same.
    check(!range_error || std::fabs(reference) < DBL_MIN);
    const auto expected = static_cast<float>(reference);
    check(std::bit_cast<std::uint32_t>(*value) == std::bit_cast<std::uint32_t>(expected));
}

void check_integer(const std::optional<std::int32_t>& value, const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long long reference = std::strtoll(text.c_str(), &end, 10);
    if (!value) {
        check(end == text.c_str() || errno == ERANGE || reference > INT32_MAX ||
              reference < INT32_MIN);
        return;
    }
    check(errno == 0 && reference == *value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first byte picks the piece size, the second the kinds of reads.
    MemorySource input{{reinterpret_cast<const char*>(data) + 2, size - 2}, data[0]};
    const std::uint8_t kinds = data[1];
    const auto memory = std::make_unique<MemoryStream>(&input);
    console::InputStream* const stream = &memory->stream;

    bool was_good = true;
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t before = stream->consumed();
        const int kind = (kinds >> i) & 1;
        if (kind == 0) {
            const std::optional<float> value = stream->read_float();
            check(was_good || !value);
            if (was_good) {
                check_float(value, number_text(input.data, before, stream->consumed()));
            }
        } else {
            const std::optional<std::int32_t> value = stream->read_integer();
            check(was_good || !value);
            if (was_good) {
                check_integer(value, number_text(input.data, before, stream->consumed()));
            }
        }
        check(stream->consumed() <= input.data.size());
        // Once failed, the stream stays failed.
        check(was_good || !stream->good());
        was_good = stream->good();
        if (i == 3) {
            std::array<char, 40> name{};
            check(stream->read_line(name).size() <= 39);
        }
    }
    return 0;
}
