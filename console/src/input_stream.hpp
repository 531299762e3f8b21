// SPDX-License-Identifier: MIT
// The reading half of the frame, over any byte source, so that it can be
// driven from memory as well as from standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace console {

class InputStream {
  public:
    // Fills up to `capacity` bytes at `data` and returns how many it filled;
    // 0 means the input has ended.
    using Source = std::size_t (*)(void* context, char* data, std::size_t capacity);

    // The stream holds its input in `buffer`, which has to outlive it.
    constexpr InputStream(Source source, void* context, std::span<char> buffer) noexcept
        : source_(source), context_(context), buffer_(buffer)
    {
    }

    // Where a line too long for the buffer may be cut: after any byte, or
    // only between whole UTF-8 characters.
    enum class Cut { at_any_byte, between_utf8_characters };

    [[nodiscard]] std::optional<std::int32_t> read_integer();
    [[nodiscard]] std::optional<float> read_float();
    std::string_view read_line(std::span<char, 40> buffer, Cut cut = Cut::at_any_byte);

    // False from the first failed number read, or the end of input met by
    // one, for the rest of the run.
    [[nodiscard]] bool good() const noexcept { return !failed_; }

    // How many bytes have been taken from the input so far.
    [[nodiscard]] std::uint64_t consumed() const noexcept { return consumed_before_ + next_; }

  private:
    static constexpr int end_of_input = -1;

    [[nodiscard]] int peek();
    void take() noexcept { ++next_; }
    bool refill();
    bool skip_white_space();
    // Takes a plus or minus sign if one comes next; true for a minus.
    bool take_sign();
    void fail_if_at_end();

    Source source_;
    void* context_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t consumed_before_ = 0;
    bool source_ended_ = false;
    bool failed_ = false;
    std::span<char> buffer_;
};

} // namespace console
