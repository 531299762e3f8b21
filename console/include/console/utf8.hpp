// SPDX-License-Identifier: MIT
// The shape of UTF-8 sequences, for the frame's checks of bytes that it reads
// or echoes and of the programs' texts when they are compiled.
#pragma once

#include <cstddef>

namespace console::utf8 {

// Whether the byte continues a sequence (10xxxxxx).
constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The length of the sequence that a lead byte begins; 0 for a byte that
// begins none.
constexpr std::size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

} // namespace console::utf8
