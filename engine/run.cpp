/*
 * Opens a run's input and output, runs one pass that moves bytes from one to the other (table
 * translation, hex dump, UTF-8 or UTF-16 conversion, or a plain copy), then commits or discards
 * the output. Each failure becomes a RunResult and is told through run_events(), with errno read
 * before anything else can change it. open_run_streams refuses an output that the input would read
 * back, and marks a replacement that would overwrite the input. finish_run_streams commits the
 * output or, while replacements are held, parks it in a per-thread queue that close_held,
 * rename_held and end_held work through by index.
 */
#include "run.hpp"

#include <cerrno>
#include <deque>
#include <optional>

#include "block_writer.hpp"
#include "hexdump.hpp"
#include "input.hpp"
#include "read_buffer.hpp"
#include "kernels/kernels.hpp"
#include "pass.hpp"
#include "platform/os.hpp"
#include "progress.hpp"
#include "split_pass.hpp"
#include "utf16_pass.hpp"
#include "utf8_pass.hpp"

namespace {

// The translation pass: every block counted, translated into an output
// block and handed over to be written.
PassOutcome translate_pass(int input_descriptor, int output_descriptor,
                           const CodeTable& table, bool spinning) {
    const auto translate = kernels().translate;
    // A descriptor pair that runs_split accepts goes through split_pass, with a conversion that
    // translates each chunk through the table.
    if (runs_split(input_descriptor, output_descriptor)) {
        const ChunkConversion conversion{
            [](const void* context, const unsigned char* from,
               std::size_t size, unsigned char* to) {
                kernels().translate(static_cast<const CodeTable*>(context)->data(),
                                    from, to, size);
                // Translation maps each byte to exactly one byte, so the same count goes in as
                // comes out.
                return all_taken(size, size);
            },
            &table, 1, 0, true};
        return split_pass(input_descriptor, output_descriptor, conversion,
                          spinning).outcome;
    }
    InputReader input(input_descriptor);
    BlockWriter output(output_descriptor, block_size, input, spinning);
    const unsigned char* block;
    std::size_t size;
    while (input.next(block, size)) {
        // A zero-sized block marks the end of the input, and finish() ends the pass.
        if (size == 0) return output.finish();
        // Taken before counting so that the write can step the spinner for this block's bytes.
        const std::uint64_t before = counted_bytes();
        count_block(block, size);
        translate(table.data(), block, output.block(), size);
        // Checked after the block is read and before it is written, so bytes from an input that
        // changed under the reader never reach the output.
        if (!input.intact()) return output.fail(PassOutcome::input_changed);
        if (!output.write(size, before)) return output.failure();
    }
    // next() returned false, so the reader's own failure becomes the outcome.
    return output.fail(input.failure());
}

// An output written as it goes (standard output, a descriptor, a device, a
// FIFO) that is the input file itself would be read back as it is written,
// and so would standard error.  A replacement is safe: the input is read
// whole before the rename.  A written file whose identity cannot be had
// (the system would not say, which Windows can do) may be the input: that
// is refused too, since going on could read its own output until the disk
// is full.
enum class OwnOutput { no, yes, cannot_tell };

// `reason` is errno for cannot_tell.
OwnOutput reads_its_own_output(const RunStreams& streams, int& reason) {
    // Only a regular file or a FIFO can be read back while it is written. Any other input, or one
    // whose status cannot be had, counts as not the output.
    FileStatus input;
    if (!os_file_status(streams.input, input) ||
        (input.kind != FileKind::regular && input.kind != FileKind::fifo))
        return OwnOutput::no;
    auto same_as_input = [&](int descriptor) {
        FileStatus written;
        // A closed descriptor is no file, so not the input either.
        if (!os_file_status(descriptor, written)) {
            if (errno == EBADF) return OwnOutput::no;
            reason = errno;
            return OwnOutput::cannot_tell;
        }
        return os_same_file(input, written) ? OwnOutput::yes : OwnOutput::no;
    };
    // A replacement writes to a new temporary file, so only outputs written as they go are
    // compared with the input.
    const OwnOutput output = streams.output.kind != Output::Kind::replacement
                                 ? same_as_input(streams.output.descriptor)
                                 : OwnOutput::no;
    if (output == OwnOutput::yes) return output;
    // Standard error is checked too. A yes on the output wins outright. Otherwise standard error's
    // yes or cannot_tell wins, so the output's cannot_tell stands only when standard error answers
    // no.
    const OwnOutput error = same_as_input(standard_error_descriptor);
    return error == OwnOutput::no ? output : error;
}

// Says so when a temporary file that should have gone is still there.
void discard_and_report(Output& output) {
    if (discard_output(output)) return;
    // discard_output left its reason in errno.
    run_events().temporary_not_removed(output.temporary_path, errno);
}

RunResult report_spool_failure(const RunStreams& streams) {
    run_events().not_spooled(streams.input_path, errno);
    return RunResult::input_failed;
}

// The run's result for how its pass ended, a failure told with the
// reason errno still holds.  Invalid input is told by the pass that knows
// where it is.
RunResult pass_result(const RunStreams& streams, PassOutcome outcome) {
    switch (outcome) {
    case PassOutcome::done:
        return RunResult::done;
    case PassOutcome::read_failed:
        return report_read_failure(streams);
    case PassOutcome::input_changed:
        return report_input_changed(streams);
    case PassOutcome::input_invalid:
        return RunResult::input_failed;
    case PassOutcome::write_failed:
        break;
    }
    // write_failed, and any value outside the enum, is reported as a failed write.
    return report_write_failure(streams.output);
}

}  // namespace

