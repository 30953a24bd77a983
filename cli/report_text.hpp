// Building the reports' texts from the formats in texts.hpp, and writing a
// report to standard output.
#pragma once

#include <string>
#include <string_view>

// `format` with its first %s replaced by `text`, which may be of any
// length and is never read as a directive.
std::string filled(std::string_view format, std::string_view text);

// `format` filled as printf would, whatever the length of the result.
[[gnu::format(printf, 1, 2)]] std::string printed(const char* format, ...);

// Writes `text` to standard output; a failure is reported, with its
// reason, on standard error.
bool write_report(const std::string& text);
