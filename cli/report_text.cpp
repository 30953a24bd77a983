/*
 * Builds report strings from formats and writes a report to standard output; a failed write is
 * reported on standard error with the system's reason.
 */
#include "report_text.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/console.hpp"
#include "platform/os.hpp"
#include "texts.hpp"

std::string filled(std::string_view format, std::string_view text) {
    // The text is joined in by concatenation, not through printf, so a % inside a path stays
    // literal.
    const std::size_t hole = format.find("%s");
    return std::string(format.substr(0, hole)) + std::string(text) +
           std::string(format.substr(hole + 2));
}

std::string printed(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    std::va_list again;
    va_copy(again, values);
    // This first call only measures and uses up the va_list, so the copy made above feeds the
    // second call, which needs one extra byte for the terminator that pop_back then drops.
    const int length = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
    }
    va_end(again);
    return text;
}

bool write_report(const std::string& text) {
    if (print_on_standard_output(text)) return true;
    const std::string reason = os_error_text(errno);
    print_message(message_unable_to_write_standard_output, reason.c_str());
    return false;
}
