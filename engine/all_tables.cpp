/*
 * Converts one input with every mode that cyrillic_modes() lists, one section after another in one
 * output. run_all_tables opens the streams, hands them to run_all_passes and passes its result to
 * finish_run_streams. run_all_passes records where the input starts; for each mode it writes a
 * banner, runs the conversion, checks that the pass counted as many bytes as the first one did,
 * then seeks the input back to that start. The first failure ends the loop, and no later section
 * is written.
 */
#include "all_tables.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "codepages/modes.hpp"
#include "platform/os.hpp"
#include "progress.hpp"
#include "run.hpp"

namespace {

RunResult write_section_banner(RunStreams& streams, const TranslationMode& mode) {
    char banner[128];
    const int length = std::snprintf(banner, sizeof banner, section_banner_format,
                                     mode.source_label, mode.target_label);
    // What was written, never more than the buffer holds.
    const std::size_t size = static_cast<std::size_t>(
        std::clamp(length, 0, static_cast<int>(sizeof banner) - 1));
    // A failed banner write ends the run before that section's pass starts.
    if (!write_output(streams.output, banner, size))
        return report_write_failure(streams.output);
    return RunResult::done;
}

// Every pass must read what the first one read: an input that changes
// length between passes fails the run rather than give sections that
// disagree.
RunResult run_all_passes(RunStreams& streams) {
    std::uint64_t start;
    // A failure here leaves result not done, so the loop's first check skips every pass.
    RunResult result = make_input_rereadable(streams, start);
    std::optional<std::uint64_t> first_pass_length;
    for (const TranslationMode& mode : cyrillic_modes()) {
        if (result != RunResult::done) break;
        result = write_section_banner(streams, mode);
        if (result != RunResult::done) break;
        run_events().pass_started(mode.source_label, mode.target_label);
        const std::uint64_t before = counted_bytes();
        result = run_conversion_pass(streams, mode.mode);
        if (result != RunResult::done) break;
        // The bytes this pass read, as a difference of the running counter: if the first pass
        // counted 1000 and a later one 998, the run ends with report_input_changed.
        const std::uint64_t length = counted_bytes() - before;
        if (!first_pass_length) first_pass_length = length;
        if (length != *first_pass_length) {
            result = report_input_changed(streams);
            break;
        }
        run_events().pass_done();
        // The next pass must read from the same start; the last pass seeks back too, and a failed
        // seek ends the run.
        if (!os_seek(streams.input, start)) result = report_read_failure(streams);
    }
    return result;
}

}  // namespace

RunResult run_all_tables(const std::string& input_path,
                         const std::string& output_path) {
    RunStreams streams;
    const RunResult result = open_run_streams(input_path, output_path, streams);
    if (result != RunResult::done) return result;
    return finish_run_streams(streams, run_all_passes(streams));
}
