// SPDX-License-Identifier: MIT
/* Runs Windows console programs on its own console with key presses put
 * straight into the console's input buffer, and tells what came of them.
 *
 *   keydriver RESULTS CASES
 *
 * Each line of CASES is one run: "PROGRAM ANSWERS CODEPAGE KEY...", where a
 * KEY is "VK:SCAN:CHAR:STATE" in hexadecimal (virtual key, scan code, UTF-16
 * unit, control key state), which becomes a key-down and a key-up event;
 * "down:VK:SCAN:CHAR:STATE" or "up:VK:SCAN:CHAR:STATE", only the key-down or
 * only the key-up event; or "ctrl-c", a Ctrl+C console event sent once the program
 * waits for a key (Wine 8 cannot send Ctrl+Break). For each run the console
 * is cleared and set to the code page, the keys are put in, the input mode is
 * set to processed, line and echo input, and the program is started on the
 * console with ANSWERS as standard input; one that has not ended after a
 * minute (three seconds after a Ctrl+C event) is ended. RESULTS gets, in
 * UTF-8, a block a run:
 *
 *   status N      (or "status timeout"; "status N after the event" when a
 *                 Ctrl+C event was sent and the program ended after it)
 *   mode N        (the console's input mode after the program)
 *   left N        (key presses left unread)
 *   LINE...       (what the console shows, each line without trailing blanks)
 *   end
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* The input mode that the driver sets before each run. */
#define KNOWN_MODE (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)

static void put_key(HANDLE keyboard, const char* key)
{
    int first = 0;
    int last = 1;
    if (strncmp(key, "down:", 5) == 0) {
        last = 0;
        key += 5;
    } else if (strncmp(key, "up:", 3) == 0) {
        first = 1;
        key += 3;
    }
    unsigned long fields[4] = {0};
    const char* rest = key;
    for (int i = 0; i < 4; ++i) {
        char* end = NULL;
        fields[i] = strtoul(rest, &end, 16);
        if (end == rest || *end != (i < 3 ? ':' : '\0')) {
            (void)fprintf(stderr, "bad key %s\n", key);
            exit(2);
        }
        rest = end + 1;
    }
    INPUT_RECORD records[2] = {0};
    for (int i = first; i <= last; ++i) {
        records[i].EventType = KEY_EVENT;
        records[i].Event.KeyEvent.bKeyDown = i == 0;
        records[i].Event.KeyEvent.wRepeatCount = 1;
        records[i].Event.KeyEvent.wVirtualKeyCode = (WORD)fields[0];
        records[i].Event.KeyEvent.wVirtualScanCode = (WORD)fields[1];
        records[i].Event.KeyEvent.uChar.UnicodeChar = (WCHAR)fields[2];
        records[i].Event.KeyEvent.dwControlKeyState = (DWORD)fields[3];
    }
    DWORD written = 0;
    WriteConsoleInputW(keyboard, records + first, (DWORD)last - (DWORD)first + 1, &written);
}

/* Sends a Ctrl+C event once the program has set the input mode for its key
 * wait (no line input); returns whether it was sent before the program
 * ended. */
static int send_ctrl_c_at_the_wait(HANDLE keyboard, HANDLE process)
{
    DWORD mode = KNOWN_MODE;
    for (int tries = 0; tries < 6000; ++tries) {
        if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) {
            return 0;
        }
        if (GetConsoleMode(keyboard, &mode) && (mode & ENABLE_LINE_INPUT) == 0) {
            /* The event reaches the driver too, which ignores it; the
             * program, started before, does not inherit that. */
            SetConsoleCtrlHandler(NULL, TRUE);
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            return 1;
        }
    }
    return 0;
}

static DWORD presses_left(HANDLE keyboard)
{
    INPUT_RECORD records[64];
    DWORD count = 0;
    DWORD presses = 0;
    PeekConsoleInputW(keyboard, records, 64, &count);
    for (DWORD i = 0; i < count; ++i) {
        if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) {
            ++presses;
        }
    }
    return presses;
}

