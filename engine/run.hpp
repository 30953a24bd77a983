// A conversion run: its streams, its passes, and the single run.
#pragma once

#include <cstdint>
#include <string>

#include "codepages/modes.hpp"
#include "output.hpp"

// How a run ended.  The front end turns anything but `done` into exit
// status 2; every failure has been reported by then.
enum class RunResult {
    done,
    missing_input_path,
    input_failed,         // input not opened, not readable, or changed
    input_is_output,      // the input would read what the run writes
    output_not_opened,    // temporary or direct output not created
    output_not_written,   // a write or the close failed
    output_not_replaced,  // the final rename failed
};

struct RunStreams {
    int input = -1;
    std::string input_path;
    FileStatus input_opened;  // the input as it was when opened
    Output output;
};

// Notes what the input is as it is opened, before anything is read.
void note_input_opened(RunStreams& streams);

// Makes an output that replaces the input itself (`in_place`, or found to
// name the same file) wait for the input to be as it was when opened, or
// leave it alone.  Called once the output is open.
void guard_replaced_input(RunStreams& streams, bool in_place);

// Opens the input, then the output (a temporary file for a named regular
// output, standard output for an empty path).  Reports failures itself.
RunResult open_run_streams(const std::string& input_path,
                           const std::string& output_path,
                           RunStreams& streams);

// Closes the streams.  After a successful run (`result` is done) puts the
// output in place; otherwise discards it, leaving the target as it was.
// Returns the run's final result and reports any failure of its own.
// While replacements are held (hold_replacements), one that commit_output()
// holds back is kept here, and the run is done so far.
RunResult finish_run_streams(RunStreams& streams, RunResult result);

// The outputs held back so far, by their place in that order: one's data
// forced to the disk and the file closed (close_held), then, unless that
// failed, the file renamed over its target (rename_held); a failure is
// reported as finish_run_streams() reports one.  end_held() syncs their
// folders and forgets them.
std::size_t held_output_count();
RunResult close_held(std::size_t index);
RunResult rename_held(std::size_t index);
// The input a held output replaced, as rename_held() left it (Output::input_left).
FileStatus held_input_left(std::size_t index);
void end_held();

// One pass over the rest of the input into the output: translated through
// `mode`'s table, or dumped in hexadecimal for the hex-dump mode.  Reports
// its failures.
RunResult run_conversion_pass(RunStreams& streams, Mode mode);

// One pass that writes the rest of the input into the output unchanged, as
// the conversion passes write theirs.  Reports its failures.
RunResult run_copy_pass(RunStreams& streams);

// One pass from UTF-16 in the given byte order over the rest of the input
// into the output: to UTF-8 when `page` is null, else to that page, a
// character it lacks written as '?' and counted.  Reports its failures.
RunResult run_utf16_pass(RunStreams& streams, bool big_endian,
                         const UpperHalf* page);

// Converts the input with one mode into the output path ("" for standard
// output) and says "done." unless the mode is the hex dump.
RunResult run_single(const std::string& input_path,
                     const std::string& output_path, Mode mode);

// Makes the run's input one that can be read again from `start`, where it
// stood at first (standard input may be a file partly read before the tool
// got it): an input that cannot be read twice (a pipe, a terminal) is
// copied once into an anonymous scratch file, which then stands in for it.
RunResult make_input_rereadable(RunStreams& streams, std::uint64_t& start);

// The input name that means standard input.
inline constexpr char standard_input_name[] = "-";

// Opens an input for reading: a file, or standard input for "-".
int open_input(const std::string& path);

// Reports that `path` could not be opened, with the reason in errno.
void report_open_failure(const std::string& path);

// Report a failed read of the run's input or write of its output, and
// return the matching run result.
RunResult report_read_failure(const RunStreams& streams);
RunResult report_input_changed(const RunStreams& streams);
RunResult report_write_failure(const Output& output);
