// The console printer: everything meant for the person at the console goes
// to standard error through here.
#pragma once

#include <string>

// A printf-style message on standard error.  The format is always one of
// the tool's own texts (cli/texts.hpp); paths and arguments go in as %s
// values only.
[[gnu::format(printf, 1, 2)]] void print_message(const char* format, ...);

// Text for a person on standard output (the statistics report, the code
// page report): on a Windows console as UTF-16, as the messages, since
// the console would show UTF-8 bytes as characters of its own code page;
// anywhere else the bytes as they are.  False, errno set, on failure.
bool print_on_standard_output(const std::string& text);

// While `into` is set (not null), messages are added to it instead of being
// written: a folder run keeps each file's messages for its line.
void capture_messages(std::string* into);
