#include "progress.hpp"

#include "cli/texts.hpp"
#include "kernels/kernels.hpp"
#include "platform/console.hpp"

std::uint64_t byte_counter = 0;
std::uint64_t line_counter = 0;
std::uint64_t replaced_counter = 0;

namespace {
unsigned spinner_index = 0;
}  // namespace

void count_block(const unsigned char* data, std::size_t size) {
    byte_counter += size;
    line_counter += kernels().count_lines(data, size);
}

void spin_progress_since(std::uint64_t before) {
    spin_progress(before, byte_counter);
}

void spin_progress(std::uint64_t before, std::uint64_t after) {
    for (std::uint64_t step = before / spinner_interval;
         step < after / spinner_interval; ++step) {
        report(spinner_step_format, spinner_steps[spinner_index]);
        if (++spinner_index == sizeof spinner_steps - 1) spinner_index = 0;
    }
}

void print_done() { report(done_text); }

void print_pass_label(const char* source_label, const char* target_label) {
    report(pass_label_format, source_label, target_label);
}
