// Text on POSIX systems: the arguments as they come (bytes, UTF-8 where
// the locale is), the system's description of an errno value, and a word
// quoted for the POSIX shell.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/os.hpp"

bool os_arguments(int argument_count, char* arguments[],
                  std::vector<std::string>& words) {
    words.assign(arguments, arguments + argument_count);
    return true;
}

std::string os_error_text(int error) { return std::strerror(error); }

std::string os_shell_word(const std::string& word) {
    // Letters, digits, bytes of UTF-8 beyond ASCII and these marks are
    // nothing to the shell wherever they stand.
    auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || c >= 0x80 ||
               std::string_view("%+,-./:@_").find(static_cast<char>(c)) !=
                   std::string_view::npos;
    };
    if (!word.empty() &&
        std::all_of(word.begin(), word.end(),
                    [&](char c) { return plain(static_cast<unsigned char>(c)); }))
        return word;
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}
