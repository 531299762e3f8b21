// The frame on Windows over msvcrt: standard input through the runtime's
// low-level file in text mode, so that CR LF comes in as a newline, and the
// key wait through the console's own key events. Standard output that is a
// file or a pipe gets the runtime's text mode too (a newline goes out as
// CR LF); on a console the texts go out as wide characters, so that the
// console shows the letters themselves whatever its code page.
#include "platform.hpp"

#include <array>
#include <climits>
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

// The keys that do not end the wait on their own: Shift, Ctrl, Alt (also as
// their left and right keys), Caps Lock, Num Lock and Scroll Lock.
bool is_modifier(WORD virtual_key)
{
    switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// The next key press at the console: a key-down event of a key that is not a
// modifier. Other events are taken and passed over. False when the console
// has no more to give.
bool next_key_press(HANDLE keyboard, KEY_EVENT_RECORD& key)
{
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (::ReadConsoleInputW(keyboard, &record, 1, &count) == 0) {
            return false;
        }
        if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
            !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
            key = record.Event.KeyEvent;
            return true;
        }
    }
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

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
    HANDLE keyboard =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (keyboard == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode_before = 0;
    if (::GetConsoleMode(keyboard, &mode_before) == 0) {
        ::CloseHandle(keyboard);
        return;
    }
    // The key events themselves: no line editing, no echo of the console's
    // own, Ctrl+C a plain key.
    (void)::SetConsoleMode(keyboard, 0);

    // A key with a character shows it at the cursor, whatever the console's
    // code page; a character beyond the Basic Multilingual Plane comes as two
    // events. Keys with no character and the control keys show nothing.
    std::array<wchar_t, 2> echo{};
    DWORD echo_size = 0;
    KEY_EVENT_RECORD key{};
    if (next_key_press(keyboard, key)) {
        const wchar_t character = key.uChar.UnicodeChar;
        if (is_high_surrogate(character)) {
            KEY_EVENT_RECORD low{};
            if (next_key_press(keyboard, low)) {
                echo = {character, low.uChar.UnicodeChar};
                echo_size = 2;
            }
        } else if (character >= 0x20 && character != 0x7F) {
            echo[0] = character;
            echo_size = 1;
        }
    }
    (void)::SetConsoleMode(keyboard, mode_before);
    ::CloseHandle(keyboard);

    if (echo_size > 0) {
        HANDLE screen =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (screen != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            (void)::WriteConsoleW(screen, echo.data(), echo_size, &written, nullptr);
            ::CloseHandle(screen);
        }
    }
}

} // namespace console::platform
