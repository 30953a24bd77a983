// The texts of `-gX` (find the page, then convert) and of the folder runs.
// Paths and arguments only ever fill in a %s.
#pragma once

// --- -gX: one file ------------------------------------------------------------

// The pass label's source: the page that was found.
inline constexpr char guess_found_label_format[] = "%s (found)";
inline constexpr char guess_left_alone_text[] =
    "nothing to convert; the file is left as it is.\n";
inline constexpr char guess_copied_text[] =
    "nothing to convert; copied unchanged. ";
inline constexpr char message_guess_unknown[] =
    "\n\a\tNo code page found in \"%s\": %s; nothing was converted.\n";
// The file, the two pages, the leader and its lead in bits, then the two
// options that convert the file as either page.
inline constexpr char message_guess_not_sure[] =
    "\n\a\tNot sure whether \"%s\" is %s or %s (%s leads by %.1f bits); "
    "nothing was converted.\n"
    "\tTo convert it as one of them: %s for %s, %s for %s.\n";
inline constexpr char message_guess_no_table[] =
    "\n\a\tNo table converts %s to %s; nothing was converted. "
    "Go through UTF-8: tavrink %s, then tavrink %s.\n";

// --- -GX: files and folders -------------------------------------------------

// One line per file on standard output: the path, what was found, what
// was done.
inline constexpr char tree_line_format[] = "%s: %s, %s\n";
// For scripts: outcome, what was found, path, detail, separated by tabs;
// the path and the detail with every byte outside printable ASCII, and
// the backslash, written as \xHH.
inline constexpr char tree_record_format[] = "%s\t%s\t%s\t%s\n";
inline constexpr char tree_progress_format[] =
    "\r%llu files, %llu bytes done ";
inline constexpr char tree_progress_clear[] = "\r\033[K";
inline constexpr char tree_summary_converted_format[] =
    "Converted: %llu files, %llu bytes%s\n";
inline constexpr char tree_summary_unchanged_format[] =
    "Nothing to convert: %llu files, %llu bytes%s\n";
inline constexpr char tree_summary_unknown_format[] =
    "Unknown, left alone: %llu files, %llu bytes\n";
inline constexpr char tree_summary_not_sure_format[] =
    "Not sure, left alone: %llu files, %llu bytes\n";
inline constexpr char tree_summary_links_format[] =
    "Hard links to a file above: %llu\n";
inline constexpr char tree_summary_skipped_format[] =
    "Skipped (links, FIFOs, devices, sockets): %llu\n";
inline constexpr char tree_summary_failed_format[] = "Failed: %llu\n";
inline constexpr char tree_summary_time_format[] = "Time: %lld sec.\n";
inline constexpr char tree_summary_record_format[] =
    "summary\tconverted=%llu\tunchanged=%llu\tunknown=%llu\tnot-sure=%llu\t"
    "linked=%llu\tskipped=%llu\tfailed=%llu\tbytes-converted=%llu\n";
inline constexpr char tree_stopped_format[] =
    "Stopped by %s at \"%s\": it and what follows it were not reached or "
    "not finished; every file holds its old or its new content.\n";
inline constexpr char tree_stopped_record_format[] = "stopped\t%s\t%s\n";
// A converted file with other names that were not met (elsewhere, or not
// reached before a stop): they still name the old content.
inline constexpr char tree_split_format[] =
    "Converted \"%s\", but %llu other name(s) of it, not met in this run, "
    "still hold the old content.\n";
inline constexpr char tree_split_record_format[] = "split\t%s\t%llu\n";
inline constexpr char message_tree_workers_failed[] =
    "\n\a\tA worker process could not be started or ended early; "
    "the run stopped.\n";
inline constexpr char message_tree_no_paths[] =
    "\n\a\tNo file or folder given.\n";
// -o takes one input: two could have the same name in the folder.
inline constexpr char message_tree_into_one_input[] =
    "\n\a\tWith -o give one file or folder: two could have the same name "
    "there.\n";
inline constexpr char message_tree_into_not_made[] =
    "\n\a\tUnable to make the output folder \"%s\": %s; nothing was "
    "converted.\n";
// Into another folder, what stands at a file's place there is replaced,
// never written through.
inline constexpr char message_tree_output_is_link[] =
    "\n\a\tThe output \"%s\" is a symbolic link, which is not followed; "
    "nothing was written.\n";
inline constexpr char message_tree_output_not_file[] =
    "\n\a\tThe output \"%s\" is not a regular file; nothing was written.\n";
inline constexpr char message_tree_standard_input[] =
    "\n\a\tA folder run does not read standard input: for a file named "
    "\"-\", give \"./-\".\n";
inline constexpr char message_tree_into_is_input[] =
    "\n\a\tThe folder \"%s\" is the input itself; nothing was converted "
    "(without -o the files are converted in place).\n";
