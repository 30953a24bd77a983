/*
 * Keeps, for each thread, pointers to the counts and events of the run under way, which default to
 * that thread's own unheard counts and one shared sink that ignores every event. ActiveRun swaps
 * in its own pair when made and puts back the previous pair when destroyed, so runs set up inside
 * one another unwind in reverse order. count_block, counted_bytes and the spinner functions all go
 * through these pointers. On a thread with no ActiveRun, counts land in the unheard counts and
 * events are dropped.
 */
#include "progress.hpp"

#include "kernels/kernels.hpp"

namespace {

// Told nothing and shown nothing: what a run has when no one listens.
class UnheardEvents final : public RunEvents {
public:
    void pass_started(const char*, const char*) override {}
    void pass_done() override {}
    void progress_step() override {}
    void writing_standard_output() override {}
    void hex_dump_started() override {}
    void characters_replaced(std::uint64_t, const char*) override {}
    void missing_file_name() override {}
    void not_opened(const std::string&, int) override {}
    void not_read(const std::string&, int) override {}
    void changed_while_read(const std::string&) override {}
    void not_utf8(const std::string&, std::uint64_t) override {}
    void input_is_output(const std::string&) override {}
    void input_may_be_output(const std::string&, int) override {}
    void not_written(const std::string&, int) override {}
    void converted_text_kept(const std::string&) override {}
    void temporary_not_removed(const std::string&, int) override {}
    void not_spooled(const std::string&, int) override {}
};

// Each thread's own: a folder run may convert files on several at once.
thread_local RunCounts unheard_counts;
// A single sink serves every thread: it keeps no state, so it needs no copy per thread.
UnheardEvents unheard_events;
thread_local RunCounts* active_counts = &unheard_counts;
thread_local RunEvents* active_events = &unheard_events;

}  // namespace

ActiveRun::ActiveRun(RunCounts& counts, RunEvents& events)
    : previous_counts_(active_counts), previous_events_(active_events) {
    active_counts = &counts;
    active_events = &events;
}

ActiveRun::~ActiveRun() {
    active_counts = previous_counts_;
    active_events = previous_events_;
}

RunCounts& run_counts() { return *active_counts; }

RunEvents& run_events() { return *active_events; }

void count_block(const unsigned char* data, std::size_t size) {
    active_counts->bytes += size;
    // Lines are counted by the selected kernel over the same block whose bytes were just added.
    active_counts->lines += kernels().count_lines(data, size);
}

std::uint64_t counted_bytes() { return active_counts->bytes; }

void spin_progress_since(std::uint64_t before) {
    spin_progress(before, active_counts->bytes);
}

void spin_progress(std::uint64_t before, std::uint64_t after) {
    // Steps once for each multiple of spinner_interval crossed. For example, before 30000 and
    // after 70000 give steps 0 and 1, so two calls, for 32768 and 65536. Equal values, or before
    // above after, give none.
    for (std::uint64_t step = before / spinner_interval;
         step < after / spinner_interval; ++step)
        active_events->progress_step();
}