static void clear(HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(screen, &info);
    COORD origin = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterW(screen, L' ', (DWORD)(info.dwSize.X * info.dwSize.Y), origin,
                                &done);
    SetConsoleCursorPosition(screen, origin);
}

static void write_screen(FILE* results, HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(screen, &info);
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        WCHAR line[512];
        DWORD count = 0;
        COORD start = {0, row};
        DWORD width = info.dwSize.X < 512 ? (DWORD)info.dwSize.X : 512;
        ReadConsoleOutputCharacterW(screen, line, width, start, &count);
        while (count > 0 && line[count - 1] == L' ') {
            --count;
        }
        char utf8[2048];
        int size = WideCharToMultiByte(CP_UTF8, 0, line, (int)count, utf8, sizeof utf8, NULL, NULL);
        (void)fwrite(utf8, 1, (size_t)size, results);
        (void)fputc('\n', results);
    }
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        (void)fprintf(stderr, "usage: keydriver RESULTS CASES\n");
        return 2;
    }
    FILE* results = fopen(argv[1], "wb");
    FILE* cases = fopen(argv[2], "r");
    if (results == NULL || cases == NULL) {
        return 2;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE keyboard = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, NULL);
    char line[4096];
    while (fgets(line, sizeof line, cases) != NULL) {
        char* program = strtok(line, " \n");
        char* answers_path = strtok(NULL, " \n");
        char* code_page = strtok(NULL, " \n");
        if (program == NULL || answers_path == NULL || code_page == NULL) {
            continue;
        }
        const UINT page = (UINT)strtoul(code_page, NULL, 10);
        SetConsoleCP(page);
        SetConsoleOutputCP(page);
        FlushConsoleInputBuffer(keyboard);
        clear(screen);
        /* Put in as plain key events: Ctrl+C too, rather than as a signal. */
        SetConsoleMode(keyboard, 0);
        int ctrl_c = 0;
        for (char* key = strtok(NULL, " \n"); key != NULL; key = strtok(NULL, " \n")) {
            if (strcmp(key, "ctrl-c") == 0) {
                ctrl_c = 1;
            } else {
                put_key(keyboard, key);
            }
        }
        /* A mode that the program must put back, whatever it sets. */
        SetConsoleMode(keyboard, KNOWN_MODE);
        HANDLE answers = CreateFileA(answers_path, GENERIC_READ, FILE_SHARE_READ, &inherited,
                                     OPEN_EXISTING, 0, NULL);
        STARTUPINFOA start = {0};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = answers;
        start.hStdOutput = screen;
        start.hStdError = screen;
        PROCESS_INFORMATION process;
        DWORD status = 255;
        int timed_out = 0;
        int event_sent = 0;
        /* Each program starts with Ctrl+C events handled as usual. */
        SetConsoleCtrlHandler(NULL, FALSE);
        if (CreateProcessA(program, NULL, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process)) {
            if (ctrl_c) {
                event_sent = send_ctrl_c_at_the_wait(keyboard, process.hProcess);
            }
            if (WaitForSingleObject(process.hProcess, event_sent ? 3000 : 60000) != WAIT_OBJECT_0) {
                /* Ended, so that it takes no key of the next run. */
                timed_out = 1;
                TerminateProcess(process.hProcess, 255);
                WaitForSingleObject(process.hProcess, INFINITE);
            }
            GetExitCodeProcess(process.hProcess, &status);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        CloseHandle(answers);
        DWORD mode = 0;
        GetConsoleMode(keyboard, &mode);
        if (timed_out) {
            (void)fputs("status timeout\n", results);
        } else {
            (void)fprintf(results, "status %lu%s\n", (unsigned long)status,
                          event_sent ? " after the event" : "");
        }
        (void)fprintf(results, "mode %lu\nleft %lu\n", (unsigned long)mode,
                      (unsigned long)presses_left(keyboard));
        write_screen(results, screen);
        (void)fputs("end\n", results);
        (void)fflush(results);
    }
    (void)fclose(results);
    return 0;
}