RunResult make_input_rereadable(RunStreams& streams, std::uint64_t& start) {
    // An input that has a position and can be moved back to it can be read again, so nothing is
    // copied.
    start = 0;
    if (os_position(streams.input, start) && os_seek(streams.input, start))
        return RunResult::done;
    // Otherwise the rest of the input is copied, block by block through the thread's read buffer,
    // into a spool file.
    const int spool = os_create_spool();
    if (spool < 0) return report_spool_failure(streams);
    const ReadBuffer buffer = read_buffer();
    RunResult result = RunResult::done;
    for (;;) {
        const long count = os_read(streams.input, buffer.data, buffer.size);
        if (count < 0) {
            result = report_read_failure(streams);
            break;
        }
        if (count == 0) break;
        if (!os_write_all(spool, buffer.data,
                          static_cast<std::size_t>(count))) {
            result = report_spool_failure(streams);
            break;
        }
    }
    // Rewound only after a complete copy, so that the spool is read from its beginning.
    if (result == RunResult::done && !os_rewind(spool))
        result = report_spool_failure(streams);
    // On failure the spool is closed and streams.input keeps the original descriptor, though part
    // of it may have been read.
    if (result != RunResult::done) {
        os_close(spool);
        return result;
    }
    // The spool now stands in for the input, and the caller's streams.input is the spool's
    // descriptor.
    os_close(streams.input);
    streams.input = spool;
    return RunResult::done;
}

int open_input(const std::string& path) {
    // "-" is standard input, which has no name of its own everywhere; a
    // file named "-" is still there as "./-".
    if (path == standard_input_name) return os_duplicate(0);
    return os_open_for_reading(path);
}

void report_open_failure(const std::string& path) {
    run_events().not_opened(path, errno);
}

RunResult report_read_failure(const RunStreams& streams) {
    run_events().not_read(streams.input_path, errno);
    return RunResult::input_failed;
}

RunResult report_input_changed(const RunStreams& streams) {
    run_events().changed_while_read(streams.input_path);
    return RunResult::input_failed;
}

RunResult report_write_failure(const Output& output) {
    // errno is saved before the event call, which could change it.
    const int error = errno;
    run_events().not_written(
        output.kind == Output::Kind::standard_output ? "" : output.path, error);
    return RunResult::output_not_written;
}

