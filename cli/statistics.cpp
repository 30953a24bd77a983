/*
 * Prints the heading, feeds each block of the input to the run counters, marks the pass done, and
 * then prints the line and byte totals.
 */
#include "statistics.hpp"

#include "engine/progress.hpp"
#include "engine/whole_input.hpp"
#include "platform/console.hpp"
#include "report_text.hpp"
#include "texts.hpp"

TaskResult report_statistics(const std::string& path) {
    if (path.empty()) {
        print_message(message_missing_file_name);
        return TaskResult::failed;
    }
    // The report's two halves sit on one screen line with "done." between.
    if (!write_report(filled(statistics_heading_format, path)))
        return TaskResult::failed;
    const bool counted = read_whole_input(
        path, [](const unsigned char* data, std::size_t size) {
            count_block(data, size);
            return true;
        });
    if (!counted) return TaskResult::failed;
    run_events().pass_done();
    // These are the totals that count_block built up over the whole input.
    const RunCounts& counts = run_counts();
    if (!write_report(printed(statistics_report_format,
                              static_cast<unsigned long long>(counts.lines),
                              static_cast<unsigned long long>(counts.bytes))))
        return TaskResult::failed;
    return TaskResult::done;
}
