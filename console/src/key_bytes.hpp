// SPDX-License-Identifier: MIT
// The bytes of a key press at a terminal: which of them make the first key,
// whether it is a character to echo, and whether more bytes may still
// complete it. Pure functions of the bytes, for the key wait.
#pragma once

#include "console/utf8.hpp"

#include <cstddef>

namespace console::key_bytes {

// The character set of the build's texts: a key that is no whole UTF-8
// character is echoed as a Latin-1 character only in the Latin-1 build.
enum class Charset { latin1, utf8 };

#ifdef CONSOLE_UTF8
inline constexpr Charset build_charset = Charset::utf8;
#else
inline constexpr Charset build_charset = Charset::latin1;
#endif

// How many of the bytes read belong to the first key, and whether it is a
// character to echo.
struct FirstKey {
    std::size_t length;
    bool echoed;
};

// Whether every byte behind the first of `size` continues a UTF-8 sequence.
constexpr bool continuations_follow(const unsigned char* keys, std::size_t size)
{
    for (std::size_t i = 1; i < size; ++i) {
        if (!utf8::is_continuation(keys[i])) {
            return false;
        }
    }
    return true;
}

// A whole UTF-8 character is one valid sequence in its shortest form, no
// surrogate, at most U+10FFFF; the length of the one that the `size` bytes
// (at least one) begin with, or 0.
constexpr std::size_t utf8_character_length(const unsigned char* keys, std::size_t size)
{
    const unsigned char lead = keys[0];
    const std::size_t length = utf8::sequence_length(lead);
    if (length == 0 || size < length || !continuations_follow(keys, length)) {
        return 0;
    }
    const unsigned char second = keys[1];
    const bool shortest_and_in_range =
        (lead != 0xE0 || second >= 0xA0) && (lead != 0xED || second <= 0x9F) &&
        (lead != 0xF0 || second >= 0x90) && (lead != 0xF4 || second <= 0x8F);
    return shortest_and_in_range ? length : 0;
}

// The first key of `size` bytes (at least one) is one whole UTF-8
// character, echoed unless it is one of the C1 controls U+0080 to U+009F
// (C2 80 to C2 9F); or else one byte, echoed when it is a printable
// character of the build's set: ASCII, and in the Latin-1 build also 0xA0
// to 0xFF.
constexpr FirstKey first_key(const unsigned char* keys, std::size_t size, Charset charset)
{
    const std::size_t length = utf8_character_length(keys, size);
    if (length > 0) {
        return {length, keys[0] != 0xC2 || keys[1] >= 0xA0};
    }
    const unsigned char key = keys[0];
    const bool ascii = key >= 0x20 && key < 0x7F;
    return {1, ascii || (charset == Charset::latin1 && key >= 0xA0)};
}

// Whether the `size` bytes so far (at least one) may still become one UTF-8
// character.
constexpr bool may_become_character(const unsigned char* keys, std::size_t size)
{
    return utf8::sequence_length(keys[0]) > size && continuations_follow(keys, size);
}

// Whether the first key may begin the sequence of a key with no character:
// an Esc, or the control sequence introducer CSI as one byte (0x9B, the
// 8-bit form) or as the UTF-8 character U+009B.
constexpr bool begins_sequence(const unsigned char* keys, FirstKey key)
{
    return keys[0] == 0x1B || keys[0] == 0x9B ||
           (key.length == 2 && keys[0] == 0xC2 && keys[1] == 0x9B);
}

// Whether the keys that come right behind the first one are still to be
// taken: after the start of a sequence, or when more bytes came than the
// first key's.
constexpr bool more_may_follow(const unsigned char* keys, std::size_t size, FirstKey key)
{
    return begins_sequence(keys, key) || size > key.length;
}

} // namespace console::key_bytes
