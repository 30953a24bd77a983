// The process-wide byte and line counters that the reports print, the
// spinner that shows a long conversion is alive, and the console messages.
#pragma once

#include <cstddef>
#include <cstdint>

// Input bytes read by all passes of this process, and 0x0A bytes among
// them.  Never reset: the all-tables run reports the sum of its passes.
extern std::uint64_t byte_counter;
extern std::uint64_t line_counter;

// Adds a block of input to both counters.
void count_block(const unsigned char* data, std::size_t size);

// The spinner turns one step each time the byte counter reaches a multiple
// of this.
inline constexpr std::uint64_t spinner_interval = 32768;

// One spinner step: the next of "\|/-" and a backspace, on standard error.
void spin_progress();

// The spinner steps for the byte counter having moved from `before` to its
// present value.
void spin_progress_since(std::uint64_t before);

// "done." on standard error.
void print_done();

// The label "[source -> target] " that starts a pass's line.
void print_pass_label(const char* source_label, const char* target_label);

// A printf-style message on standard error.  The format is always one of
// the tool's own texts; paths and arguments go in as %s values only.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);
