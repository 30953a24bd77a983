#include "run.hpp"

#include <cerrno>

#include "codepages/modes.hpp"
#include "hexdump.hpp"
#include "input.hpp"
#include "io_buffer.hpp"
#include "messages.hpp"
#include "os.hpp"
#include "progress.hpp"

void report_open_failure(const std::string& path) {
    const std::string reason = os_error_text(errno);
    report(message_unable_to_open, path.c_str());
    report(message_reason, reason.c_str());
}

int report_read_failure(const RunStreams& streams) {
    const std::string reason = os_error_text(errno);
    report(message_unable_to_read, streams.input_path.c_str(), reason.c_str());
    return run_input_failed;
}

int report_write_failure(const Output& output) {
    const std::string reason = os_error_text(errno);
    if (output.kind == Output::Kind::standard_output)
        report(message_unable_to_write_standard_output, reason.c_str());
    else
        report(message_unable_to_write, output.path.c_str(), reason.c_str());
    return run_output_not_written;
}

int open_run_streams(const std::string& input_path,
                     const std::string& output_path, RunStreams& streams) {
    if (input_path.empty()) {
        report(message_missing_file_name);
        return run_missing_input_path;
    }
    streams.input_path = input_path;
    streams.input = os_open_for_reading(input_path);
    if (streams.input < 0) {
        report_open_failure(input_path);
        return run_input_failed;
    }
    if (!open_output(output_path, streams.output)) {
        report_open_failure(output_path);
        os_close(streams.input);
        streams.input = -1;
        return run_output_not_opened;
    }
    if (streams.output.kind == Output::Kind::standard_output)
        report(message_using_standard_output);
    return run_done;
}

int finish_run_streams(RunStreams& streams, int result) {
    os_close(streams.input);
    streams.input = -1;
    if (result != run_done) {
        discard_output(streams.output);
        return result;
    }
    switch (commit_output(streams.output)) {
    case CommitOutcome::committed:
        return run_done;
    case CommitOutcome::not_written:
        return report_write_failure(streams.output);
    case CommitOutcome::not_replaced:
        report_open_failure(streams.output.path);
        report(message_converted_text_kept,
               streams.output.temporary_path.c_str());
        return run_output_not_replaced;
    }
    return run_output_not_replaced;
}

int run_conversion_pass(RunStreams& streams, int mode) {
    if (mode == MODE_HEX_DUMP) {
        report("Producing HEX dump ...\n");
        return write_hex_dump(streams, 0);
    }
    const bool spinning =
        streams.output.kind != Output::Kind::standard_output;
    const IoBuffer buffer = io_buffer();
    InputReader input(streams.input);
    const unsigned char* block;
    std::size_t size;
    while (input.next(block, size)) {
        if (size == 0) return run_done;
        const std::uint64_t before = byte_counter;
        count_block(block, size);
        translate_block(mode, block, buffer.data, size);
        if (!input.intact()) break;
        if (!write_output(streams.output, buffer.data, size))
            return report_write_failure(streams.output);
        if (spinning) spin_progress_since(before);
    }
    return report_read_failure(streams);
}

int run_single(const std::string& input_path, const std::string& output_path,
               int mode) {
    RunStreams streams;
    int result = open_run_streams(input_path, output_path, streams);
    if (result != run_done) return result;
    result = run_conversion_pass(streams, mode);
    result = finish_run_streams(streams, result);
    if (result == run_done && mode != MODE_HEX_DUMP) print_done();
    return result;
}
