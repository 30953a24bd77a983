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
