// Text and arguments on Windows: paths travel as UTF-8 inside the tool and
// as UTF-16 to the system; the arguments come from the wide command line;
// a word is quoted for cmd.exe.
#include "platform/windows/internal.hpp"  // windows.h, before shellapi.h

#include <shellapi.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os.hpp"

namespace windows_os {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

bool narrow(const wchar_t* wide, std::string& text) {
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1,
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    text.assign(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, text.data(), size,
                        nullptr, nullptr);
    text.pop_back();  // the terminating NUL
    return true;
}

}  // namespace windows_os

using namespace windows_os;

bool os_arguments(int, char*[], std::vector<std::string>& words) {
    // The runtime's own list is in the ANSI code page, which cannot name
    // every file; the wide command line can.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        errno = errno_from_last_error();
        return false;
    }
    words.assign(static_cast<std::size_t>(count), std::string());
    bool converted = true;
    for (int i = 0; i < count && converted; ++i)
        converted = narrow(wide[i], words[static_cast<std::size_t>(i)]);
    LocalFree(wide);
    if (!converted) {
        words.clear();
        errno = EILSEQ;
    }
    return converted;
}

// cmd.exe: a word with a blank or a character that cmd reads itself goes
// in double quotes, inside which cmd reads nothing but % (and ! where
// delayed expansion is on).  Inside the quotes, backslashes before a quote
// or the end are doubled and a quote is \", as the C runtime reads the
// command line back; Windows forbids " in file names, so a name that
// exists never holds one.
std::string os_shell_word(const std::string& word) {
    constexpr char special[] = " \t&|<>^()%!;,=\"";
    if (!word.empty() && word.find_first_of(special) == std::string::npos)
        return word;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}
