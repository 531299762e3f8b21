// SPDX-License-Identifier: MIT
// The frame in a web page, compiled to WebAssembly: standard output, standard
// input and the key come from the page through the functions of
// web_platform.js (or, under Node, from the process's own descriptors). A
// read and the key wait suspend the program until the page hands something
// over.
#include "key_bytes.hpp"
#include "platform.hpp"

#include <array>

#include <emscripten.h>

namespace console::platform {

namespace {

// Hands bytes to the page's terminal (under Node: to standard output).
EM_JS(void, web_write, (const void* data, std::size_t size),
      { Module.dialogue.write(HEAPU8.subarray(data, data + size)); });

// What standard input has ready, up to `capacity` bytes: at a terminal one
// line, as in canonical mode; 0 at the end of input.
EM_ASYNC_JS(std::size_t, web_read, (char* data, std::size_t capacity), {
    const bytes = await Module.dialogue.read(capacity);
    HEAPU8.set(bytes, data);
    return bytes.length;
});

// The bytes of the next key press, up to `capacity` of them; 0 when there is
// no terminal to press a key at.
EM_ASYNC_JS(std::size_t, web_key, (unsigned char* keys, std::size_t capacity), {
    const bytes = (await Module.dialogue.key()).subarray(0, capacity);
    HEAPU8.set(bytes, keys);
    return bytes.length;
});

} // namespace

void write_text(const char* data, std::size_t size) { web_write(data, size); }

void write_typed(const char* data, std::size_t size) { web_write(data, size); }

std::size_t read_input(char* data, std::size_t capacity) { return web_read(data, capacity); }

void wait_for_key()
{
    // Everything that comes with the key (the rest of an escape sequence, a
    // paste) comes in the same hand-over; only its first key is echoed.
    std::array<unsigned char, 64> keys{};
    const std::size_t size = web_key(keys.data(), keys.size());
    if (size == 0) {
        return;
    }
    const key_bytes::FirstKey key =
        key_bytes::first_key(keys.data(), size, key_bytes::build_charset);
    if (key.echoed) {
        web_write(keys.data(), key.length);
    }
}

} // namespace console::platform
