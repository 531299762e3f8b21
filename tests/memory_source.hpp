// SPDX-License-Identifier: MIT
// A byte source over memory for the input stream, handing the bytes out in
// pieces of a chosen size, so that numbers and lines cross the stream's
// buffer boundaries anywhere.
#pragma once

#include "input_stream.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

struct MemorySource {
    std::string_view data;
    std::size_t piece = 0; // 0: as much as fits
    std::size_t offset = 0;
};

inline std::size_t read_memory(void* context, char* out, std::size_t capacity)
{
    auto& source = *static_cast<MemorySource*>(context);
    std::size_t count = std::min(capacity, source.data.size() - source.offset);
    if (source.piece != 0) {
        count = std::min(count, source.piece);
    }
    std::copy_n(source.data.data() + source.offset, count, out);
    source.offset += count;
    return count;
}

// An input stream over a memory source, with a buffer as large as the one of
// standard input.
struct MemoryStream {
    explicit MemoryStream(MemorySource* source) : stream(read_memory, source, buffer) {}

    std::vector<char> buffer = std::vector<char>(65536);
    console::InputStream stream;
};
