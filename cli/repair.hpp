// `-rX`: repair text that went through a wrong decoding (mojibake) and
// write it as UTF-8 (X = u) or into a page (d k w i m).
//
//   tavrink -rX input_file [output_file]
//
// The way back is found on the file's start (detect/mojibake.hpp) and
// applied to the whole file, piece by piece between line ends.  A file
// that reads no better undone is not written (status 3); nor is one whose
// later part cannot be undone the same way.
#pragma once

#include "task_result.hpp"

#include <optional>
#include <string>
#include <string_view>

// The target letter of a `-rX` option ("-ru" gives 'u'), or nothing.
std::optional<char> repair_target_of(std::string_view option);

// "-" is standard input, an empty output path standard output.  Reports
// everything itself; no_evidence: nothing to repair, nothing written.
TaskResult run_repair(const std::string& input_path,
                      const std::string& output_path, char target);

// The lines `-g` adds for a file whose start is `start`: what the text
// really is and the command that repairs it; empty when nothing needs it.
std::string mojibake_report(std::string_view start, const std::string& path);
