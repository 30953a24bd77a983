#include "all_tables.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "cli/texts.hpp"
#include "codepages/modes.hpp"
#include "io_buffer.hpp"
#include "platform/console.hpp"
#include "platform/os.hpp"
#include "progress.hpp"
#include "run.hpp"

namespace {

RunResult report_spool_failure(const RunStreams& streams) {
    const std::string reason = os_error_text(errno);
    report(message_unable_to_spool, streams.input_path.c_str(),
           reason.c_str());
    return RunResult::input_failed;
}

// An input that cannot be read twice (a pipe, a terminal) is copied once
// into an anonymous scratch file, which then stands in for it.  Each pass
// starts where the input stood at first: standard input may be a file that
// was partly read before the tool got it.
RunResult make_input_rereadable(RunStreams& streams, std::uint64_t& start) {
    start = 0;
    if (os_position(streams.input, start) && os_seek(streams.input, start))
        return RunResult::done;
    const int spool = os_create_spool();
    if (spool < 0) return report_spool_failure(streams);
    const IoBuffer buffer = io_buffer();
    for (;;) {
        const long count = os_read(streams.input, buffer.data, buffer.size);
        if (count < 0) {
            const RunResult result = report_read_failure(streams);
            os_close(spool);
            return result;
        }
        if (count == 0) break;
        if (!os_write_all(spool, buffer.data,
                          static_cast<std::size_t>(count))) {
            const RunResult result = report_spool_failure(streams);
            os_close(spool);
            return result;
        }
    }
    os_close(streams.input);
    streams.input = spool;
    if (!os_rewind(spool)) return report_spool_failure(streams);
    return RunResult::done;
}

RunResult write_section_banner(RunStreams& streams, const TranslationMode& mode) {
    char banner[128];
    const int length = std::snprintf(banner, sizeof banner, section_banner_format,
                                     mode.source_label, mode.target_label);
    // What was written, never more than the buffer holds.
    const std::size_t size = static_cast<std::size_t>(
        std::clamp(length, 0, static_cast<int>(sizeof banner) - 1));
    if (!write_output(streams.output, banner, size))
        return report_write_failure(streams.output);
    return RunResult::done;
}

// Every pass must read what the first one read: an input that changes
// length between passes fails the run rather than give sections that
// disagree.
RunResult run_all_passes(RunStreams& streams) {
    std::uint64_t start;
    RunResult result = make_input_rereadable(streams, start);
    std::optional<std::uint64_t> first_pass_length;
    for (const TranslationMode& mode : cyrillic_modes()) {
        if (result != RunResult::done) break;
        result = write_section_banner(streams, mode);
        if (result != RunResult::done) break;
        print_pass_label(mode.source_label, mode.target_label);
        const std::uint64_t before = byte_counter;
        result = run_conversion_pass(streams, mode.mode);
        if (result != RunResult::done) break;
        if (!first_pass_length) first_pass_length = byte_counter - before;
        if (byte_counter - before != *first_pass_length) {
            result = report_input_changed(streams);
            break;
        }
        print_done();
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
