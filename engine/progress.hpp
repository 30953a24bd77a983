// The run under way: what its passes count, and the spinner that shows a
// long conversion is alive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run_events.hpp"

// Makes `counts` and `events` those of the run under way for as long as it
// lives: the passes below count into them and tell them what happens.  The
// front end sets one up around everything it starts; with none, nothing is
// counted or told.
class ActiveRun {
public:
    ActiveRun(RunCounts& counts, RunEvents& events);
    ~ActiveRun();  // the run before becomes the one under way again
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;

private:
    RunCounts* previous_counts_;
    RunEvents* previous_events_;
};

// The counts and events of the run under way.
RunCounts& run_counts();
RunEvents& run_events();

// Adds a block of input to the run's byte and line counts.
void count_block(const unsigned char* data, std::size_t size);

// The run's byte count so far.
std::uint64_t counted_bytes();

// The spinner turns one step each time the byte count reaches a multiple
// of this.
inline constexpr std::uint64_t spinner_interval = 32768;

// The spinner steps for the byte count having moved from `before` to its
// present value.
void spin_progress_since(std::uint64_t before);

// The spinner steps for the byte count having moved from `before` to
// `after`.
void spin_progress(std::uint64_t before, std::uint64_t after);
