// Every text the tool writes to the console, in one place.  Paths and
// arguments only ever fill in a %s.
#pragma once

// --- Identification --------------------------------------------------------

inline constexpr char revision_keyword[] = "$Revision: 1.46 $";

inline constexpr char main_identification[] =
    "\n\t[TAVRINK]\n\t$Id: MORVAN,v 1.46 2000/09/05 23:45:21 olmarq Exp $";
inline constexpr char tables_identification[] =
    "\t$Id: C_PAGES,v 1.8 2000/05/05 15:27:18 olmarq Exp $";
inline constexpr char identification_format[] = "%s\n%s\n";

// Filled with the version taken from the revision keyword and the notice.
inline constexpr char banner_format[] = "TAVRINK. Version %s %s\n";
inline constexpr char makers_notice[] =
    "Cyrillic code page converter, made by the tavrink project.";

inline constexpr char usage_text[] =
    "\n"
    "Usage:\n"
    "  TAVRINK [options] input_file <output_file>\n"
    "  where options can be:\n"
    "    -dk   convert DOS-866 to KOI-8R         -kd   convert KOI-8R to DOS-866\n"
    "    -dw   convert DOS-866 to WIN-1251       -wd   convert WIN-1251 to DOS-866\n"
    "    -ik   convert ISO-8859-5 to KOI-8R      -ki   convert KOI-8R to ISO-8859-5\n"
    "    -km   convert KOI-8R to MAC (rus)       -mk   convert MAC (rus) to KOI-8R\n"
    "    -kw   convert KOI-8R to WIN-1251        -wk   convert WIN-1251 to KOI-8R\n"
    "    --ae  convert ASCII to EBCDIC           --ea  convert EBCDIC to ASCII\n"
    "    --h   produce HEX dump output\n"
    "    -a    process with all translation tables (except \"--ae\", \"--ea\", \"--h\")\n"
    "\n"
    "  Note: if <output_file> is missing then assume standart output device.\n"
    "\n"
    "  Examples:\n"
    "    tavrink -kw mytext.koi mytext.win\n"
    "    tavrink -a myfile.txt myfile.txt\n"
    "    tavrink --h myfile.bin\n"
    "\n"
    "  UTF-8 (\"-\" as input_file reads standard input):\n"
    "    -du   convert DOS-866 to UTF-8          -ud   convert UTF-8 to DOS-866\n"
    "    -ku   convert KOI-8R to UTF-8           -uk   convert UTF-8 to KOI-8R\n"
    "    -wu   convert WIN-1251 to UTF-8         -uw   convert UTF-8 to WIN-1251\n"
    "    -iu   convert ISO-8859-5 to UTF-8       -ui   convert UTF-8 to ISO-8859-5\n"
    "    -mu   convert MAC (rus) to UTF-8        -um   convert UTF-8 to MAC (rus)\n"
    "\n"
    "  Which code page is it? (first line: DOS, KOI, WIN, ISO, MAC, UTF-8, ASCII,\n"
    "  or UNKNOWN when nothing tells)\n"
    "    -g    tell the code page of input_file     tavrink -g myfile.txt\n"
    "\n"
    "  Find the code page, then convert to X (u = UTF-8, d k w i m = the pages):\n"
    "    -gX   input_file [output_file]           tavrink -gu old.txt new.txt\n"
    "    -GX   [-n] [-o folder] [-j workers] [--script] [--] file_or_folder...\n"
    "          every file under the folders, in place or into -o folder;\n"
    "          -n only tells what it would do      tavrink -Gu -n old_texts\n"
    "\n"
    "  Repair text that went through a wrong decoding (mojibake), to X:\n"
    "    -rX   input_file [output_file]           tavrink -ru broken.txt fixed.txt\n";

// --- Progress and reports ---------------------------------------------------

inline constexpr char pass_label_format[] = "[%s -> %s] ";
inline constexpr char spinner_steps[] = "\\|/-";
// One spinner step and a backspace, so the next one takes its place.
inline constexpr char spinner_step_format[] = "%c\b";
inline constexpr char done_text[] = "done.\n";
inline constexpr char all_done_text[] = "All done.\n";
inline constexpr char using_standard_output_text[] =
    "\nUsing standart output file...\n";
inline constexpr char producing_hex_dump_text[] = "Producing HEX dump ...\n";
// Filled with the line and byte counters, the seconds and the speed.
inline constexpr char run_report_format[] =
    "Lines: %llu, chars: %llu, time: %-.0f sec, speed: %-.0f cps.\n";
inline constexpr char statistics_heading_format[] =
    "Statistic information about \"%s\"... ";
inline constexpr char statistics_report_format[] =
    "\nLines: %llu, chars: %llu\n";
// After "done." of a conversion from UTF-8 that met characters the page
// does not have.
inline constexpr char replaced_report_format[] =
    "Characters replaced by \"?\": %llu, not in %s.\n";
