// Feeds a fuzzer's bytes to an input stream in pieces whose sizes the bytes
// themselves choose, so that reads cross buffer boundaries anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
    std::uint8_t piece = 0; // 0: as much as fits
};

inline std::size_t read_fuzz_input(void* context, char* out, std::size_t capacity)
{
    auto& input = *static_cast<FuzzInput*>(context);
    std::size_t count = std::min(capacity, input.size - input.offset);
    if (input.piece != 0) {
        count = std::min<std::size_t>(count, input.piece);
    }
    std::memcpy(out, input.data + input.offset, count);
    input.offset += count;
    return count;
}
