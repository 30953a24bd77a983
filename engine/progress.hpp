// The process-wide byte and line counters that the reports print, and the
// spinner that shows a long conversion is alive.
#pragma once

#include <cstddef>
#include <cstdint>

// Input bytes read by all passes of this process, and 0x0A bytes among
// them.  Never reset: the all-tables run reports the sum of its passes.
extern std::uint64_t byte_counter;
extern std::uint64_t line_counter;

// Characters that a conversion from UTF-8 wrote as '?', the page having
// no such character.
extern std::uint64_t replaced_counter;

// Adds a block of input to both counters.
void count_block(const unsigned char* data, std::size_t size);

// The spinner turns one step each time the byte counter reaches a multiple
// of this.
inline constexpr std::uint64_t spinner_interval = 32768;

// The spinner steps for the byte counter having moved from `before` to its
// present value.
void spin_progress_since(std::uint64_t before);

// The spinner steps for the byte counter having moved from `before` to
// `after`.
void spin_progress(std::uint64_t before, std::uint64_t after);

// "done." on standard error.
void print_done();

// The label "[source -> target] " that starts a pass's line.
void print_pass_label(const char* source_label, const char* target_label);