// The kernel set in use, when TAVRINK_SHOW_KERNEL asks for it.
inline constexpr char kernel_set_format[] = "Kernels: %s\n";

// --- Which page: -g ---------------------------------------------------------
// Standard output: the answer alone on the first line, for scripts, then
// lines for a person.  %s stands for a page's name, a path or a line.

inline constexpr char detection_answer_format[] = "%s\n";
// The other pages, best first, each with how many bits its reading scores
// below the answer's.
inline constexpr char detection_runners_up_format[] =
    "Runners-up, bits below %s: ";
inline constexpr char detection_runner_up_format[] = "%s %.1f";
inline constexpr char detection_runner_up_separator[] = ", ";
inline constexpr char detection_same_text[] = " (the same text)";
inline constexpr char detection_convert_format[] =
    "\nTo UTF-8: tavrink -%cu %s\n";
inline constexpr char detection_utf8_text[] =
    "Valid UTF-8 throughout; nothing to convert.\n";
inline constexpr char detection_ascii_text[] =
    "No byte above 0x7F: every page reads it alike.\n";
inline constexpr char detection_line_format[] = "Line: %s\n";
inline constexpr char detection_empty_text[] = "The file is empty.\n";
inline constexpr char detection_binary_format[] =
    "Binary data: control byte 0x%02X at byte %llu.\n";
inline constexpr char detection_language_format[] = "\nLanguage: %s";
inline constexpr char detection_utf8_damaged_format[] =
    "UTF-8 but for %llu byte(s) that are not, the first at byte %llu.\n";
inline constexpr char detection_utf8_cut_format[] =
    "UTF-8 whose last character is cut short, at byte %llu.\n";
inline constexpr char detection_utf16_format[] =
    "UTF-16, %s-endian, %s a byte order mark.\n";
inline constexpr char detection_utf16_damaged_format[] =
    "UTF-16 but for %llu surrogate(s) without a partner, the first at byte "
    "%llu.\n";
inline constexpr char detection_utf16_cut_format[] =
    "UTF-16 whose last unit is cut in half, at byte %llu.\n";
inline constexpr char detection_not_cyrillic_text[] =
    "Not Cyrillic text: no page reads it as text in a Cyrillic language.\n";
inline constexpr char detection_koi8u_text[] =
    "KOI8-U: Ukrainian letters where KOI8-U has them, which KOI-8R reads as "
    "pieces of frames; no page here reads it right.\n";
inline constexpr char detection_no_letters_text[] =
    "No letters: nothing to tell the pages apart.\n";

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
// Told only (-n): what would be converted, as the lines above it say.
inline constexpr char tree_summary_would_convert_format[] =
    "Would be converted: %llu files, %llu bytes%s\n";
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
// Told only, the first count under the name of the records it counts.
inline constexpr char tree_summary_would_convert_record_format[] =
    "summary\twould-convert=%llu\tunchanged=%llu\tunknown=%llu\tnot-sure=%llu\t"
    "linked=%llu\tskipped=%llu\tfailed=%llu\tbytes-would-convert=%llu\n";
inline constexpr char tree_stopped_format[] =
    "Stopped by %s at \"%s\": it and what follows it were not reached or "
    "not finished, but for the files listed; every file holds its old or "
    "its new content.\n";
// A signal that came once every file was done.
inline constexpr char tree_stopped_after_all_format[] =
    "Stopped by %s after the last file: every file was done.\n";
inline constexpr char tree_stopped_record_format[] = "stopped\t%s\t%s\n";
// A converted file with other names that were not met (elsewhere, or not
// reached before a stop): they still name the old content.
inline constexpr char tree_split_format[] =
    "Converted \"%s\", but %llu other name(s) of it, not met in this run, "
    "still hold the old content.\n";
inline constexpr char tree_split_record_format[] = "split\t%s\t%llu\n";
inline constexpr char message_tree_worker_not_started[] =
    "\n\a\tUnable to start a worker process: %s; the run stopped.\n";
inline constexpr char message_tree_worker_ended[] =
    "\n\a\tA worker process ended early; the run stopped.\n";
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

// --- Failures ---------------------------------------------------------------
// Each begins with a line end, a bell and a tab.

inline constexpr char message_invalid_options[] =
    "\n\a\tInvalid options set.\n";
inline constexpr char message_unreadable_command_line[] =
    "\n\a\tUnable to read the command line: %s.\n";
inline constexpr char message_unknown_option[] =
    "\n\a\tUnknown option: \"%s\".\n";
inline constexpr char message_missing_file_name[] =
    "\n\a\tMissing file name.\n";
inline constexpr char message_unable_to_open[] =
    "\n\a\tUnable to open file \"%s\".\n";
// The system's reason, on a line of its own after the message above.
inline constexpr char message_reason[] = "\t%s.\n";
inline constexpr char message_unable_to_read[] =
    "\n\a\tUnable to read file \"%s\": %s.\n";
