// The console printer: everything meant for the person at the console goes
// to standard error through here.
#pragma once

#include <string>

// A printf-style message on standard error.  The format is always one of
// the tool's own texts (cli/texts.hpp); paths and arguments go in as %s
// values only.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);

// While `into` is set (not null), messages are added to it instead of being
// written: a folder run keeps each file's messages for its line.
void capture_reports(std::string* into);
