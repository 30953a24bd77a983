// A conversion run: its streams, the conversion pass, and the single run.
#pragma once

#include <string>

#include "output.hpp"

// Run results.  main() turns any result but run_done into exit status 2.
enum : int {
    run_done = 0,
    run_input_failed = 2,         // input not opened or not readable
    run_output_not_opened = 3,    // temporary or direct output not created
    run_output_not_written = 4,   // a write or the close failed
    run_output_not_replaced = 5,  // the final rename failed
    run_missing_input_path = 9,
};

struct RunStreams {
    int input = -1;
    std::string input_path;
    Output output;
};

// Opens the input, then the output (a temporary file for a named regular
// output, standard output for an empty path).  Reports failures itself.
int open_run_streams(const std::string& input_path,
                     const std::string& output_path, RunStreams& streams);

// Closes the streams.  After a successful run (`result` is run_done) puts
// the output in place; otherwise discards it, leaving the target as it was.
// Returns the run's final result and reports any failure of its own.
int finish_run_streams(RunStreams& streams, int result);

// One pass over the rest of the input into the output: translated through
// `mode`'s table, or dumped in hexadecimal for the hex-dump mode.
int run_conversion_pass(RunStreams& streams, int mode);

// Converts the input with one mode into the output path ("" for standard
// output) and says "done." unless the mode is the hex dump.
int run_single(const std::string& input_path, const std::string& output_path,
               int mode);

// Reports that `path` could not be opened, with the reason in errno.
void report_open_failure(const std::string& path);

// Report a failed read of the run's input or write of its output, and
// return the matching run result.
int report_read_failure(const RunStreams& streams);
int report_write_failure(const Output& output);
