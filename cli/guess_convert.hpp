// `-gX`: find the file's code page as `-g` does, then convert it as the
// option for that page and target X would (`-ku`, `-wd`, `-uw`, ...).
//
//   tavrink -gX input_file [output_file]      X one of u d k w i m
//
// A file already in the target (UTF-8 to UTF-8, a page to itself) or in
// plain ASCII needs nothing: the output gets the input's bytes, and in
// place the file is left alone.  A file with no evidence either way
// (UNKNOWN), or whose two best readings differ and lie closer than
// `not_sure_margin_bits`, is not converted: nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/page_guess.hpp"
#include "engine/run.hpp"
#include "task_result.hpp"

// The lead in bits below which the best page is not taken: on the text
// held out from the model, samples answered with at least this lead are
// right more than 999 times in 1000 at every length (README, "-gX").
inline constexpr double not_sure_margin_bits = 10;

// Whether a lead is below the margin, as it is shown: to a tenth of a bit,
// as `-g` shows it beside each runner-up, so that a lead shown as "10.0"
// is never called not sure.
bool lead_below_margin(double lead_bits);

// The target letter of a `-gX` option ("-gu" gives 'u'), or nothing.
std::optional<char> guess_target_of(std::string_view option);

// The name of target X: "UTF-8" for u, else the page's ("DOS", "KOI", ...).
const char* target_name(char target);

// How to convert a file that is in `page` (as page_guess numbers them) to
// target X by hand, for a file not sure enough to be converted: the
// option ("-wu", "-wk"), the way through UTF-8 where no table joins the
// two pages ("-iu then -uw"), or "nothing to convert" where the page is
// the target.
std::string way_to_convert(int page, char target);

// What happened to one file.
enum class FileOutcome {
    converted,   // from the page found
    unchanged,   // already in the target, or ASCII: nothing to convert
    unknown,     // no evidence either way
    not_sure,    // the two best readings too close
    failed,      // not read, not written, not replaced, no table
};

struct FileReport {
    FileOutcome outcome = FileOutcome::failed;
    PageGuess guess;
    std::uint64_t bytes = 0;  // of the input
    std::string detail;       // not sure: the runner-up; failed: why
};

// How the run treats the output.
struct GuessSettings {
    char target = 'u';
    bool dry_run = false;    // find and tell, write nothing
    bool in_place = false;   // the output is known to be the input
    bool single = true;      // one file: pass label, "done." and messages
    // The folder the output is to go into, by its identity (a folder run
    // into another folder: Output::folder).
    std::optional<FileIdentity> folder;
};

// Guesses and converts the open input (streams.input) into output_path.
// The output is opened here, once it is known that something is written,
// unless streams.output is open already (the single run opens it first).
// Takes over the streams and closes them.
FileReport guess_and_convert(RunStreams& streams, bool output_open,
                             const std::string& output_path,
                             const GuessSettings& settings);

// The single run of `-gX`: "-" is standard input, an empty output path
// standard output.  Reports everything itself; no_evidence when the file
// was left alone (unknown or not sure).
TaskResult run_guess_convert(const std::string& input_path,
                                 const std::string& output_path, char target);
