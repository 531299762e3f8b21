// The frame on Windows over msvcrt: standard output and input through the
// runtime's low-level files in text mode, so that a newline goes out as CR LF
// and CR LF comes in as a newline, and the key wait through <conio.h>.
#include "platform.hpp"

#include <climits>
#include <conio.h>
#include <io.h>
#include <windows.h>

namespace console::platform {

namespace {

// The runtime's low-level reads and writes take an unsigned int count and
// return an int: larger sizes go in pieces.
unsigned int piece_of(std::size_t size)
{
    constexpr unsigned int largest_piece = INT_MAX / 2;
    return size < largest_piece ? static_cast<unsigned int>(size) : largest_piece;
}

// Whether the process has a console with a keyboard to wait on.
bool has_console_keyboard()
{
    const HANDLE keyboard =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (keyboard == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    const bool is_console = ::GetConsoleMode(keyboard, &mode) != 0;
    ::CloseHandle(keyboard);
    return is_console;
}

} // namespace

void write_output(const char* data, std::size_t size) noexcept
{
    while (size > 0) {
        const int count = ::_write(1, data, piece_of(size));
        if (count <= 0) {
            return;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

std::size_t read_input(char* data, std::size_t capacity) noexcept
{
    const int count = ::_read(0, data, piece_of(capacity));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void wait_for_key() noexcept
{
    if (!has_console_keyboard()) {
        return;
    }
    // An arrow or function key comes as a lead code, 0 or 0xE0, and a second
    // code, which is taken too so that it is not left for the next reader.
    const int key = ::_getche();
    if (key == 0 || key == 0xE0) {
        (void)::_getch();
    }
}

} // namespace console::platform
