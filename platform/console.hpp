// The console printer: everything meant for the person at the console goes
// to standard error through here.
#pragma once

// A printf-style message on standard error.  The format is always one of
// the tool's own texts (cli/texts.hpp); paths and arguments go in as %s
// values only.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);
