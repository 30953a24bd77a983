// The conversion engine's messages to the console.
#pragma once

inline constexpr char message_unable_to_open[] =
    "\n\a\tUnable to open file \"%s\".\n";
// The system's reason, on a line of its own after the message above.
inline constexpr char message_reason[] = "\t%s.\n";
inline constexpr char message_missing_file_name[] =
    "\n\a\tMissing file name.\n";
inline constexpr char message_unable_to_read[] =
    "\n\a\tUnable to read file \"%s\": %s.\n";
inline constexpr char message_unable_to_write[] =
    "\n\a\tUnable to write file \"%s\": %s.\n";
inline constexpr char message_unable_to_write_standard_output[] =
    "\n\a\tUnable to write standard output: %s.\n";
inline constexpr char message_converted_text_kept[] =
    "\tThe converted text is kept in \"%s\".\n";
inline constexpr char message_using_standard_output[] =
    "\nUsing standart output file...\n";
