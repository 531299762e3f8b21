// SPDX-License-Identifier: MIT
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

// Which of the standard handles are consoles, found out once, at the first
// write.
struct StandardHandles {
    bool looked_at = false;
    bool output_is_console = false;
    bool input_is_console = false;
};
StandardHandles standard_handles;

const StandardHandles& consoles_among_standard_handles()
{
    if (!standard_handles.looked_at) {
        standard_handles.output_is_console = is_console(::GetStdHandle(STD_OUTPUT_HANDLE));
        standard_handles.input_is_console = is_console(::GetStdHandle(STD_INPUT_HANDLE));
        standard_handles.looked_at = true;
    }
    return standard_handles;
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
// their left and right keys), the two Windows keys, Caps Lock, Num Lock and
// Scroll Lock.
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
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// A key of the numeric keypad, with Num Lock on (the digits) or off (the
// cursor keys it then sends, which unlike the cursor block's own carry no
// enhanced flag).
bool is_numpad_key(const KEY_EVENT_RECORD& key)
{
    const WORD virtual_key = key.wVirtualKeyCode;
    if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9) {
        return true;
    }
    switch (virtual_key) {
    case VK_INSERT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_LEFT:
    case VK_CLEAR:
    case VK_RIGHT:
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
        return (key.dwControlKeyState & ENHANCED_KEY) == 0;
    default:
        return false;
    }
}

bool alt_held(const KEY_EVENT_RECORD& key)
{
    return (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
}

// Whether an event is a key press that ends the wait: the key-down of a key
// that is no modifier and no digit of a character composed on the keypad
// with Alt held, or the key-up of Alt that delivers such a character.
bool is_key_press(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT) {
        return false;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (key.bKeyDown == 0) {
        return key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar != 0;
    }
    return !is_modifier(key.wVirtualKeyCode) && !(alt_held(key) && is_numpad_key(key));
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A character to echo: no C0 or C1 control, no DEL, no half of a pair.
bool is_echoed(wchar_t c)
{
    return c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F) && !is_high_surrogate(c) &&
           !is_low_surrogate(c);
}

// The console's input mode while the wait lasts: the key events themselves,
// with no line editing, no echo of the console's own, and Ctrl+C a plain key.
constexpr DWORD raw_mode = 0;

// The keyboard of the wait and its mode from before the wait, for the
// control handler.
HANDLE wait_keyboard = INVALID_HANDLE_VALUE;
DWORD mode_before_wait = 0;

// Puts the mode from before the wait back, if the console still holds the
// raw mode; a mode that another program set meanwhile stays.
void put_mode_back_if_ours()
{
    DWORD mode = 0;
    if (::GetConsoleMode(wait_keyboard, &mode) != 0 && mode == raw_mode) {
        (void)::SetConsoleMode(wait_keyboard, mode_before_wait);
    }
}

// A console control event (Ctrl+C or Ctrl+Break as an event, the console
// closed, a log-off, a shutdown) while the wait lasts. The system runs the
// handler in a thread of its own, while the wait may still wait for a key:
// it puts the mode back itself, and the default handler that comes next
// ends the process.
BOOL WINAPI put_mode_back_on_control_event(DWORD /*event*/)
{
    put_mode_back_if_ours();
    return FALSE;
}

// The wait on the console's key events.
class KeyWait {
  public:
    explicit KeyWait(HANDLE keyboard) : keyboard_(keyboard) {}

    // Reads key events until a key press, and keeps its character to echo.
    void run()
    {
        INPUT_RECORD record{};
        while (next_event(INFINITE, record)) {
            (void)take_event();
            if (!is_key_press(record)) {
                continue;
            }
            const wchar_t character = record.Event.KeyEvent.uChar.UnicodeChar;
            if (is_high_surrogate(character)) {
                take_low_surrogate(character);
            } else if (is_echoed(character)) {
                echo_ = {character, 0};
                echo_size_ = 1;
            }
            return;
        }
    }

    [[nodiscard]] const wchar_t* echo() const { return echo_.data(); }
    [[nodiscard]] DWORD echo_size() const { return echo_size_; }

  private:
    // Waits at most `milliseconds` for the next event and looks at it
    // without taking it; false when none came in time or the console has
    // none to give.
    bool next_event(DWORD milliseconds, INPUT_RECORD& record)
    {
        for (;;) {
            if (::WaitForSingleObject(keyboard_, milliseconds) != WAIT_OBJECT_0) {
                return false;
            }
            DWORD count = 0;
            if (::PeekConsoleInputW(keyboard_, &record, 1, &count) == 0) {
                return false;
            }
            if (count == 1) {
                return true;
            }
        }
    }

    bool take_event()
    {
        INPUT_RECORD record{};
        DWORD count = 0;
        return ::ReadConsoleInputW(keyboard_, &record, 1, &count) != 0 && count == 1;
    }

    // The low half of a character beyond the Basic Multilingual Plane comes
    // as the next key, within a tenth of a second: the pair is echoed whole.
    // Anything else leaves the high half unechoed and that key unread.
    void take_low_surrogate(wchar_t high)
    {
        const DWORD start = ::GetTickCount();
        constexpr DWORD limit = 100;
        INPUT_RECORD record{};
        for (;;) {
            const DWORD waited = ::GetTickCount() - start;
            if (waited >= limit || !next_event(limit - waited, record)) {
                return;
            }
            if (!is_key_press(record)) {
                (void)take_event();
                continue;
            }
            const wchar_t low = record.Event.KeyEvent.uChar.UnicodeChar;
            if (is_low_surrogate(low)) {
                (void)take_event();
                echo_ = {high, low};
                echo_size_ = 2;
            }
            return;
        }
    }

    HANDLE keyboard_;
    std::array<wchar_t, 2> echo_{};
    DWORD echo_size_ = 0;
};

} // namespace

void write_text(const char* data, std::size_t size)
{
    if (consoles_among_standard_handles().output_is_console) {
        write_console(data, size, latin1);
    } else {
        write_file(data, size);
    }
}

void write_typed(const char* data, std::size_t size)
{
    const StandardHandles& consoles = consoles_among_standard_handles();
    if (!consoles.output_is_console) {
        write_file(data, size);
        return;
    }
    // Typed at the console, a name comes in the console's input code page;
    // from a file or a pipe it is taken as Latin-1, like the texts.
    const UINT code_page = consoles.input_is_console ? ::GetConsoleCP() : latin1;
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
    wait_keyboard = keyboard;
    if (::GetConsoleMode(keyboard, &mode_before_wait) == 0 ||
        ::SetConsoleCtrlHandler(put_mode_back_on_control_event, TRUE) == 0) {
        ::CloseHandle(keyboard);
        return;
    }
    (void)::SetConsoleMode(keyboard, raw_mode);

    // A key with a character shows it at the cursor, whatever the console's
    // code page; a character beyond the Basic Multilingual Plane comes as two
    // events. Keys with no character and the control keys show nothing.
    KeyWait wait(keyboard);
    wait.run();

    put_mode_back_if_ours();
    (void)::SetConsoleCtrlHandler(put_mode_back_on_control_event, FALSE);
    ::CloseHandle(keyboard);

    if (wait.echo_size() > 0) {
        HANDLE screen =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (screen != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            (void)::WriteConsoleW(screen, wait.echo(), wait.echo_size(), &written, nullptr);
            ::CloseHandle(screen);
        }
    }
}

} // namespace console::platform
