// The `-g` report: which code page a file is in, on standard output.
#pragma once

#include <string>

enum class DetectionResult {
    decided,      // a page, UTF-8 or ASCII
    no_evidence,  // empty, binary data, or no letters: UNKNOWN
    missing_path,
    not_read,     // not opened, not readable, or changed while read
    not_written,  // the report could not be written
};

// Reads the file (standard input for "-"), writes the report and reports
// any failure itself.
DetectionResult report_detection(const std::string& path);
