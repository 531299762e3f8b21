// The frame on Windows over msvcrt: standard input through the runtime's
// low-level file in text mode, so that CR LF comes in as a newline, and the
// key wait through <conio.h>. Standard output that is a file or a pipe gets
// the runtime's text mode too (a newline goes out as CR LF); on a console the
// texts go out as wide characters, so that the console shows the letters
// themselves whatever its code page.
#include "platform.hpp"

#include <array>
#include <climits>
#include <conio.h>
#include <io.h>
#include <windows.h>

#ifdef CONSOLE_UTF8
#error "The Windows build converts for the console by itself; it has no UTF-8 variant"
#endif

namespace console::platform {

namespace {

// The runtime's low-level reads and writes take an unsigned int count and
// return an int: larger sizes go in pieces.
unsigned int piece_of(std::size_t size)
{
    constexpr unsigned int largest_piece = INT_MAX / 2;
    return size < largest_piece ? static_cast<unsigned int>(size) : largest_piece;
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != 0;
}

// What the standard handles are, found out once, at the first write.
enum class Output { unknown, console, file };
Output output = Output::unknown;
bool input_is_console = false;

bool output_is_console()
{
    if (output == Output::unknown) {
        output = is_console(::GetStdHandle(STD_OUTPUT_HANDLE)) ? Output::console : Output::file;
        input_is_console = is_console(::GetStdHandle(STD_INPUT_HANDLE));
    }
    return output == Output::console;
}

void write_file(const char* data, std::size_t size)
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

// The code page number of Latin-1.
constexpr UINT latin1 = 28591;

// Writes bytes of the code page to the console as wide characters, each
// newline as CR LF. A piece of the text never ends inside a character of a
// code page of several bytes for the texts written here: a fixed text is
// Latin-1, and a name is at most 39 bytes.
void write_console(const char* data, std::size_t size, UINT code_page)
{
    HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    constexpr std::size_t piece = 64;
    std::array<wchar_t, 2 * piece> wide{};
    while (size > 0) {
        const std::size_t taken = size < piece ? size : piece;
        std::size_t count = 0;
        if (code_page == latin1) {
            for (std::size_t i = 0; i < taken; ++i) {
                const auto byte = static_cast<unsigned char>(data[i]);
                if (byte == '\n') {
                    wide[count++] = L'\r';
                }
                wide[count++] = static_cast<wchar_t>(byte);
            }
        } else {
            const int converted = ::MultiByteToWideChar(code_page, 0, data, static_cast<int>(taken),
                                                        wide.data(), static_cast<int>(wide.size()));
            count = converted > 0 ? static_cast<std::size_t>(converted) : 0;
        }
        DWORD written = 0;
        if (::WriteConsoleW(console, wide.data(), static_cast<DWORD>(count), &written, nullptr) ==
            0) {
            return;
        }
        data += taken;
        size -= taken;
    }
}

// Whether the process has a console with a keyboard to wait on.
bool has_console_keyboard()
{
    HANDLE keyboard =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (keyboard == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool console = is_console(keyboard);
    ::CloseHandle(keyboard);
    return console;
}

} // namespace

void write_text(const char* data, std::size_t size)
{
    if (output_is_console()) {
        write_console(data, size, latin1);
    } else {
        write_file(data, size);
    }
}

void write_typed(const char* data, std::size_t size)
{
    if (!output_is_console()) {
        write_file(data, size);
        return;
    }
    // Typed at the console, a name comes in the console's input code page;
    // from a file or a pipe it is taken as Latin-1, like the texts.
    const UINT code_page = input_is_console ? ::GetConsoleCP() : latin1;
    write_console(data, size, code_page != 0 ? code_page : latin1);
}

std::size_t read_input(char* data, std::size_t capacity)
{
    const int count = ::_read(0, data, piece_of(capacity));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void wait_for_key()
{
    if (!has_console_keyboard()) {
        return;
    }
    // An arrow or function key comes as a lead code, 0 or 0xE0, and a second
    // code, which is taken too so that it is not left for the next reader;
    // such a key has no character to show. Neither has a control key. A
    // byte above 127 may come sign-extended.
    const int key = ::_getch() & 0xFF;
    if (key == 0 || key == 0xE0) {
        (void)::_getch();
        return;
    }
    if (key >= 0x20 && key != 0x7F) {
        (void)::_putch(key);
    }
}

} // namespace console::platform
