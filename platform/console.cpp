#include "console.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "os.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <string>

namespace {

// Writes UTF-8 text to a console as UTF-16, in pieces the console takes
// whole, never splitting a surrogate pair.  False if it fails.
bool write_wide(HANDLE console, const char* text, int length) {
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), wide_length);
    std::size_t at = 0;
    while (at < wide.size()) {
        std::size_t piece = std::min<std::size_t>(wide.size() - at, 8192);
        if (piece < wide.size() - at && IS_HIGH_SURROGATE(wide[at + piece - 1]))
            --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(piece),
                           &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        at += written;
    }
    return true;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, &mode);
}

// A Windows console shows each byte it is given as a character of its own
// code page, so the UTF-8 of a file name outside ASCII would come out
// garbled on every one of them.  There the message goes as UTF-16; false
// when standard error is not a console, and gets the UTF-8 bytes as they
// are, for whatever reads them.
[[gnu::format(printf, 1, 0)]] bool written_to_console(const char* format,
                                                       std::va_list arguments) {
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    if (!is_console(console)) return false;
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0) return length == 0;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    write_wide(console, text.data(), length);
    return true;
}

}  // namespace
#endif

namespace {
// Each thread captures its own (a folder run converts files on several).
thread_local std::string* captured = nullptr;
}  // namespace

void capture_messages(std::string* into) { captured = into; }

void print_message(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    if (captured != nullptr) {
        char text[1024];
        std::va_list measuring;
        va_copy(measuring, arguments);
        const int length = std::vsnprintf(text, sizeof text, format, measuring);
        va_end(measuring);
        if (length >= static_cast<int>(sizeof text)) {
            std::string long_text(static_cast<std::size_t>(length) + 1, '\0');
            std::vsnprintf(long_text.data(), long_text.size(), format, arguments);
            captured->append(long_text.data(), static_cast<std::size_t>(length));
        } else if (length > 0) {
            captured->append(text, static_cast<std::size_t>(length));
        }
        va_end(arguments);
        return;
    }
#ifdef _WIN32
    if (written_to_console(format, arguments)) {
        va_end(arguments);
        return;
    }
#endif
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

bool print_on_standard_output(const std::string& text) {
#ifdef _WIN32
    const HANDLE console =
        reinterpret_cast<HANDLE>(_get_osfhandle(standard_output_descriptor));
    if (is_console(console)) {
        if (text.empty() ||
            write_wide(console, text.data(), static_cast<int>(text.size())))
            return true;
        errno = GetLastError() == ERROR_INVALID_HANDLE ? EBADF : EIO;
        return false;
    }
#endif
    return os_write_all(standard_output_descriptor, text.data(), text.size());
}
