#include "progress.hpp"

#include <cstdarg>
#include <cstdio>

#include "line_count.hpp"

std::uint64_t byte_counter = 0;
std::uint64_t line_counter = 0;

namespace {
constexpr char spinner_steps[] = "\\|/-";
unsigned spinner_index = 0;
}  // namespace

void count_block(const unsigned char* data, std::size_t size) {
    static const CountLinesKernel count_lines =
        count_lines_kernel_for(chosen_instruction_set());
    byte_counter += size;
    line_counter += count_lines(data, size);
}

void spin_progress() {
    report("%c\b", spinner_steps[spinner_index]);
    if (++spinner_index == sizeof spinner_steps - 1) spinner_index = 0;
}

void spin_progress_since(std::uint64_t before) {
    for (std::uint64_t step = before / spinner_interval;
         step < byte_counter / spinner_interval; ++step)
        spin_progress();
}

void print_done() { report("done.\n"); }

void print_pass_label(const char* source_label, const char* target_label) {
    report("[%s -> %s] ", source_label, target_label);
}

void report(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}
