// The texts of `-rX` (repair text that went through a wrong decoding) and
// of the lines `-g` adds about it.  Paths and arguments only ever fill in
// a %s.
#pragma once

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
inline constexpr char mojibake_command_format[] =
    "To repair, to UTF-8: tavrink -ru %s\n";

// --- -rX ------------------------------------------------------------------------

// The pass label's source: what the text really is.
inline constexpr char repair_label_format[] = "%s (repaired)";
inline constexpr char message_nothing_to_repair[] =
    "\n\a\tNothing to repair in \"%s\": it reads no better undone; "
    "nothing was written.\n";
inline constexpr char message_repair_failed[] =
    "\n\a\tUnable to repair \"%s\" past byte %llu: the rest went through "
    "another decoding.\n";
