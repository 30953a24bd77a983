// The `-g` report: which code page a file is in, on standard output.
#pragma once

#include <string>

#include "task_result.hpp"

// Reads the file (standard input for "-"), writes the report and reports
// any failure itself.  done for a page, UTF-8 or ASCII; no_evidence for
// UNKNOWN (empty, binary data, no letters, not Cyrillic).
TaskResult report_detection(const std::string& path);