RunResult open_run_streams(const std::string& input_path,
                           const std::string& output_path,
                           RunStreams& streams) {
    if (input_path.empty()) {
        run_events().missing_file_name();
        return RunResult::missing_input_path;
    }
    streams.input_path = input_path;
    streams.input = open_input(input_path);
    if (streams.input < 0) {
        report_open_failure(input_path);
        return RunResult::input_failed;
    }
    // The input's status is taken before the output is opened or anything is read, so the later
    // check of a replaced input compares against the file as first seen.
    note_input_opened(streams);
    if (!open_output(output_path, streams.output)) {
        report_open_failure(output_path);
        os_close(streams.input);
        streams.input = -1;
        return RunResult::output_not_opened;
    }
    int reason = 0;
    // When the run could read what it writes, the output is discarded (a temporary file removed)
    // and the input closed before the run returns.
    if (const OwnOutput own = reads_its_own_output(streams, reason);
        own != OwnOutput::no) {
        if (own == OwnOutput::yes)
            run_events().input_is_output(input_path);
        else
            run_events().input_may_be_output(input_path, reason);
        discard_and_report(streams.output);
        os_close(streams.input);
        streams.input = -1;
        return RunResult::input_is_output;
    }
    // Not in place: the output guards the input only if the target path turns out to name the
    // input file.
    guard_replaced_input(streams, false);
    if (streams.output.kind == Output::Kind::standard_output)
        run_events().writing_standard_output();
    return RunResult::done;
}

void note_input_opened(RunStreams& streams) {
    // A failed status leaves a default FileStatus instead of whatever the failed call left.
    if (!os_file_status(streams.input, streams.input_opened))
        streams.input_opened = FileStatus{};
}

void guard_replaced_input(RunStreams& streams, bool in_place) {
    Output& output = streams.output;
    // Only a replacement of an existing target matters here, and only when the input was a regular
    // file when it was opened.
    if (output.kind != Output::Kind::replacement || !output.replacing ||
        streams.input_opened.kind != FileKind::regular)
        return;
    FileStatus target;
    // in_place skips the path check, because the caller already knows the target is the input.
    if (!in_place && !(os_path_status(output.target, target) &&
                       os_same_file(target, streams.input_opened)))
        return;
    // commit_output then weighs the input against this status before it renames anything.
    output.replaces_input = true;
    output.input = streams.input_opened;
}

namespace {

// The outputs that commit_output() held back, oldest first; each
// thread's own, through a pointer never freed (a thread's own objects that
// have destructors crash the MinGW build as the thread ends).
std::deque<Output>& held_outputs() {
    // A deque keeps references to earlier elements valid as more are pushed at the back, and the
    // queue is reached by position, oldest first.
    thread_local auto* outputs = new std::deque<Output>;
    return *outputs;
}

// Reports an output that was not put in place, as it failed.
RunResult committed_or_reported(Output& output, CommitOutcome outcome) {
    // held counts as done here: the file is closed and renamed later, through close_held and
    // rename_held.
    switch (outcome) {
    case CommitOutcome::committed:
    case CommitOutcome::held:
        return RunResult::done;
    case CommitOutcome::not_written: {
        const RunResult result = report_write_failure(output);
        discard_and_report(output);
        return result;
    }
    case CommitOutcome::not_replaced:
        // The temporary file is not discarded: its path is reported so that the complete converted
        // text can be found.
        report_open_failure(output.path);
        run_events().converted_text_kept(output.temporary_path);
        return RunResult::output_not_replaced;
    case CommitOutcome::input_changed:
        run_events().changed_while_read(output.path);
        discard_and_report(output);
        return RunResult::input_failed;
    }
    // Reached only for a value outside the enum.
    return RunResult::output_not_replaced;
}

}  // namespace

RunResult finish_run_streams(RunStreams& streams, RunResult result) {
    // The input is closed first, whatever the result.
    os_close(streams.input);
    streams.input = -1;
    if (result != RunResult::done) {
        discard_and_report(streams.output);
        return result;
    }
    const CommitOutcome outcome = commit_output(streams.output);
    // The held output moves into the queue, and streams.output is reset so that nothing later
    // closes or discards it through the streams.
    if (outcome == CommitOutcome::held) {
        held_outputs().push_back(std::move(streams.output));
        streams.output = Output{};
        return RunResult::done;
    }
    return committed_or_reported(streams.output, outcome);
}