inline constexpr char message_input_changed[] =
    "\n\a\tUnable to read file \"%s\": it changed while it was read.\n";
inline constexpr char message_not_utf8[] =
    "\n\a\tUnable to read file \"%s\" as UTF-8: invalid sequence at byte %llu.\n";
inline constexpr char message_input_is_output[] =
    "\n\a\tInput file \"%s\" is also the output; nothing was converted.\n";
inline constexpr char message_input_may_be_output[] =
    "\n\a\tUnable to tell whether input file \"%s\" is also the output: "
    "%s; nothing was converted.\n";
inline constexpr char message_unable_to_write[] =
    "\n\a\tUnable to write file \"%s\": %s.\n";
inline constexpr char message_unable_to_write_standard_output[] =
    "\n\a\tUnable to write standard output: %s.\n";
inline constexpr char message_converted_text_kept[] =
    "\tThe converted text is kept in \"%s\".\n";
inline constexpr char message_temporary_not_removed[] =
    "\tThe temporary file \"%s\" could not be removed: %s.\n";
inline constexpr char message_unable_to_spool[] =
    "\n\a\tUnable to keep a copy of \"%s\": %s.\n";
inline constexpr char message_unknown_kernel_set[] =
    "\n\a\tUnknown kernel set \"%s\" in TAVRINK_KERNEL: "
    "this build has %s.\n";
inline constexpr char message_kernel_set_not_runnable[] =
    "\n\a\tThis CPU cannot run the kernel set \"%s\" named in "
    "TAVRINK_KERNEL.\n";
inline constexpr char message_unknown_thread_count[] =
    "\n\a\tUnknown thread count \"%s\" in TAVRINK_THREADS: use 1 or 2.\n";

// --- -rX: repair text that went through a wrong decoding, and the lines -g adds about it ---

// --- -g: the lines for a person ----------------------------------------------

// What the text really is: the original page and the page it was read
// through; the page the UTF-8 was read through (and the second one); the
// page the text is in and the table it went through by mistake.
inline constexpr char mojibake_read_wrong_format[] =
    "Mojibake: %s text read as %s and saved as UTF-8.\n";
inline constexpr char mojibake_utf8_once_format[] =
    "Mojibake: UTF-8 read as %s and saved as UTF-8 again.\n";
inline constexpr char mojibake_utf8_twice_format[] =
    "Mojibake: UTF-8 read as %s and saved as UTF-8, then read as %s and "
    "saved again.\n";
inline constexpr char mojibake_wrong_table_format[] =
    "Mojibake: %s text converted with %s (%s to %s) by mistake.\n";
// The language and the scores of the text as it stands and repaired.
inline constexpr char mojibake_scores_format[] =
    "Repaired it reads as %s: %.1f bits a character above 0x7F, as it "
    "stands %s.\n";
inline constexpr char mojibake_as_is_format[] = "%.1f";
inline constexpr char mojibake_as_is_no_text[] = "no Cyrillic text";
inline constexpr char mojibake_line_format[] = "Repaired: %s\n";
// The marks beside letters in the repaired line's sample that the table
// may have written for letters the page it wrote lacks: how many, the
// mark, the table's option and the page it writes.
inline constexpr char mojibake_lost_marks_format[] =
    "Not told back: %s \"%s\" beside letters in the text looked at; %s "
    "writes \"%s\" for the letters %s lacks too, so each may stand for "
    "one.\n";
// The bytes in the text looked at that the table wrote for several
// letters, each given back by a guess: how many, and the table's option.
inline constexpr char mojibake_guessed_format[] =
    "Guessed back: %s bytes that %s writes for several letters alike in the "
    "text looked at; any may be wrong.\n";
inline constexpr char mojibake_command_format[] =
    "To repair, to UTF-8: tavrink -ru %s\n";

// --- -rX ------------------------------------------------------------------------

// The pass label's source: what the text really is.
inline constexpr char repair_label_format[] = "%s (repaired)";
inline constexpr char message_nothing_to_repair[] =
    "\n\a\tNothing to repair in \"%s\": it reads no better undone; "
    "nothing was written.\n";
// As -g's line of the marks not told back, for the whole text written.
inline constexpr char repair_lost_marks_format[] =
    "Not told back: %llu \"%s\" beside letters; %s writes \"%s\" for the "
    "letters %s lacks too, so each may stand for one.\n";
// The bytes the table wrote for several, each given back by a guess: how
// many, and the table's option.
inline constexpr char repair_guessed_format[] =
    "Guessed back: %llu bytes that %s writes for several letters alike, "
    "each as the one that reads best there; any may be wrong.\n";
inline constexpr char message_repair_failed[] =
    "\n\a\tUnable to repair \"%s\" past byte %llu: the rest went through "
    "another decoding.\n";