std::size_t held_output_count() { return held_outputs().size(); }

// index must be below held_output_count(); 0 is the oldest held output.
RunResult close_held(std::size_t index) {
    Output& output = held_outputs()[index];
    return committed_or_reported(output, close_held_output(output));
}

RunResult rename_held(std::size_t index) {
    Output& output = held_outputs()[index];
    return committed_or_reported(output, rename_held_output(output));
}

FileStatus held_input_left(std::size_t index) {
    return held_outputs()[index].input_left;
}

void end_held() {
    // The queued outputs are dropped before end_held_outputs() syncs their folders.
    held_outputs().clear();
    end_held_outputs();
}

RunResult run_conversion_pass(RunStreams& streams, Mode mode) {
    // The spinner is off whenever the output is standard output.
    const bool spinning = streams.output.kind != Output::Kind::standard_output;
    PassOutcome outcome;
    if (const UnicodeMode* unicode = find_unicode_mode(mode)) {
        // Unicode modes build their tables from the mode's page, and to_utf8 picks the direction
        // of the pass.
        const Utf8Tables tables = make_utf8_tables(*unicode->page);
        const Utf8PassResult result =
            unicode->to_utf8
                ? encode_utf8_pass(streams.input, streams.output.descriptor,
                                   tables, spinning)
                : decode_utf8_pass(streams.input, streams.output.descriptor,
                                   tables, spinning);
        // Replacements are added even when the pass fails.
        run_counts().replaced += result.replaced;
        outcome = result.outcome;
        // Invalid input is reported here with its byte offset, since pass_result leaves that case
        // to the pass.
        if (outcome == PassOutcome::input_invalid) {
            run_events().not_utf8(streams.input_path, result.bad_offset);
            return RunResult::input_failed;
        }
    } else if (mode == Mode::hex_dump) {
        run_events().hex_dump_started();
        outcome = write_hex_dump(streams.input, streams.output.descriptor, 0);
    } else {
        outcome = translate_pass(streams.input, streams.output.descriptor,
                                 *find_mode(mode)->table, spinning);
    }
    return pass_result(streams, outcome);
}

RunResult run_copy_pass(RunStreams& streams) {
    // An identity table built at compile time, in which byte n maps to n. translate_pass then
    // copies the input unchanged, with the same counting, spinner and change checks as a
    // conversion.
    static constexpr CodeTable unchanged = [] {
        CodeTable table{};
        for (std::size_t byte = 0; byte < table.size(); ++byte)
            table[byte] = static_cast<unsigned char>(byte);
        return table;
    }();
    const bool spinning = streams.output.kind != Output::Kind::standard_output;
    return pass_result(streams,
                       translate_pass(streams.input, streams.output.descriptor,
                                      unchanged, spinning));
}
RunResult run_utf16_pass(RunStreams& streams, bool big_endian,
                         const UpperHalf* page) {
    const bool spinning = streams.output.kind != Output::Kind::standard_output;
    std::optional<Utf8Tables> tables;
    // With no page there are no tables, and the pass writes UTF-8.
    if (page) tables = make_utf8_tables(*page);
    const Utf16PassResult result =
        decode_utf16_pass(streams.input, streams.output.descriptor, big_endian,
                          tables ? &*tables : nullptr, spinning);
    run_counts().replaced += result.replaced;
    return pass_result(streams, result.outcome);
}

RunResult run_single(const std::string& input_path,
                     const std::string& output_path, Mode mode) {
    RunStreams streams;
    RunResult result = open_run_streams(input_path, output_path, streams);
    if (result != RunResult::done) return result;
    result = run_conversion_pass(streams, mode);
    result = finish_run_streams(streams, result);
    // A failure, or a hex dump, ends without the done message.
    if (result != RunResult::done || mode == Mode::hex_dump) return result;
    run_events().pass_done();
    // The label for the replacement count comes from the mode's Unicode entry.
    if (run_counts().replaced > 0)
        run_events().characters_replaced(run_counts().replaced,
                                         find_unicode_mode(mode)->target_label);
    return result;
}
